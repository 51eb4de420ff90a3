#pragma once

class GeneralFilter;
class QWidget;

// The filter dialog lives in the dialog library, above the filter model. A host installs how to run it once
// at start-up (the dialog library's RegisterFilterDialog); until then GeneralFilter::RunDialog fails.
//
// A runner builds the dialog for the filter index under the parent, completes it, connects the host's
// image pyramid to it, runs it modally and releases it before it returns. It returns what QDialog::exec
// returned (1 accepted, 0 rejected) and may throw: std::bad_alloc becomes -108 and anything else -1. GUI
// thread only.
using FilterDialogRunner = int (*)(GeneralFilter& entry, QWidget* parent, int filterIndex);

void SetFilterDialogRunner(FilterDialogRunner runner);
FilterDialogRunner GetFilterDialogRunner();
