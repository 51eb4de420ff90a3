// The colour history across application objects: the plug-in makes a new one for every run in the same
// process, and each one's quit writes the history while its colour controls may still be in use. A program of
// its own, since it makes and ends its own application objects.
#include "controls/ColorControl.h"
#include "controls/ColorHistory.h"
#include "support/QtPrinters.h"
#include "support/TemporarySettingsStore.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Runs the application's event loop once and quits it, as the end of a run does.
void QuitOnce(QApplication& application)
{
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    application.exec();
}

QString StoredEntry(int index)
{
    return QSettings().value(QStringLiteral("ColorHistory/%1").arg(index)).toString();
}

} // namespace

// An application made the way the programs make theirs.
struct Application
{
    char name[7] = "colour";
    char* arguments[2] = {name, nullptr};
    int count = 1;
    QApplication application{count, arguments};
};

TEST(ColorHistoryAcrossApplications, AQuitWritesTheHistoryWhileItsControlsStillUseIt)
{
    const halvo_test::TemporarySettingsStore store;
    Application app;
    auto control = std::make_unique<ColorControl>(1, QStringLiteral("Colour"), QString(), false);
    control->SwatchColorPicked(VlColor(10, 20, 30));
    QuitOnce(app.application);
    EXPECT_EQ(StoredEntry(0), VlColor(10, 20, 30).ToString());

    // The control outlives the quit and still has its history.
    ASSERT_NE(control->BuildColorMenu(), nullptr);
    control->SwatchColorPicked(VlColor(1, 2, 3));
    control.reset();
    EXPECT_EQ(StoredEntry(0), VlColor(1, 2, 3).ToString()) << "written again when the control goes";
    EXPECT_EQ(StoredEntry(1), VlColor(10, 20, 30).ToString());
}

TEST(ColorHistoryAcrossApplications, EveryApplicationsQuitWritesIt)
{
    const halvo_test::TemporarySettingsStore store;
    for (const VlColor& pick : {VlColor(40, 50, 60), VlColor(70, 80, 90)})
    {
        SCOPED_TRACE(pick.ToString().toStdString());
        Application app;
        ColorControl control(1, QStringLiteral("Colour"), QString(), false);
        control.SwatchColorPicked(pick);
        QuitOnce(app.application);
        EXPECT_EQ(StoredEntry(0), pick.ToString()) << "written when this application quit";
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
