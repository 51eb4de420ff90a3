#pragma once

#include "image/ParameterMap.h"
#include "image/Image.h"
#include "image/SingleChannelImage.h"
#include "image/VlRect.h"

#include <memory>
#include <utility>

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

namespace halvo
{

// Where one pass renders: the host's image and selection rectangles, the same two in render coordinates, and
// the host pixels per render pixel.
struct RenderArea
{
    VlRect imageRect;
    VlRect selectionRect;
    VlRect referenceRect;
    VlRect renderSelectionRect;
    double scale = 1.0;

    // A final render's: the host's own coordinates.
    static RenderArea AtHostResolution(const VlRect& imageRect, const VlRect& selectionRect)
    {
        return RenderArea{imageRect, selectionRect, imageRect, selectionRect, 1.0};
    }
};

// The selection masks a pass reads: in render coordinates and at host resolution; both null without a mask.
template <typename T>
struct RenderMasks
{
    SingleChannelImage<T>* render = nullptr;
    SingleChannelImage<T>* host = nullptr;
    // The mask stands for the layer's transparency rather than for a selection.
    bool fromTransparency = false;
};

enum class RenderPassKind
{
    Final,
    Preview,
    // A preview pass over a reduced copy of the image.
    LowResolutionPreview,
};

// Sets up request for one pass, final (RenderFinalImage) or preview (PreviewTile): every field its stages
// read, named here once for both drivers. The source and the destination, which the driver sets stage by
// stage, stay as they are, so that a driver may keep its images from pass to pass. The tile index starts at
// 0; tileCount is the number of tiles of a final render, 0 for a preview pass.
template <typename T>
void SetUpRenderRequest(RenderRequest<T>& request, const RenderArea& area, const RenderMasks<T>& masks,
                        const ParameterMap& parameters, AbortTester& abortTester, RenderPassKind kind,
                        int tileCount)
{
    request = RenderRequest<T>{
        .imageRect = area.imageRect,
        .selectionRect = area.selectionRect,
        .referenceRect = area.referenceRect,
        .renderSelectionRect = area.renderSelectionRect,
        .source = std::move(request.source),
        .destination = std::move(request.destination),
        .mask = masks.render,
        .hostMask = masks.host,
        .parameters = &parameters,
        .abortTester = &abortTester,
        .scale = area.scale,
        .maskIsTransparency = masks.fromTransparency,
        .preview = kind != RenderPassKind::Final,
        .lowResolution = kind == RenderPassKind::LowResolutionPreview,
        .tileIndex = 0,
        .tileCount = tileCount,
    };
}

} // namespace halvo
