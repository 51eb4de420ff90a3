#pragma once

#include "filter/GeneralFilter.h"
#include "support/TemporarySettingsStore.h"
#include "support/image/FakeHostAdapter.h"

// A live filter entry object on a fake host (foreground 170, background 85) over an empty settings store,
// for controls that reach the host or the current parameters through it.
class LiveFilter
{
public:
    // A host image of width x height, RGB, 8 bits.
    explicit LiveFilter(int width = 8, int height = 8) : host(width, height, 3, 1), entry(CreateFilter(&host, 0)) {}
    ~LiveFilter() { DeleteGeneralFilter(entry); }

    LiveFilter(const LiveFilter&) = delete;
    LiveFilter& operator=(const LiveFilter&) = delete;

    ParameterMap& Parameters() { return CurrentGeneralFilter->currentParameters; }

    halvo_test::TemporarySettingsStore store;
    FakeHostAdapter host;
    IGeneralFilter* entry;
};
