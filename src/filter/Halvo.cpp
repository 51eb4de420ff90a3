#include "filter/Halvo.h"

#include "filter/HalvoParameterTable.h"
#include "filter/HalvoStages.h"
#include "filter/OlderHalvoSettings.h"
#include "image/app/BaseGraphicsApplication.h"

Halvo::Halvo() : pipeline8(this), pipeline16(this), pipelineFloat(this)
{
    AddHalvoStages(pipeline8);
    AddHalvoStages(pipeline16);
    AddHalvoStages(pipelineFloat);
}

Halvo::~Halvo() = default;

void Halvo::GetDefaultParameters(ParameterMap& parameters)
{
    parameters.clear();
    Filter::GetDefaultParameters(parameters);
    parameters.insert(FourCharCode("NLnl"), false);
    halvo::InsertHalvoParameterDefaults(parameters);
}

void Halvo::GetSourceRect(const VlRect& area, const ParameterMap& parameters, VlRect& source)
{
    (void)parameters;
    // The whole image, whatever the area: the margin stops at the ends of the int range (a host's 32-bit
    // rectangle may lie near them), so the source never turns over.
    source = area.Inflated(1000000);
}

void Halvo::RegisterParameters()
{
    halvo::RegisterHalvoParameterTable();
    RegisterBaseParameters();
}

bool Halvo::ImportSetting(const QString& document, ParameterMap& parameters, QString& log)
{
    if (!Filter::ImportSetting(document, parameters, log))
    {
        return false;
    }
    halvo::ConvertOlderHalvoSetting(parameters);
    return true;
}

QString Halvo::GetPreviousSettingsFolder()
{
    const QString root = BaseGraphicsApplication::UserAppDataFolder();
    // Without the user's folder the path would name a folder at the file-system root.
    if (root.isEmpty())
    {
        return QString();
    }
    QString folder = root + QStringLiteral("\\Vorlund\\Halvo\\") + GetShortName() + QLatin1Char('\\');
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

std::shared_ptr<Filter> CreateHalvoFilter(int filterIndex)
{
    std::shared_ptr<Filter> filter;
    if (filterIndex == 0)
    {
        filter = std::make_shared<Halvo>();
    }
    if (!filter)
    {
        return filter;
    }
    filter->filterIndex = filterIndex;
    filter->RegisterParameters();
    return filter;
}
