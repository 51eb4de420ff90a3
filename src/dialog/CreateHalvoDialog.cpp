#include "dialog/CreateHalvoDialog.h"

#include "dialog/FilterDialog.h"

std::shared_ptr<FilterDialog> CreateHalvoDialog(QWidget* parent, int filterIndex)
{
    (void)filterIndex;
    // The unique pointer deletes the dialog should the shared pointer's bookkeeping fail to allocate.
    auto dialog = std::make_unique<FilterDialog>(parent);
    return std::shared_ptr<FilterDialog>(std::move(dialog));
}
