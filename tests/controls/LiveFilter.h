#pragma once

#include "filter/GeneralFilter.h"
#include "support/FakeHostAdapter.h"
#include "support/TemporarySettingsStore.h"

// A live filter entry object on a fake host (foreground 170, background 85) over an empty settings store,
// for controls that reach the host or the current parameters through it.
class LiveFilter
{
public:
    LiveFilter() : entry(CreateFilter(&host, 0)) {}
    ~LiveFilter() { DeleteGeneralFilter(entry); }

    LiveFilter(const LiveFilter&) = delete;
    LiveFilter& operator=(const LiveFilter&) = delete;

    ParameterMap& Parameters() { return CurrentGeneralFilter->currentParameters; }

    halvo_test::TemporarySettingsStore store;
    FakeHostAdapter host{8, 8, 3, 1};
    IGeneralFilter* entry;
};
