#pragma once

#include "filter/Filter.h"
#include "render/HalvoRenderPipeline.h"

#include <memory>

// The lens-blur filter: constant answers to the host's questions, the Halvo parameter table and import, and
// one render pipeline per sample type, built with the filter and destroyed with it (float, then 16-bit, then
// 8-bit). The float pipeline is built but never run.
class Halvo : public Filter
{
public:
    Halvo();
    ~Halvo() override;

    bool FilterFlag1() override { return true; }
    bool RequiresSelectionOrTransparency() override { return false; }
    // The result may go to a new layer ("NLnl"); the plug-in host records it as mode 4.
    int GetNewLayerMode() override { return 4; }

    // Clears the map, then the setting-identity keys, "NLnl" false and the parameter table's defaults.
    void GetDefaultParameters(ParameterMap& parameters) override;
    // The whole image: the blur may draw on any pixel, so callers clip this to the image.
    void GetSourceRect(const VlRect& area, const ParameterMap& parameters, VlRect& source) override;
    const char* GetFilterId() override { return "Vorlund Halvo 2"; }
    void RegisterParameters() override;
    QString GetShortName() override { return QStringLiteral("Halvo"); }
    HalvoRenderPipeline<unsigned char>& GetPipeline8() override { return pipeline8; }
    HalvoRenderPipeline<unsigned short>& GetPipeline16() override { return pipeline16; }
    // The base import, then the conversion of values whose meaning changed since the previous version.
    bool ImportSetting(const QString& document, ParameterMap& parameters, QString& log) override;
    // <user application data>/Vorlund/Halvo/Halvo/
    QString GetPreviousSettingsFolder() override;
    bool UsesInPreviewTool() override { return true; }
    HalvoRenderPipeline<float>& GetPipelineFloat() override { return pipelineFloat; }

    HalvoRenderPipeline<unsigned char> pipeline8;
    HalvoRenderPipeline<unsigned short> pipeline16;
    HalvoRenderPipeline<float> pipelineFloat;
};

// The filter of the given index with its parameters registered: the Halvo filter for 0; empty for any other
// index. Out of memory while the filter is built propagates as std::bad_alloc.
std::shared_ptr<Filter> CreateHalvoFilter(int filterIndex);
