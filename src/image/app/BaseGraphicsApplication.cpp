#include "image/app/BaseGraphicsApplication.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QLocale>
#include <QTranslator>

// Outside any namespace: Q_INIT_RESOURCE names a global function of the compiled resource file.
static void InitProductResources()
{
    Q_INIT_RESOURCE(ProductResources);
}

static void CleanupProductResources()
{
    Q_CLEANUP_RESOURCE(ProductResources);
}

namespace
{

// Points prefix at folder + "/Vorlund/" + the product name. A folder that cannot be found leaves the prefix
// unregistered: the path would otherwise hang off the file-system root, and the program would read style
// sheets and translations from a folder it does not own.
void RegisterProductFolder(const char* prefix, const QString& folder)
{
    if (folder.isEmpty())
    {
        QDir::setSearchPaths(QLatin1String(prefix), QStringList());
        return;
    }
    // Set, not added: the plug-in makes a new application object for each run in the same process.
    QDir::setSearchPaths(QLatin1String(prefix),
                         {folder + QStringLiteral("/Vorlund/") + BaseGraphicsApplication::ProductName()});
}

} // namespace

BaseGraphicsApplication::BaseGraphicsApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // With HALVO_ROOT set the settings store lives below it too, like every other folder of the product.
    SpecialFolders::RedirectSettingsStore();
    setOrganizationName(QStringLiteral("Vorlund"));
    setOrganizationDomain(QStringLiteral("vorlund.com"));
    setApplicationName(ProductName());

    // The dialogs are laid out in pixels for the compact interface font of the platform the product came
    // from (a 282-pixel control panel, panel buttons of at most 80 pixels); the desktop's default face at
    // its usual size is about a third wider and would push the panel's contents past its edge. Its
    // condensed face at 8 points comes closest to those widths.
    setFont(InterfaceFont(font()));

    RegisterProductFolder("AppData", CommonAppDataFolder());
    RegisterProductFolder("UserData", UserAppDataFolder());

    QByteArray styleSheet;
    QFile styles(QStringLiteral("AppData:Styles.txt"));
    if (styles.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        styleSheet = styles.readAll();
    }
    setStyleSheet(QString::fromUtf8(styleSheet));

    // Parented to the application, so it stays installed exactly as long as the application exists. Without
    // a file for the locale the texts stay as written.
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral("AppData:") + ApplicationId() + QLatin1Char('_') +
                         QLocale::system().name()))
    {
        installTranslator(translator);
    }

    // No Qt plug-ins from disk: the platform plug-in is loaded already, and a host's folders may hold
    // plug-ins of another Qt build.
    setLibraryPaths(QStringList());

    isSpacePressed = false;
}

QFont BaseGraphicsApplication::InterfaceFont(const QFont& base)
{
    QFont interfaceFont = base;
    interfaceFont.setPointSize(8);
    interfaceFont.setStretch(QFont::SemiCondensed);
    return interfaceFont;
}

QString BaseGraphicsApplication::ProductName()
{
    return QStringLiteral("Halvo 2");
}

QString BaseGraphicsApplication::ProductFamilyName(int filterIndex)
{
    if (filterIndex == 0)
    {
        return QStringLiteral("Halvo");
    }
    return QCoreApplication::translate("BaseGraphicsApplication", "Unknown");
}

QString BaseGraphicsApplication::ApplicationId()
{
    return QStringLiteral("halvo2");
}

QString BaseGraphicsApplication::ManualFileName()
{
    return QStringLiteral("Halvo 2 Manual.pdf");
}

QString BaseGraphicsApplication::TutorialsPageUrl()
{
    return QCoreApplication::translate("BaseGraphicsApplication", "https://www.vorlund.com/halvo2/tutorials");
}

QString BaseGraphicsApplication::HomePageUrl()
{
    return QStringLiteral("https://www.vorlund.com/halvo2");
}

QString BaseGraphicsApplication::CopyrightText()
{
    return QCoreApplication::translate("QObject", "Copyright \u00A9 2024 Vorlund. All rights reserved.");
}

QIcon BaseGraphicsApplication::ApplicationIcon()
{
    QIcon icon;
    for (const char* size : {"128", "48", "24", "16"})
    {
        icon.addFile(QStringLiteral(":/icons/app_%1.png").arg(QLatin1String(size)));
    }
    return icon;
}

int BaseGraphicsApplication::ProductNumber()
{
    return 35;
}

QString BaseGraphicsApplication::FactoryDefaultSettingName()
{
    return QStringLiteral("Factory Default");
}

QString BaseGraphicsApplication::FactoryDefaultSettingCategory()
{
    return QStringLiteral("");
}

QString BaseGraphicsApplication::CommonAppDataFolder()
{
    QString folder = SpecialFolders::Path(SpecialFolder::CommonAppData);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

QString BaseGraphicsApplication::UserAppDataFolder()
{
    return SpecialFolders::Path(SpecialFolder::UserAppData, true);
}

void BaseGraphicsApplication::RegisterProductResources()
{
    InitProductResources();
}

void BaseGraphicsApplication::UnregisterProductResources()
{
    CleanupProductResources();
}
