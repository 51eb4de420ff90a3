#pragma once

#include "filter/GeneralFilter.h"
#include "filter/Halvo.h"

#include <QLocale>

// Makes a Halvo filter, without a host, the live one for the time of a test (settings documents name the
// live filter), and restores the default locale afterwards.
class LiveHalvoFilter
{
public:
    LiveHalvoFilter()
    {
        general.filter = CreateHalvoFilter(0);
        CurrentGeneralFilter = &general;
    }
    ~LiveHalvoFilter()
    {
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
    QLocale locale;
};
