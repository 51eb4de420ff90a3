#include "plugin/PluginMain.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterGlobalsInitException.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/PluginPrompt.h"
#include "plugin/FilterStart.h"
#include "plugin/ReadSelectionMask.h"
#include "plugin/RepeatParameters.h"
#include "plugin/ScriptingDescriptor.h"

#include "filter/IGeneralFilter.h"
#include "image/AllocatePixels.h"
#include "image/RenderThreadPool.h"
#include "image/VlImageBuffer.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <link.h>

void* moduleHandle = nullptr;
FilterRecord* gFilterRecord = nullptr;
const VlBasicSuite* gBasicSuite = nullptr;
FilterGlobals* gGlobals = nullptr;
const VlChannelPortsSuite* gChannelPortsSuite = nullptr;
const VlActionControlSuite* gActionControlSuite = nullptr;
const VlActionDescriptorSuite* gActionDescriptorSuite = nullptr;
const VlHandleSuite* gHandleSuite = nullptr;
const VlColorSpaceSuite* gColorSpaceSuite = nullptr;
const VlZStringSuite* gZStringSuite = nullptr;

namespace
{
// The most memory the plug-in asks the host to keep free for it: 50 MiB.
constexpr std::int32_t kMaxSpace = 0x3200000;

struct SuiteSlot
{
    const char* name;
    std::int32_t version;
    const void** pointer;
};

// The suites of a call, in the order they are acquired.
const SuiteSlot kSuites[] = {
    {VL_CHANNEL_PORTS_SUITE, VL_CHANNEL_PORTS_SUITE_VERSION, reinterpret_cast<const void**>(&gChannelPortsSuite)},
    {VL_ACTION_CONTROL_SUITE, VL_ACTION_CONTROL_SUITE_VERSION, reinterpret_cast<const void**>(&gActionControlSuite)},
    {VL_ACTION_DESCRIPTOR_SUITE, VL_ACTION_DESCRIPTOR_SUITE_VERSION,
     reinterpret_cast<const void**>(&gActionDescriptorSuite)},
    {VL_HANDLE_SUITE, VL_HANDLE_SUITE_VERSION, reinterpret_cast<const void**>(&gHandleSuite)},
    {VL_COLOR_SPACE_SUITE, VL_COLOR_SPACE_SUITE_VERSION, reinterpret_cast<const void**>(&gColorSpaceSuite)},
    {VL_ZSTRING_SUITE, VL_ZSTRING_SUITE_VERSION, reinterpret_cast<const void**>(&gZStringSuite)},
};

void AcquireSuites()
{
    for (const SuiteSlot& slot : kSuites)
    {
        *slot.pointer = nullptr;
        // A suite that could not be given back is not taken.
        if (!VL_HAS_PROC(gBasicSuite, AcquireSuite) || !VL_HAS_PROC(gBasicSuite, ReleaseSuite))
        {
            continue;
        }
        const void* suite = nullptr;
        if (gBasicSuite->AcquireSuite(slot.name, slot.version, &suite) == 0)
        {
            *slot.pointer = suite;
        }
    }
}

// Releases each suite still held, once.
void ReleaseSuites()
{
    for (const SuiteSlot& slot : kSuites)
    {
        if (*slot.pointer != nullptr && gBasicSuite != nullptr && VL_HAS_PROC(gBasicSuite, ReleaseSuite))
        {
            gBasicSuite->ReleaseSuite(slot.name, slot.version);
        }
        *slot.pointer = nullptr;
    }
}

// Ends the run: the globals go, and with them the application object. The render pool's idle threads go
// too: the editor may unload the plug-in now, and since its file stays mapped nothing else would end them
// (and at the process's exit they would still be winding down while the exit runs).
void DestroyGlobals()
{
    delete gGlobals;
    gGlobals = nullptr;
    gFilterRecord = nullptr;
    // Returns at once when work is still running; the threads then stay until they expire.
    halvo::RenderThreadPool().waitForDone(0);
}

// Ends a run the host left without "finish", without calling the host: what the host lent to that run may be
// gone, since it may have unloaded the plug-in meanwhile (the file stays mapped, so nothing tells the
// plug-in; see its CMakeLists). The host takes back what it lent when it unloads the plug-in.
void EndLeftoverRun()
{
    if (gGlobals == nullptr)
    {
        return;
    }
    gFilterRecord = nullptr;
    gBasicSuite = nullptr;
    DestroyGlobals();
}

void ShowCritical(const char* text)
{
    QWidget* parent = gGlobals != nullptr && gGlobals->adapter != nullptr ? gGlobals->adapter->GetParentWidget()
                                                                          : nullptr;
    PluginPrompt().ShowMessageFor(parent, BaseGraphicsApplication::ProductName(),
                                  QCoreApplication::translate("PhotoshopSelectorHandler", text),
                                  PromptIcon::Critical, PromptButtons::Ok, PromptAnswer::Ok);
}

// Restores the empty requests when "continue" ends, however it ends.
struct RequestReset
{
    ~RequestReset() { ResetRequestRects(); }
};

std::int16_t Prepare()
{
    gFilterRecord->maxSpace = std::min(gFilterRecord->maxSpace, kMaxSpace);
    return 0;
}

// The run's parameters go back to the host as descriptor and repeat parameters.
void SaveParameters()
{
    ParameterMap parameters;
    VlResult fetched;
    gGlobals->filter->GetParameters(fetched, parameters);
    if (!fetched.IsSuccess())
    {
        return;
    }
    WriteScriptingDescriptor(parameters);
    WriteRepeatParameters(parameters);
}

// The last selector called, to tell a new run from the next step of the current one.
std::int16_t lastSelector = 0;

std::int16_t Continue()
{
    const RequestReset reset;
    ResetRequestRects();
    if (gGlobals->newLayer)
    {
        return 0;
    }
    VlResult rendered;
    gGlobals->filter->Render(rendered);
    if (rendered == VlResult::OutOfMemory && gGlobals->runFromStratic)
    {
        ShowCritical("The filter ran out of available memory while rendering the effect.");
        return 1;
    }
    if (rendered == VlResult::Failure && gGlobals->runFromStratic)
    {
        ShowCritical("A general error occurred while rendering the effect.");
        return 1;
    }
    return static_cast<std::int16_t>(rendered.Code());
}

// A record the plug-in will not work on: nothing of the host is called or written. A refused "start" or
// "finish" still ends the run; what the run holds is released without the host (which takes its buffers
// back itself), since its record cannot be trusted.
void RefuseRecord(std::int16_t selector)
{
    gFilterRecord = nullptr;
    if (gGlobals != nullptr && (selector == vlSelectorStart || selector == vlSelectorFinish))
    {
        gBasicSuite = nullptr;
        DestroyGlobals();
    }
}

// The run's globals for its first selector: false with the selector's result when they cannot be made.
bool MakeGlobals(int filterIndex, std::int16_t& result)
{
    try
    {
        gGlobals = new FilterGlobals();
        gGlobals->Init(filterIndex);
        return true;
    }
    catch (const FilterGlobalsInitException&)
    {
        result = -1;
    }
    catch (const std::bad_alloc&)
    {
        result = -108;
    }
    catch (...)
    {
        // Half-made globals would reach a missing filter at the next selector.
        result = -1;
    }
    DestroyGlobals();
    return false;
}

// Runs the selector and writes its result; other selectors leave the result as the host set it.
void Dispatch(std::int16_t selector, std::int16_t& result)
{
    if (gGlobals->filter == nullptr)
    {
        DestroyGlobals();
        result = -1;
        return;
    }
    switch (selector)
    {
    case vlSelectorParameters:
        result = 0;
        break;
    case vlSelectorPrepare:
        result = Prepare();
        break;
    case vlSelectorStart:
        result = DoFilterStart();
        if (result != 0)
        {
            if (gGlobals->saveSettings)
            {
                try
                {
                    SaveParameters();
                }
                catch (const std::bad_alloc&)
                {
                }
            }
            DestroyGlobals();
        }
        break;
    case vlSelectorContinue:
        result = Continue();
        break;
    case vlSelectorFinish:
        result = 0;
        if (gGlobals->saveSettings)
        {
            try
            {
                SaveParameters();
            }
            catch (const std::bad_alloc&)
            {
                result = -108;
            }
        }
        DestroyGlobals();
        break;
    default:
        break;
    }
}

void EndRunAfterException(std::int16_t selector)
{
    if (selector == vlSelectorStart || selector == vlSelectorFinish)
    {
        DestroyGlobals();
    }
}
} // namespace

