#pragma once

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/HalvoStages.h"
#include "render/HalvoRenderPipeline.h"
#include "support/render/TestRenderStage.h"

#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// A pipeline whose tiles can be made small: with a tile side set, GetTiles cuts squares of that side
// instead of asking the tile-size policy, so that driver tests run on images of a few pixels.
template <typename T>
class TestPipeline : public HalvoRenderPipeline<T>
{
public:
    explicit TestPipeline(Filter* owner) : HalvoRenderPipeline<T>(owner) { AddHalvoStages(*this); }

    std::vector<VlRect> GetTiles(const VlRect& outputRect) override
    {
        if (beforeTiles)
        {
            beforeTiles();
        }
        return tileSide > 0 ? outputRect.SplitIntoSquares(tileSide)
                            : HalvoRenderPipeline<T>::GetTiles(outputRect);
    }

    // Appends a test stage after the stages the pipeline built and returns it.
    TestRenderStage<T>& AddTestStage()
    {
        auto stage = std::make_shared<TestRenderStage<T>>(this);
        this->stages.push_back(stage);
        return *stage;
    }

    int tileSide = 0;
    // Called on the driver's thread when the tiles are asked for.
    std::function<void()> beforeTiles;
};

// A filter owning one test pipeline per sample type. Its source area is the output area grown by
// sourceGrowth on every side (the product's filter grows it by 1000000, making it the whole image).
class TestFilter : public Filter
{
public:
    TestFilter() : pipeline8(this), pipeline16(this), pipelineFloat(this) {}

    void GetSourceRect(const VlRect& selection, const ParameterMap& parameters, VlRect& out) override
    {
        Filter::GetSourceRect(selection, parameters, out);
        out.Inflate(sourceGrowth);
    }

    // The identity queries of a concrete filter, with constant answers.
    const char* GetFilterId() override { return "Test Filter"; }
    void RegisterParameters() override {}
    QString GetShortName() override { return QStringLiteral("Test"); }
    QString GetPreviousSettingsFolder() override { return QString(); }

    HalvoRenderPipeline<unsigned char>& GetPipeline8() override { return pipeline8; }
    HalvoRenderPipeline<unsigned short>& GetPipeline16() override { return pipeline16; }
    HalvoRenderPipeline<float>& GetPipelineFloat() override { return pipelineFloat; }

    // The pipeline of sample type T.
    template <typename T>
    TestPipeline<T>& Pipeline()
    {
        if constexpr (std::is_same_v<T, unsigned char>)
        {
            return pipeline8;
        }
        else if constexpr (std::is_same_v<T, unsigned short>)
        {
            return pipeline16;
        }
        else
        {
            return pipelineFloat;
        }
    }

    TestPipeline<unsigned char> pipeline8;
    TestPipeline<unsigned short> pipeline16;
    TestPipeline<float> pipelineFloat;
    int sourceGrowth = 1000000;
};

// A live filter entry object over a TestFilter for the duration of a test: render code finds the host
// and the parameters through it.
class LiveTestFilter
{
public:
    explicit LiveTestFilter(IHostAdapter* host) : filter(std::make_shared<TestFilter>())
    {
        entry.filter = filter;
        entry.host = host;
        CurrentGeneralFilter = &entry;
    }

    GeneralFilter entry;
    std::shared_ptr<TestFilter> filter;
};
