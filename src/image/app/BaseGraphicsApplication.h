#pragma once

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QString>

// The application object both hosts run the filter in; the standalone program's and the plug-in's
// application classes derive from it. Constructing it names the organisation and the application for the
// settings store (organisation "Vorlund", application "Halvo 2" in both hosts), registers the "AppData"
// (all users) and "UserData" (this user) search-path prefixes for the product's folders, applies the optional
// style sheet "AppData:Styles.txt", installs the translation for the system locale and stops Qt from loading
// plug-ins from disk. Everything lives on the GUI thread.
//
// The product constants are static: none depends on the object, so code without an application object (the
// filter factory, tests) can ask for them too.
class BaseGraphicsApplication : public QApplication
{
    Q_OBJECT
    // Published as a property so that engine code (the region hit tests) can read it without linking widgets.
    Q_PROPERTY(bool isSpacePressed MEMBER isSpacePressed)

public:
    BaseGraphicsApplication(int& argc, char** argv);

    // Whether the space bar is held; kept by the filter dialog's event filter, read by the preview and the
    // region handles. GUI thread only.
    bool isSpacePressed = false;

    static QString ProductName();
    // "Halvo" for filter 0; the translated "Unknown" for any other index.
    static QString ProductFamilyName(int filterIndex);
    // The base name of the translation files.
    static QString ApplicationId();
    static QString ManualFileName();
    static QString TutorialsPageUrl();
    static QString HomePageUrl();
    static QString CopyrightText();
    static QIcon ApplicationIcon();
    static int ProductNumber();
    static QString FactoryDefaultSettingName();
    static QString FactoryDefaultSettingCategory();

    // The interface font both hosts set for the whole application: base (the desktop's default face) at
    // 8 points, semi-condensed. Tests of the dialogs' layout lay them out in it too.
    static QFont InterfaceFont(const QFont& base);

    // The all-users application-data folder, "/"-separated; empty when it cannot be found. Not created.
    static QString CommonAppDataFolder();
    // This user's application-data folder, created when missing; empty when it cannot be found or made.
    static QString UserAppDataFolder();

    // Registers and removes the product's compiled-in resources (the icons under ":/icons"). The filter
    // factory registers them before the filter is made; the filter entry object removes them when it goes.
    static void RegisterProductResources();
    static void UnregisterProductResources();
};