void PluginMain(std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result,
                int filterIndex)
{
    static_cast<void>(data);
    // Without a place for the answer the host could not learn what was done: nothing is.
    if (selector == vlSelectorAbout || result == nullptr)
    {
        return;
    }
    gFilterRecord = record;
    if (!RecordIsSound(selector))
    {
        *result = -1;
        RefuseRecord(selector);
        return;
    }
    // A 1, 2 or 3 after a selector not lower than it begins a new run: globals left by a run that never got
    // "finish" go, so nothing of that run (its flags, its mask) carries over. They go before this call's
    // suites are taken: nothing of the left run may reach the host through them.
    if (gGlobals != nullptr && selector >= vlSelectorParameters && selector <= vlSelectorStart &&
        lastSelector >= selector)
    {
        EndLeftoverRun();
        gFilterRecord = record;
    }
    lastSelector = selector;
    gBasicSuite = record->sSPBasic;
    AcquireSuites();
    // Released at every way out, once each.
    struct SuiteRelease
    {
        ~SuiteRelease() { ReleaseSuites(); }
    } release;

    EnableBigDocument();
    ProbeColorConversion(vlSpaceRGB, vlSpaceRGB);

    if (gGlobals == nullptr && !MakeGlobals(filterIndex, *result))
    {
        return;
    }
    // Nothing passes to the host; a "start" or "finish" that fails this way ends the run as a failed start
    // does (without saving: what failed may have been the saving), a "continue" leaves it to "finish".
    try
    {
        Dispatch(selector, *result);
    }
    catch (const std::bad_alloc&)
    {
        *result = -108;
        EndRunAfterException(selector);
    }
    catch (...)
    {
        *result = -1;
        EndRunAfterException(selector);
    }
}

