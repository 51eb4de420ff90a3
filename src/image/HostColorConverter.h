#pragma once

#include <atomic>

// Converts four 16-bit components from one colour model to another through the host's colour services:
// (sourceModel, source, targetModel, target) -> 0 when converted, any other value when the pair is not
// supported. Must be callable from any thread.
using HostColorConversion = int (*)(int sourceModel, const short source[4], int targetModel, short target[4]);

// The process-wide converter every colour value uses; the filter entry object installs it and clears it
// again. Null means no host: colour values then convert only to their own model.
extern std::atomic<HostColorConversion> HostColorConverter;
