#pragma once

#include "filter/Filter.h"
#include "filter/ParameterMap.h"

#include <memory>

class IHostAdapter;
class GeneralFilter;

// The live filter entry object: at most one exists while a host runs the filter. Set when the entry object
// is made and cleared by its destructor; render tasks read it on worker threads while a render runs, which
// the entry object outlives.
inline GeneralFilter* CurrentGeneralFilter = nullptr;

// The filter entry object a host drives: it owns the filter and the current parameters and borrows the
// host's adapter. Used on the GUI thread.
class GeneralFilter
{
public:
    GeneralFilter() = default;
    virtual ~GeneralFilter()
    {
        if (CurrentGeneralFilter == this)
        {
            CurrentGeneralFilter = nullptr;
        }
    }

    GeneralFilter(const GeneralFilter&) = delete;
    GeneralFilter& operator=(const GeneralFilter&) = delete;

    std::shared_ptr<Filter> filter;
    // The parameters the dialog edits and every render copies.
    ParameterMap currentParameters;
    // The host's adapter; not owned.
    IHostAdapter* host = nullptr;
};
