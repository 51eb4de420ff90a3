#pragma once

#include "filter/Filter.h"
#include "filter/IGeneralFilter.h"
#include "image/ParameterMap.h"

#include <QObject>

#include <memory>

class IHostAdapter;
class GeneralFilter;

// The live filter entry object: at most one exists while a host runs the filter. Set by CreateFilter and
// cleared by the entry object's destructor. The dialog, the preview, the controls and the render stages reach
// the current parameters, the filter and the host through it; render tasks and colour conversions read it on
// worker threads while a render runs, which the entry object outlives.
inline GeneralFilter* CurrentGeneralFilter = nullptr;

// The filter entry object a host drives: it owns the filter (and with it the render pipelines) and the
// current parameters, and borrows the host's adapter. Made by CreateFilter, destroyed by
// DeleteGeneralFilter. GUI thread only.
class GeneralFilter : public QObject, public IGeneralFilter
{
    Q_OBJECT

public:
    GeneralFilter();
    // Clears the live pointer (and the colour converter it installed) and unregisters the resources
    // CreateFilter registered.
    ~GeneralFilter() override;

    GeneralFilter(const GeneralFilter&) = delete;
    GeneralFilter& operator=(const GeneralFilter&) = delete;

    // Runs the filter dialog modally through the runner the dialog library installed
    // (SetFilterDialogRunner), under the host's parent widget: 0 accepted, 1 cancelled, -108 out of memory,
    // -1 otherwise, and -1 while no runner is installed.
    void RunDialog(VlResult& result) override;
    void Render(VlResult& result) override;
    void SetParameters(VlResult& result, const ParameterMap& parameters) override;
    void GetParameters(VlResult& result, ParameterMap& parameters) override;
    QString GetFilterName() override;
    QString GetFilterId() override;
    QString GetFactorySettingsFolder() override;
    QString GetUserSettingsFolder() override;
    bool FilterFlag1() override;
    bool MaskFromTransparency() override;
    bool SupportsCMYK() override;
    bool SupportsGrayscale() override;
    QSize GetMinimumSize() override;
    bool RequiresSelectionOrTransparency() override;
    bool RequiresSelection() override;
    int GetNewLayerMode() override;

    std::shared_ptr<Filter> filter;
    // The parameters the dialog edits and every render copies; the factory defaults from creation on.
    ParameterMap currentParameters;
    // The host's adapter; not owned.
    IHostAdapter* host = nullptr;

signals:
    // The current parameters changed as a whole (SetParameters); the dialog refreshes its controls.
    void newSettingLoaded();
};

// Makes the entry object for a host: registers the product's resources, makes the object the live one,
// installs ForwardColorConversion, creates the filter (index 0: the Halvo filter) and starts from its
// factory defaults. Null when any of it fails (any other index included); the live pointer is then null.
IGeneralFilter* CreateFilter(IHostAdapter* host, int filterIndex);

// Deletes an entry object made by CreateFilter; anything else is left alone.
void DeleteGeneralFilter(IGeneralFilter* filter);

// The colour conversion every colour value uses while an entry object lives: the live host's ConvertColor
// with the same arguments. -1 without a live host. Any thread.
int ForwardColorConversion(int sourceModel, const short source[4], int targetModel, short target[4]);