void PluginLibraryLoaded(void* handle, const QString& libraryPath)
{
    moduleHandle = handle;
    if (!libraryPath.isEmpty())
    {
        SpecialFolders::SetModuleFolder(QFileInfo(libraryPath).absolutePath());
    }
    // No pixel memory until a run's adapter exists.
    UseHostPixelMemory(nullptr);
}

void PluginLibraryUnloading()
{
    // The last call's record is gone: nothing below may call the host.
    EndLeftoverRun();
    moduleHandle = nullptr;
}

void GetModuleDirectory(VlResult& result, void* module, QDir& dir)
{
    struct link_map* map = nullptr;
    if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr || map->l_name[0] == '\0')
    {
        if (module == nullptr)
        {
            errno = ENOENT;
        }
        result = VlResult::Failure;
        return;
    }
    dir = QFileInfo(QString::fromLocal8Bit(map->l_name)).absoluteDir();
    result = VlResult::Success;
}

void ShowLastErrorBox()
{
    const int code = errno;
    if (code == 0)
    {
        return;
    }
    const QString text = QStringLiteral("A system error has been detected.  Please report this to Vorlund Software "
                                        "LLC:\n\nError %1 - %2")
                             .arg(code)
                             .arg(QString::fromLocal8Bit(std::strerror(code)));
    PluginPrompt().ShowMessage(QStringLiteral("Win32 Last Error Code"), text, PromptIcon::Warning,
                               PromptButtons::Ok, PromptAnswer::Ok);
}
