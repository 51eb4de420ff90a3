#include "dialog/CreateHalvoDialog.h"

#include "dialog/FilterDialog.h"
#include "dialog/HalvoDialog.h"

std::shared_ptr<FilterDialog> CreateHalvoDialog(QWidget* parent, int filterIndex)
{
    // The unique pointer deletes the dialog should the shared pointer's bookkeeping fail to allocate.
    std::unique_ptr<FilterDialog> dialog;
    if (filterIndex == 0)
    {
        dialog = std::make_unique<HalvoDialog>(parent);
    }
    else
    {
        dialog = std::make_unique<FilterDialog>(parent);
    }
    return std::shared_ptr<FilterDialog>(std::move(dialog));
}
