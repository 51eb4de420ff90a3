#pragma once

#include "image/VlImageBuffer.h"
#include "image/VlResult.h"

// Copies the coverage the run works with into a buffer of the plug-in's own, once, at the start of a run: the
// layer's transparency (when the layer has transparency and no selection and the filter wants it), else the
// host's selection, else full coverage over the filter rectangle. The mask's rectangle is the region the run
// works on. mask receives the new buffer (null on failure), which its caller owns; maskFromTransparency and
// maskIsFull describe it. Results: 0, 1 (the host cancelled), -1 (a host failure or an unsupported depth),
// -108 (out of memory; no mask). Host thread, inside the start selector.
void ReadSelectionMask(VlResult& result, VlImageBuffer*& mask, bool wantsTransparencyMask,
                       bool& maskFromTransparency, bool& maskIsFull);
