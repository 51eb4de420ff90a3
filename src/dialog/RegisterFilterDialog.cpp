/*
 * Joins the filter's entry object to its dialog: the registered function builds, completes and
 * runs a new dialog each time.
 */
#include "dialog/RegisterFilterDialog.h"

#include "dialog/CreateHalvoDialog.h"
#include "dialog/FilterDialog.h"
#include "filter/FilterDialogRunner.h"
#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"

#include <memory>

void RegisterFilterDialog()
{
    SetFilterDialogRunner(&RunFilterDialog);
}

int RunFilterDialog(GeneralFilter& entry, QWidget* parent, int filterIndex)
{
    std::shared_ptr<FilterDialog> dialog = CreateHalvoDialog(parent, filterIndex);
    InitializeFilterDialog(dialog.get());
    if (entry.host != nullptr)
    {
        // Connected before exec, which does not return until the dialog has closed.
        entry.host->ConnectPyramidReceiver(dialog.get());
    }
    const int outcome = dialog->exec();
    dialog.reset();
    return outcome;
}
