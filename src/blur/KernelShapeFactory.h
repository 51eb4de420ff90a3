#pragma once

#include "blur/BlurKernel.h"
#include "image/ParameterMap.h"

#include <QString>

// Builds the aperture shape named by shapeId (one of ApertureShapeIds; anything else is the circle) from
// the map's rotation, curvature, creamy, zoom and "Use Halvo 1 Kernels" values, and stores it with radius
// (pixels, unchanged) into kernel, emptying its focus levels. Out of memory leaves the kernel's previous
// shape in place.
void CreateKernelShape(const QString& shapeId, const ParameterMap& parameters, float radius,
                       BlurKernel& kernel);

// A copy of shape of its own concrete type, so that another thread can rasterise the same kernel (Prepare
// changes a descriptor); null for a kind no factory makes.
std::shared_ptr<KernelShapeDescriptor> CloneKernelShape(const KernelShapeDescriptor& shape);
