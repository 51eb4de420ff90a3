#pragma once

#include <cstdint>

// The "start" selector: checks that the host offers what the plug-in needs, reads the selection mask, takes
// the run's parameters from the repeat parameters and the scripting descriptor, checks the document against
// the filter, runs the dialog when the host wants it and decides whether the result goes to a new layer.
// 0 lets the run go on; 1 after a failed check, missing procedures or a cancelled dialog; the dialog's or
// the mask's code otherwise. Host thread.
std::int16_t DoFilterStart();

// Whether the result may go to a new layer: not when the preference "Disable Output On New Layer" is set or
// the host's 'plip' property says so; otherwise whether the host knows the automation component's new-layer
// event, asked once in the library's life.
bool CanOutputOnNewLayer();
// Forgets what the host said of the new-layer event, as a fresh load of the library would: for programs that
// drive the plug-in's code directly (the file itself is loaded once per process and never unmapped).
void ForgetNewLayerSupport();
