// The settings browser and its dialogs as a real X server draws them: each window must show its controls
// whole (none outside it or cut off) and its title; pictures of them, for a person to look at, are written as
// PNG files into the folder named by the first argument. Exits 1 when a check fails or a picture is missing.
// Run under Xvfb (tests/support/with-xvfb).
#include "filter/GeneralFilter.h"
#include "filter/Halvo.h"
#include "filter/SettingsDocument.h"
#include "image/app/BaseGraphicsApplication.h"
#include "settings/AboutBox.h"
#include "settings/EditSettingsDlg.h"
#include "settings/PreferencesDialog.h"
#include "settings/SettingsTreeWidget.h"
#include "settings/TovarelWidget.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/WindowChecks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVariantMap>

#include <cstdio>
#include <functional>

namespace
{

constexpr int kName = FourCharCode("SEna");
constexpr int kCategory = FourCharCode("SEca");
// These three hold maps from a language code to a text, while the two above hold the plain text.
constexpr int kNames = FourCharCode("SEls");
constexpr int kCategories = FourCharCode("SElc");
constexpr int kDescriptions = FourCharCode("SEld");

// Stores one setting in folder as the document the trees will list. It starts from the filter's
// defaults, so general.filter must be set before the first call.
void Write(GeneralFilter& general, const QString& folder, const QString& name, const QString& category,
           const QString& description)
{
    ParameterMap map;
    general.filter->GetDefaultParameters(map);
    map.insert(kName, name);
    map.insert(kCategory, category);
    map.insert(kNames, QVariantMap{{QStringLiteral("en_US"), name}});
    map.insert(kCategories, QVariantMap{{QStringLiteral("en_US"), category}});
    map.insert(kDescriptions, QVariantMap{{QStringLiteral("en_US"), description}});
    QDir().mkpath(folder);
    // Gives "Trips__Beach" for Beach in Trips, and "My Look" without a category. Nothing is
    // escaped here, so the names passed in must be free of characters that a file name cannot
    // hold.
    const QString fileName = category.isEmpty() ? name : category + QStringLiteral("__") + name;
    WriteSettingFile(folder + QLatin1Char('/') + fileName + QStringLiteral(".f1s"), map);
}

// The screen area of a window and whatever floats above it (tooltips, menus).
bool SaveScreenArea(const QRect& area, const QString& path)
{
    // Gives the window and anything floating above it time to be painted before the grab.
    QTest::qWait(300);
    // Window 0 stands for the whole screen. Tooltips and menus are windows of their own, so
    // grabbing the widget would leave them out.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                      area.height());
    // The file type follows from the .png ending. An empty grab cannot be saved either, so it is
    // reported as a failure too.
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Reports what the shown window presents wrongly (a control outside it or cut off, another title than the one
// given when one is given); true when nothing.
bool Check(const QWidget& window, const char* name, const QString& title = QString())
{
    QStringList faults = halvo_test::LayoutFaults(window);
    // A null title, the default, means that none was given; an empty but not null one would be
    // compared.
    if (!title.isNull() && window.windowTitle() != title)
    {
        faults << QStringLiteral("the title is \"%1\", not \"%2\"").arg(window.windowTitle(), title);
    }
    // Prints each fault and not just the first, so one run shows what is wrong with a window.
    for (const QString& fault : faults)
    {
        std::printf("FAILED %s: %s\n", name, qPrintable(fault));
    }
    return faults.isEmpty();
}

// Runs action once on the widget that find() returns once there is one, polling every 10 ms from the event
// loop that waits for it (a menu's or a modal dialog's).
void WhenThere(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& action)
{
    // The timer has no parent and goes away once the widget has been found. Start it before the
    // call that blocks in the menu or dialog, because nothing after that call runs until it is
    // closed.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, find, action]
                     {
                         if (QWidget* widget = find())
                         {
                             // Stopped before action runs: action waits in the event loop itself,
                             // and a timer still running would find the same widget and start
                             // action again.
                             poll->stop();
                             // Deleted later and not at once, because this code is still running
                             // inside the timer's own signal.
                             poll->deleteLater();
                             action(widget);
                         }
                     });
    poll->start();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);

    QTemporaryDir root;
    // Has to come before any QSettings object is made, so that preferences are read from and
    // written to the temporary folder and not the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("config")));
    // A named object, so that it lasts until the end of main; a temporary would be gone at the end
    // of the line.
    const halvo_test::TemporaryAppDataFolders appData(root.path());
    // The documents written below have their texts under en_US.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));

    GeneralFilter general;
    general.filter = CreateHalvoFilter(0);
    general.filter->GetDefaultParameters(general.currentParameters);
    // A global pointer to a local object: set before the windows are made and cleared again before
    // general goes.
    CurrentGeneralFilter = &general;

    const QString factory = root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Halvo"));
    Write(general, factory, QStringLiteral("Factory Default"), QString(), QString());
    Write(general, factory, QStringLiteral("Gentle"), QString(), QStringLiteral("A light blur."));
    Write(general, factory, QStringLiteral("Close Up"), QStringLiteral("Portrait"),
          QStringLiteral("A shallow depth of field for faces, with soft round highlights and a gentle fall-off "
                         "towards the edges of the picture."));
    Write(general, factory, QStringLiteral("Full Figure"), QStringLiteral("Portrait"), QString());
    Write(general, factory, QStringLiteral("Night Lights"), QStringLiteral("Street"), QString());
    Write(general, factory, QStringLiteral("Hexagon Bokeh"), QStringLiteral("Shapes"), QString());
    const QString user = root.filePath(QStringLiteral("user/Vorlund/Halvo 2/Halvo"));
    Write(general, user, QStringLiteral("My Look"), QString(), QString());
    Write(general, user, QStringLiteral("Beach"), QStringLiteral("Trips"), QStringLiteral("Sand and sea"));

    // Combined with &= and not &&, so the later checks and pictures still happen after a failure
    // and one run yields as much as it can.
    bool ok = true;
    {
        auto* factoryTree = new SettingsTreeWidget(false);
        factoryTree->setToolTip(QStringLiteral("Built-in settings for the current filter."));
        auto* userTree = new SettingsTreeWidget(true);
        userTree->setToolTip(QStringLiteral("Custom settings you have saved."));
        QTabWidget tabs;
        // The tab widget takes over each tree it is given and deletes it at the end of the block,
        // hence the plain new.
        tabs.addTab(factoryTree, QStringLiteral("Settings"));
        tabs.addTab(userTree, QStringLiteral("User Settings"));
        tabs.resize(300, 320);
        tabs.move(40, 40);
        tabs.show();
        ok &= QTest::qWaitForWindowExposed(&tabs);
        ok &= Check(tabs, "settings trees");

        // Settings without a category come first: Factory Default is 0, Gentle is 1 and the
        // category Portrait is 2. Its first child is Close Up, the setting with the long
        // description.
        QTreeWidgetItem* portrait = factoryTree->topLevelItem(2);
        portrait->setExpanded(true);
        factoryTree->setCurrentItem(portrait->child(0));
        // Lets the expanded branch settle before the rectangle of its row is measured.
        QTest::qWait(100);
        const QRect itemRect = factoryTree->visualItemRect(portrait->child(0));
        // The rectangle is relative to the viewport, not to the tree, so it must be mapped from
        // there.
        const QPoint at = factoryTree->viewport()->mapToGlobal(itemRect.center());
        QToolTip::showText(at, portrait->child(0)->toolTip(0), factoryTree->viewport());
        // Larger than the 300 by 320 window, because the tooltip reaches beyond it.
        ok &= SaveScreenArea(QRect(tabs.frameGeometry().topLeft(), QSize(560, 420)),
                             out + QStringLiteral("/settings_trees.png"));
        QToolTip::hideText();

        tabs.setCurrentIndex(1);
        userTree->expandAll();
        ok &= SaveScreenArea(tabs.frameGeometry(), out + QStringLiteral("/settings_user_tree.png"));

        // The user tree's context menu on a setting: grabbed while the menu runs, then closed.
        QTreeWidgetItem* beach = userTree->topLevelItem(1)->child(0);
        // Beach is the first child of top-level item 1: My Look has no category and takes place 0,
        // then comes Trips.
        userTree->setCurrentItem(beach);
        const QPoint position = userTree->visualItemRect(beach).center();
        const QRect area(tabs.frameGeometry().topLeft(), QSize(480, 360));
        // Set up before the event is sent, as sendEvent returns only when the menu has closed.
        // That is also why the action may refer to local variables.
        WhenThere([] { return QApplication::activePopupWidget(); },
                  [&](QWidget* menu)
                  {
                      ok &= SaveScreenArea(area, out + QStringLiteral("/settings_context_menu.png"));
                      // Closing the menu ends its loop without choosing a command, so the setting
                      // stays as it is.
                      menu->close();
                  });
        // Sent to the viewport, which receives the mouse and menu events of a scrolling view. The
        // event needs the position twice, relative to the viewport and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, userTree->viewport()->mapToGlobal(position));
        QCoreApplication::sendEvent(userTree->viewport(), &event);
    }

    {
        // Portrait is among the given categories, so the dialog opens with the existing category
        // chosen.
        EditSettingsDlg dialog(nullptr, QStringLiteral("Close Up"), QStringLiteral("Portrait"),
                               {QStringLiteral("Portrait"), QStringLiteral("Shapes"), QStringLiteral("Street")},
                               QStringLiteral("A shallow depth of field for faces."));
        dialog.move(40, 40);
        // Shown without a loop of its own, so the checks below can run while it is open.
        dialog.show();
        ok &= QTest::qWaitForWindowExposed(&dialog);
        ok &= Check(dialog, "properties", QStringLiteral("Settings Properties"));
        ok &= SaveScreenArea(dialog.frameGeometry(), out + QStringLiteral("/settings_properties.png"));
    }

    BaseGraphicsApplication::RegisterProductResources();
    {
        AboutBox box(nullptr);
        box.move(40, 40);
        box.show();
        ok &= QTest::qWaitForWindowExposed(&box);
        ok &= Check(box, "about box");
        ok &= SaveScreenArea(box.frameGeometry(), out + QStringLiteral("/about_box.png"));
    }

    {
        // The notice in a row of a window, as the filter dialog places it, shown as when messages wait.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* row = new QHBoxLayout;
        auto* notice = new TovarelWidget;
        row->addWidget(notice);
        // The stretches take up the spare room, so the notice keeps its own size in the corner.
        row->addStretch();
        layout->addLayout(row);
        layout->addStretch();
        window.resize(420, 80);
        window.show();
        // Shown by itself as well, because showing a window does not bring up a child that has
        // been hidden explicitly.
        notice->show();
        ok &= QTest::qWaitForWindowExposed(&window);
        ok &= Check(window, "notice");
        ok &= SaveScreenArea(window.frameGeometry(), out + QStringLiteral("/tovarel_notice.png"));
    }

    {
        PreferencesDialog preferences(nullptr);
        preferences.move(40, 40);
        preferences.show();
        ok &= QTest::qWaitForWindowExposed(&preferences);
        ok &= Check(preferences, "preferences", QStringLiteral("Preferences"));
        ok &= SaveScreenArea(preferences.frameGeometry(), out + QStringLiteral("/preferences.png"));
        preferences.styleList->setCurrentIndex(4);
        // Lets the dialog lay itself out again after the style change; otherwise the check could
        // measure the old arrangement.
        QApplication::processEvents();
        ok &= Check(preferences, "preferences with a custom matte", QStringLiteral("Preferences"));
        ok &= SaveScreenArea(preferences.frameGeometry(), out + QStringLiteral("/preferences_custom_matte.png"));

        // The import's report, grabbed while it runs modally, then closed.
        bool reported = false;
        // The preferences are opened with show(), so the first modal widget to turn up should be
        // the report; the title check confirms it.
        WhenThere([] { return QApplication::activeModalWidget(); },
                  [&](QWidget* report)
                  {
                      reported = true;
                      ok &= Check(*report, "import report", QStringLiteral("Halvo 2"));
                      ok &=
                          SaveScreenArea(report->frameGeometry(), out + QStringLiteral("/import_report.png"));
                      report->close();
                  });
        // Returns once the report has been closed by the action above. The text is HTML, so the
        // name "City <night>" is passed with its angle brackets escaped; unescaped they would be
        // taken for a tag.
        PreferencesDialog::ShowImportReport(
            &preferences,
            QStringLiteral("<p style=\"font-size : large;\">The automated settings upgrader failed on the following "
                           "settings:</p><br> Broken.f1s<br><br><p style=\"font-size : large;\">The following "
                           "settings were automatically upgraded:</p><br> Beach.f1s<br> City &lt;night&gt;.f1s<br><br>"));
        // Without this, a report that never appeared would skip its checks and still count as a
        // success.
        ok &= reported;
    }

    // Cleared while general still exists, so the global never points to a destroyed object.
    CurrentGeneralFilter = nullptr;
    return ok ? 0 : 1;
}
