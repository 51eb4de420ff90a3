#include "dialog/FilterDialog.h"

#include "dialog/FilterDialogInternals.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/ThumbnailWidget.h"
#include "image/IHostAdapter.h"

#include <QPushButton>

// FilterDialog: the buttons of a host with several images, which apply the current setting to one image after
// another.

using namespace halvo::filterdialog;

void FilterDialog::ApplyAndNext()
{
    IHostAdapter* host = Host();
    if (host == nullptr)
    {
        return;
    }
    host->SetImageParameters(CurrentMap());
    bool loaded = false;
    if (host->GetCurrentImageIndex() < host->GetImageCount() - 1)
    {
        if (preview != nullptr)
        {
            preview->WaitForRenderer();
        }
        int index = host->GetCurrentImageIndex();
        while (index < host->GetImageCount())
        {
            if (host->AdvanceToNextImage(true))
            {
                loaded = true;
                break;
            }
            // A host that stays on its last image has no further one to offer.
            const int next = host->GetCurrentImageIndex();
            if (next == index)
            {
                break;
            }
            index = next;
        }
    }
    if (!loaded)
    {
        FinishAccepted();
        return;
    }
    if (previewView != nullptr)
    {
        previewView->ResetForNewImage();
    }
    if (thumbnail != nullptr)
    {
        thumbnail->NewImage();
    }
    TriggerRedraw(RedrawViewChanged);
    if (host->GetCurrentImageIndex() + 1 == host->GetImageCount() && okButton != nullptr)
    {
        okButton->setText(tr("Apply && Done"));
        okButton->setToolTip(
            tr("Apply current setting to this last image and applies the filter to all images."));
    }
}

void FilterDialog::ApplyToRest()
{
    IHostAdapter* host = Host();
    if (host != nullptr)
    {
        int index = host->GetCurrentImageIndex();
        while (index < host->GetImageCount())
        {
            host->SetImageParameters(CurrentMap());
            if (preview != nullptr)
            {
                preview->WaitForRenderer();
            }
            host->AdvanceToNextImage(false);
            // A host that stays on its last image has no further one to offer.
            const int next = host->GetCurrentImageIndex();
            if (next == index)
            {
                break;
            }
            index = next;
        }
    }
    FinishAccepted();
}
