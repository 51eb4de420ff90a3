#pragma once

#include "image/ParameterMap.h"
#include "image/VlRect.h"

#include <QSize>
#include <QString>

template <typename T>
class HalvoRenderPipeline;

// The base of filter classes: the queries through which a host, the filter dialog, the preview and the final
// render learn what the filter needs and offers, plus its parameter table, factory defaults, render
// pipelines and the import of older settings. A concrete filter owns one render pipeline per sample type for
// its whole life.
//
// Used on the GUI thread; the renders call GetSourceRect and the pipeline accessors before any of their tasks
// start. The constant queries read nothing that changes.
class Filter
{
public:
    Filter() = default;
    virtual ~Filter() = default;

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Queries no host reads; kept so every filter answers the same set.
    virtual bool FilterFlag1() { return false; }
    // The plug-in host stops when true and there is no selection.
    virtual bool RequiresSelection() { return false; }
    // The plug-in host needs a selection or a layer with transparency when true.
    virtual bool RequiresSelectionOrTransparency() { return true; }
    // When true and the layer has transparency, the plug-in host makes the mask from the transparency.
    virtual bool MaskFromTransparency() { return false; }
    virtual bool SupportsCMYK() { return true; }
    virtual bool SupportsGrayscale() { return true; }
    virtual bool FilterFlag7() { return true; }
    virtual bool FilterFlag8() { return false; }
    virtual bool FilterFlag9() { return false; }
    virtual bool FilterFlag10() { return true; }
    // 3: the preview fits the image into the view.
    virtual int GetInitialZoomMode() { return 3; }
    // Nonzero: the result may go to a new layer and "NLnl" is registered; 3 and 4 are recorded by the
    // plug-in.
    virtual int GetNewLayerMode() { return 0; }
    // With a nonzero new-layer mode, registers "Intn" and gives the dialog its intensity slider.
    virtual bool HasOutputIntensity() { return false; }
    // The smallest selection the plug-in host accepts.
    virtual QSize GetMinimumSize() { return QSize(0, 0); }

    // Fills the map with the factory defaults. The base inserts the setting-identity keys without clearing
    // the map; a concrete filter clears it, calls the base and adds its own table.
    virtual void GetDefaultParameters(ParameterMap& parameters);

    // The source area needed to render the output area; callers clip it to the image. The base needs exactly
    // the area itself. The parameters are not consulted by the base.
    virtual void GetSourceRect(const VlRect& area, const ParameterMap& parameters, VlRect& source);

    // The filter's identity as the plug-in host records it.
    virtual const char* GetFilterId() = 0;
    // Fills the process-wide ParameterRegistry; ends with RegisterBaseParameters.
    virtual void RegisterParameters() = 0;
    // Names the settings sub-folder, the filter's settings-store group and a document's "filter" attribute.
    virtual QString GetShortName() = 0;

    // Previews and the final render of 8-bit images.
    virtual HalvoRenderPipeline<unsigned char>& GetPipeline8() = 0;
    // The final render of 16-bit images.
    virtual HalvoRenderPipeline<unsigned short>& GetPipeline16() = 0;

    // Turns the text of a settings document of the previous product version into current parameters, on top
    // of the factory defaults; appends one line per problem to log. False when the document could not be
    // read to its end; the map is then partly filled and is to be discarded.
    virtual bool ImportSetting(const QString& document, ParameterMap& parameters, QString& log);

    // The folder, ending in "/", in which the previous product version kept the user's settings documents.
    virtual QString GetPreviousSettingsFolder() = 0;

    // Whether the filter has in-preview controls (the dialog's Adjustment tool).
    virtual bool UsesInPreviewTool() { return false; }

    // Built with the filter; no render runs it.
    virtual HalvoRenderPipeline<float>& GetPipelineFloat() = 0;

    // The parameters of the last final render that finished every tile; empty until then.
    ParameterMap lastRenderParameters;
    // The index given to CreateFilter; 0 for the Halvo filter.
    int filterIndex = 0;

protected:
    // The host-level and setting-identity keys, registered after the filter's own table.
    void RegisterBaseParameters();
};
