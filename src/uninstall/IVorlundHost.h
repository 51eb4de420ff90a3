#pragma once

#include <QString>

// Describes one host application of the maker's plug-ins: whether it is installed, where it keeps
// things and the texts the installer writes for it. No data; one implementation per host.
class IVorlundHost
{
public:
    virtual ~IVorlundHost() = default;

    virtual bool IsPresent() = 0;
    // Whether the host loads the maker's filter plug-ins.
    virtual bool HostsFilterPlugins() = 0;
    // Whether the host loads the maker's automation plug-ins.
    virtual bool HostsAutomationPlugins() = 0;
    virtual bool IsWow64() = 0;
    virtual QString GetDisplayName() = 0;
    // A folder of the host by kind; empty for a kind the host does not have.
    virtual QString GetPath(int kind) = 0;
    // A text template of the host by kind; empty for a kind the host does not have.
    virtual QString GetPresetText(int kind) = 0;
};
