/*
 * Stands in for the live filter in tests that need its parameter table, defaults and settings
 * import but no rendering. The holder's constructor registers the parameters before it sets the
 * global filter pointer, and its destructor sets that pointer to null, whatever it was before.
 * Holders must therefore not overlap: the first one destroyed would leave the other without a live
 * filter.
 */
#pragma once

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/HalvoParameterTable.h"
#include "filter/OlderHalvoSettings.h"

#include <QLocale>

#include <memory>
#include <stdexcept>

// A filter with the Halvo filter's table, defaults, names and import but without render pipelines, made the
// live filter for the time of a test.
class StandInHalvoFilter : public Filter
{
public:
    int GetNewLayerMode() override { return 4; }
    void GetDefaultParameters(ParameterMap& parameters) override
    {
        parameters.clear();
        Filter::GetDefaultParameters(parameters);
        parameters.insert(FourCharCode("NLnl"), false);
        halvo::InsertHalvoParameterDefaults(parameters);
    }
    const char* GetFilterId() override { return "Vorlund Halvo 2"; }
    void RegisterParameters() override
    {
        halvo::RegisterHalvoParameterTable();
        RegisterBaseParameters();
    }
    QString GetShortName() override { return QStringLiteral("Halvo"); }
    // The getters return references, so there is no null to hand back; a test that strays into
    // rendering gets an exception.
    HalvoRenderPipeline<unsigned char>& GetPipeline8() override { throw std::logic_error("no pipelines"); }
    HalvoRenderPipeline<unsigned short>& GetPipeline16() override { throw std::logic_error("no pipelines"); }
    HalvoRenderPipeline<float>& GetPipelineFloat() override { throw std::logic_error("no pipelines"); }
    bool ImportSetting(const QString& document, ParameterMap& parameters, QString& log) override
    {
        if (!Filter::ImportSetting(document, parameters, log))
        {
            return false;
        }
        halvo::ConvertOlderHalvoSetting(parameters);
        return true;
    }
    QString GetPreviousSettingsFolder() override { return QString(); }
};

// Makes a stand-in Halvo filter the live one and restores the default locale afterwards.
class LiveStandInFilter
{
public:
    LiveStandInFilter()
    {
        auto filter = std::make_shared<StandInHalvoFilter>();
        filter->RegisterParameters();
        general.filter = filter;
        CurrentGeneralFilter = &general;
    }
    ~LiveStandInFilter()
    {
        // The pointer is cleared first, because general is destroyed right after this body and
        // would leave it dangling.
        CurrentGeneralFilter = nullptr;
        QLocale::setDefault(locale);
    }

    ParameterMap Defaults()
    {
        ParameterMap defaults;
        general.filter->GetDefaultParameters(defaults);
        return defaults;
    }

    GeneralFilter general;

private:
    // A default-constructed QLocale takes the default locale of that moment, so this holds the one
    // in force before the test.
    QLocale locale;
};
