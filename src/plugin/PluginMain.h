#pragma once

#include "plugin/VlHostInterface.h"

#include "image/VlResult.h"

#include <QDir>

#include <cstdint>

class FilterGlobals;

// The plug-in's process-wide state: one set per loaded library, used on the host's thread only (and read by
// the adapter's paths only while a selector call runs).

// The library's module handle (its dlopen handle), kept when the library is loaded; null in programs that
// link the plug-in's code directly.
extern void* moduleHandle;
// The host's record of the current call; null between runs.
extern FilterRecord* gFilterRecord;
// The record's basic suite, kept on every call with a selector other than "about".
extern const VlBasicSuite* gBasicSuite;
// The globals of the current run; null between runs.
extern FilterGlobals* gGlobals;
// The suites of the current call; null when the host did not provide one.
extern const VlChannelPortsSuite* gChannelPortsSuite;
extern const VlActionControlSuite* gActionControlSuite;
extern const VlActionDescriptorSuite* gActionDescriptorSuite;
extern const VlHandleSuite* gHandleSuite;
extern const VlColorSpaceSuite* gColorSpaceSuite;
extern const VlZStringSuite* gZStringSuite;

// The dispatch of one selector call: acquires the suites, makes the run's globals on its first call, runs
// the selector and writes its result, ends the run after "finish" (or a failed "start") and releases the
// suites. "about" (0) touches nothing, nor does a call without a result. A record RecordIsSound refuses
// answers -1 with nothing of the host called or written. No exception passes: out of memory answers -108,
// any other -1.
void PluginMain(std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result,
                int filterIndex);

// The library was loaded: keeps its module handle and makes its folder the folder map's prefix. Runs once per
// process: the file is never unmapped (see its CMakeLists), so a reload finds it as the last run left it.
void PluginLibraryLoaded(void* handle, const QString& libraryPath);
// What an unload would do, for programs that drive the plug-in's code directly: globals left by a run that
// never finished release what the plug-in owns, without a host call (the last record is no longer valid), and
// the module handle goes. In a host the plug-in learns of no unload; the next run ends such globals the same
// way.
void PluginLibraryUnloading();

// The folder holding the module's file; result -1 and dir untouched when it cannot be found.
void GetModuleDirectory(VlResult& result, void* module, QDir& dir);
// Shows the calling thread's last system error (errno), when there is one, in a warning box.
void ShowLastErrorBox();
