#pragma once

#include "dialog/FilterDialog.h"

class InPreviewRegionsControl;

// The product's filter dialog: the shell with the "Halvo" and "Vignette" control tabs, the rules by which
// one parameter enables or disables other controls, the refresh of the aperture thumbnail when a value that
// shapes it changes, and the choice of which of the two region editors is live over the preview. Every rule
// reads the live filter's current map, which the shell has updated before it calls SetValueWithKey.
// GUI thread only.
class HalvoDialog : public FilterDialog
{
    Q_OBJECT

public:
    explicit HalvoDialog(QWidget* parent = nullptr);

    void CreateParameterControls() override;
    void SetValueWithKey(int key, QVariant value) override;
    int GetControlPanelWidth() override;

    // The editor of the blur focus regions ("HVre") and of the custom vignette regions ("HVvp"); null until
    // CreateParameterControls.
    InPreviewRegionsControl* blurRegionsControl = nullptr;
    InPreviewRegionsControl* vignetteRegionsControl = nullptr;

public slots:
    // Shows the blur editor, the vignette editor or neither, from the tool, the current tab and "HVvm".
    void ManageinPreviewControlVisibility() override;

private:
    // Enables the control registered under key, when there is one.
    void EnableControl(int key, bool enabled);
};
