#pragma once

#include <memory>

class FilterDialog;
class QWidget;

// Builds the dialog that fits the filter index, under parent, not yet completed (InitializeFilterDialog).
// Index 0 gets the Halvo dialog, any other index the plain shell. The dialog is deleted through its virtual destructor when the
// last owner lets go. Out of memory throws std::bad_alloc, with nothing left behind.
std::shared_ptr<FilterDialog> CreateHalvoDialog(QWidget* parent, int filterIndex);
