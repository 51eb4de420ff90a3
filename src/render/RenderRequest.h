#pragma once

#include "image/ParameterMap.h"
#include "image/Image.h"
#include "image/SingleChannelImage.h"
#include "image/VlRect.h"

#include <memory>

class AbortTester;

// What every task of one stage run reads. The driver owns it and keeps it alive and unchanged, except for
// source and destination between stages, while a stage's tasks run; tasks hold a non-owning pointer.
template <typename T>
struct RenderRequest
{
    // The host's image and selection rectangles.
    VlRect imageRect;
    VlRect selectionRect;
    // The whole image in render coordinates (the preview scale for previews); diagonal-relative sizes and the
    // focus plane use it.
    VlRect referenceRect;
    // The selection in render coordinates.
    VlRect renderSelectionRect;
    // Source pixels over the current stage's input rectangle; empty when the stage asked for none.
    std::shared_ptr<Image<T>> source;
    // The image the stage run works on, which the last stage finally writes.
    std::shared_ptr<Image<T>> destination;
    // The selection mask in render coordinates (null without a mask), and at host resolution.
    SingleChannelImage<T>* mask = nullptr;
    SingleChannelImage<T>* hostMask = nullptr;
    const ParameterMap* parameters = nullptr;
    AbortTester* abortTester = nullptr;
    // Host pixels per render pixel.
    double scale = 1.0;
    bool maskIsTransparency = false;
    bool preview = false;
    bool lowResolution = false;
    int tileIndex = 0;
    int tileCount = 0;
};
