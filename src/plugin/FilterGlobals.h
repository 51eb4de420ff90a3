#pragma once

#include <memory>

class IGeneralFilter;
class IHostAdapter;
class PhotoshopHostAdapter;
class PhotoshopFilterApplication;
class VlImageBuffer;

// What one run of the plug-in keeps from selector to selector: the application object, the host adapter, the
// filter, the selection mask and the flags the selectors hand on. Made on the run's first selector, destroyed
// at its end (or when the library is unloaded). Host thread only.
class FilterGlobals
{
public:
    // Sets the plug-in application attribute, makes the application object and installs the filter dialog as
    // the one GeneralFilter::RunDialog shows; out of memory passes to the caller.
    FilterGlobals();
    // Releases, in this order: the mask (its pixels go back through the adapter), the filter, the adapter,
    // the application object.
    ~FilterGlobals();
    FilterGlobals(const FilterGlobals&) = delete;
    FilterGlobals& operator=(const FilterGlobals&) = delete;

    // Makes the adapter and the filter; FilterGlobalsInitException when either cannot be made.
    void Init(int filterIndex);

    // How the filter is made and destroyed: CreateFilter and DeleteGeneralFilter unless a test host sets
    // others (null restores them).
    using FilterFactory = IGeneralFilter* (*)(IHostAdapter* host, int filterIndex);
    using FilterDeleter = void (*)(IGeneralFilter* filter);
    static void SetFilterFactory(FilterFactory make, FilterDeleter release);

    IGeneralFilter* filter = nullptr;
    PhotoshopHostAdapter* adapter = nullptr;
    VlImageBuffer* mask = nullptr;
    bool maskIsFull = false;
    bool maskFromTransparency = false;
    bool newLayer = false;
    bool runFromStratic = false;
    bool saveSettings = true;
    // Referred to by the application object for its whole life.
    int argc = 0;
    std::shared_ptr<PhotoshopFilterApplication> application;
};
