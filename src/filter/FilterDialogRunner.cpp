#include "filter/FilterDialogRunner.h"

namespace
{

// Set at start-up and read on the GUI thread only.
FilterDialogRunner installedRunner = nullptr;

} // namespace

void SetFilterDialogRunner(FilterDialogRunner runner)
{
    installedRunner = runner;
}

FilterDialogRunner GetFilterDialogRunner()
{
    return installedRunner;
}
