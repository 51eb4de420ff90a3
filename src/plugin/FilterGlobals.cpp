/*
 * Builds and tears down the objects of one plug-in run. The constructor makes the application
 * object and registers the dialog; Init must follow, since it makes the adapter and then the
 * filter that works on it.
 */
#include "plugin/FilterGlobals.h"

#include "plugin/FilterGlobalsInitException.h"
#include "plugin/PhotoshopFilterApplication.h"
#include "plugin/PhotoshopHostAdapter.h"

#include "dialog/RegisterFilterDialog.h"
#include "filter/GeneralFilter.h"
#include "image/VlImageBuffer.h"

#include <new>

namespace
{
// The application object's argument vector: the program name, then the terminating null.
char programName[] = "Vorlund Halvo 2";
char* programArguments[] = {programName, nullptr};

// Both pointers are read at the moment of use, so changing them while a filter lives would release
// it with a deleter that does not match its factory.
FilterGlobals::FilterFactory makeFilter = nullptr;
FilterGlobals::FilterDeleter deleteFilter = nullptr;
} // namespace

void FilterGlobals::SetFilterFactory(FilterFactory make, FilterDeleter release)
{
    makeFilter = make;
    deleteFilter = release;
}

FilterGlobals::FilterGlobals()
{
    // Qt reads this attribute while the application object is being constructed, so it has to be
    // set first.
    QCoreApplication::setAttribute(Qt::AA_PluginApplication, true);
    argc = 1;
    application = std::make_shared<PhotoshopFilterApplication>(argc, programArguments);
    // GeneralFilter::RunDialog shows the filter dialog from here on.
    RegisterFilterDialog();
}

FilterGlobals::~FilterGlobals()
{
    delete mask;
    mask = nullptr;
    if (filter != nullptr)
    {
        (deleteFilter != nullptr ? deleteFilter : DeleteGeneralFilter)(filter);
        filter = nullptr;
    }
    delete adapter;
    adapter = nullptr;
    application.reset();
}

void FilterGlobals::Init(int filterIndex)
{
    try
    {
        // Stored in the member at once: if making the filter fails, the destructor still releases
        // the adapter.
        adapter = new PhotoshopHostAdapter();
        filter = (makeFilter != nullptr ? makeFilter : CreateFilter)(adapter, filterIndex);
    }
    catch (const std::bad_alloc&)
    {
        throw FilterGlobalsInitException();
    }
    if (filter == nullptr)
    {
        throw FilterGlobalsInitException();
    }
}
