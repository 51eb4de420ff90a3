#pragma once

#include "blur/BlurRenderStage.h"
#include "render/GenerateDepthMapRenderStage.h"
#include "render/HalvoRenderPipeline.h"
#include "render/SetupRenderStage.h"
#include "render/VignetteRenderStage.h"

#include <memory>

// Puts the Halvo filter's four stages into an empty pipeline, in the order every render runs them: set-up,
// depth map, blur, vignette. Each stage keeps a pointer back to the pipeline.
template <typename T>
void AddHalvoStages(HalvoRenderPipeline<T>& pipeline)
{
    pipeline.stages.push_back(std::make_shared<SetupRenderStage<T>>(&pipeline));
    pipeline.stages.push_back(std::make_shared<GenerateDepthMapRenderStage<T>>(&pipeline));
    pipeline.stages.push_back(std::make_shared<BlurRenderStage<T>>(&pipeline));
    pipeline.stages.push_back(std::make_shared<VignetteRenderStage<T>>(&pipeline));
}
