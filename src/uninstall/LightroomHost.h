#pragma once

#include "uninstall/IVorlundHost.h"

// The photo manager Adobe Lightroom as a host: the installer may put an external-editor preset named
// after the product into its presets folder, <per-user application data>/Adobe/Lightroom/External
// Editor Presets.
class LightroomHost : public IVorlundHost
{
public:
    // GetPath kind of the external-editor presets folder.
    static constexpr int kPresetsFolder = 3;
    // GetPresetText kind of the external-editor preset.
    static constexpr int kExternalEditorPreset = 0;

    // Looks for the presets folder.
    LightroomHost();

    bool IsPresent() override;
    bool HostsFilterPlugins() override;
    bool HostsAutomationPlugins() override;
    bool IsWow64() override;
    QString GetDisplayName() override;
    QString GetPath(int kind) override;
    // The preset template, with four "%s" places filled in this order: id, internalName, title and
    // externalEditorFullPath.
    QString GetPresetText(int kind) override;

private:
    struct HostInfo
    {
        QString displayName;
        bool isWow64 = false;
        bool isPresent = false;
    };

    HostInfo m_info;
    QString m_presetsFolder;
};

// Deletes the product's Lightroom preset, <presets folder>/<product>.lrtemplate, read-only or not.
// 0 on success; 1168 when Lightroom's presets folder is not there; otherwise the error of the deletion
// (2 when the preset is missing, 5 when it cannot be deleted).
int DeleteLightroomPreset(const QString& product);
