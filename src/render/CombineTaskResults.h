#pragma once

#include "image/VlResult.h"

// Merges one task's result into the stage's: out of memory (-108) wins over failure (-1), failure over abort
// (1), abort over success. Order-independent, so the reduce may run in completion order.
void CombineTaskResults(VlResult& accumulated, const VlResult& taskResult);
