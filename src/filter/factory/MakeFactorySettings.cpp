// Build tool: writes the settings documents that ship with the product into its factory settings folder.
//
//   halvo-factory-settings PRODUCT_FOLDER
//
// PRODUCT_FOLDER is the product's folder in the all-users data folder (<share>/Vorlund/Halvo 2), the folder
// GeneralFilter::GetFactorySettingsFolder answers; the documents go into its sub-folder named by the filter's
// short name, under the file names every reader computes. One document ships: "Factory Default" without a
// category, holding the factory defaults, which the dialog's neutral start (F5) and a first start select.
// It is written by the product's own settings-document writer, named for en_US, the language every reader
// falls back to.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingFileName.h"
#include "filter/SettingsDocument.h"
#include "image/app/BaseGraphicsApplication.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: halvo-factory-settings PRODUCT_FOLDER\n");
        return 2;
    }
    // The writer names the filter from the live entry object; no host is needed to make it.
    IGeneralFilter* entry = CreateFilter(nullptr, 0);
    if (entry == nullptr || CurrentGeneralFilter == nullptr || !CurrentGeneralFilter->filter)
    {
        std::fprintf(stderr, "halvo-factory-settings: the filter could not be made\n");
        return 1;
    }
    Filter& filter = *CurrentGeneralFilter->filter;

    const QString name = BaseGraphicsApplication::FactoryDefaultSettingName();
    const QString category = BaseGraphicsApplication::FactoryDefaultSettingCategory();
    const QString locale = QStringLiteral("en_US");
    ParameterMap parameters;
    filter.GetDefaultParameters(parameters);
    parameters.insert(FourCharCode("SEls"), QVariantMap{{locale, name}});
    parameters.insert(FourCharCode("SElc"), QVariantMap{{locale, category}});
    parameters.insert(FourCharCode("SEld"), QVariantMap{{locale, QString()}});

    const QString folder =
        QDir::cleanPath(QString::fromLocal8Bit(argv[1])) + QLatin1Char('/') + filter.GetShortName();
    const QString path = folder + QLatin1Char('/') + halvo::SettingFileName(category, name);
    const bool written = QDir().mkpath(folder) && WriteSettingFile(path, parameters);
    DeleteGeneralFilter(entry);
    if (!written)
    {
        std::fprintf(stderr, "halvo-factory-settings: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
