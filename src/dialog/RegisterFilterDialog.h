#pragma once

class GeneralFilter;
class QWidget;

// Installs the filter dialog as the dialog GeneralFilter::RunDialog runs. Hosts call it once at start-up,
// before the first run; calling it again changes nothing.
void RegisterFilterDialog();

// Runs the dialog for the filter index under parent: builds and completes it, lets the entry object's host
// tell it when a pyramid level is complete, runs it modally and releases it, so it is gone on return. The
// result is QDialog::exec's (1 accepted, 0 rejected). Out of memory throws std::bad_alloc. GUI thread only.
int RunFilterDialog(GeneralFilter& entry, QWidget* parent, int filterIndex);
