// What a first run of the product's dialog shows, at the interface font the hosts set: the control pages fit
// the panel with its scroll bar, the window opens at its default size with nothing cut off, the factory tree
// of a fresh set-up holds the built-in default setting, the help menu's addresses say when the desktop cannot
// open them, and clicks just past a slider's end reach the end value.
#include "PreviewTestPhoto.h"

#include "controls/CustomSlider.h"
#include "controls/IntSliderControl.h"
#include "dialog/CreateHalvoDialog.h"
#include "dialog/HalvoDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/TabWidget.h"
#include "filter/GeneralFilter.h"
#include "image/app/BaseGraphicsApplication.h"
#include "image/app/FilterResources.h"
#include "platform/DesktopLauncher.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/ServeEvents.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/TemporarySettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace
{

constexpr int kHalvoTab = 1;
constexpr int kVignetteTab = 2;

// The four characters of a key, for messages.
QString KeyText(int key)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        text += QChar((key >> shift) & 0xFF);
    }
    return text;
}

void Serve(int ms)
{
    halvo_test::ServeFor(ms);
}

using halvo_test::ServeUntil;

// Sets an environment variable (or removes it, for an empty optional) for the object's lifetime.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::optional<QByteArray>& value) : name(name)
    {
        if (qEnvironmentVariableIsSet(name))
        {
            old = qgetenv(name);
        }
        Set(value);
    }
    ~ScopedVariable() { Set(old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<QByteArray>& value)
    {
        if (value)
        {
            qputenv(name, *value);
        }
        else
        {
            qunsetenv(name);
        }
    }
    const char* name;
    std::optional<QByteArray> old;
};

// The live Halvo filter over a photo, on temporary settings folders and an empty settings store (a first
// run), with the hosts' interface font, the message check set to never and every box answered by a recording
// prompt.
class FirstRunFixture : public testing::Test
{
protected:
    FirstRunFixture() : host(preview_test::MakePhotoHost(640, 420))
    {
        QApplication::setFont(BaseGraphicsApplication::InterfaceFont(previousFont));
        RegisterFilterResources();
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
        entry = CreateFilter(host.get(), 0);
    }
    ~FirstRunFixture() override
    {
        DeleteGeneralFilter(entry);
        QApplication::setFont(previousFont);
    }

    // A dialog as the host runs it, shown on the screen and active.
    std::shared_ptr<HalvoDialog> Show()
    {
        auto dialog = std::dynamic_pointer_cast<HalvoDialog>(CreateHalvoDialog(nullptr, 0));
        InitializeFilterDialog(dialog.get());
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    ParameterMap& Current() { return CurrentGeneralFilter->currentParameters; }

    // The all-users data folder is the one the build tree's hosts read (their prefix, bin/.., and its
    // "share"), with the factory settings the build wrote there; the user's folder stays temporary.
    void UseTheBuildsFactorySettings()
    {
        commonAppData.emplace("HALVO_COMMON_APPDATA", std::nullopt);
        prefix.emplace("HALVO_PREFIX", QFile::encodeName(QStringLiteral(HALVO_BUILD_PREFIX)));
    }

    const QFont previousFont = QApplication::font();
    QTemporaryDir root;
    halvo_test::TemporaryAppDataFolders appData{root.path()};
    halvo_test::TemporarySettingsStore settings;
    settings_test::RecordingPrompt prompt;
    std::unique_ptr<FakeHostAdapter> host;
    IGeneralFilter* entry = nullptr;
    std::optional<ScopedVariable> commonAppData;
    std::optional<ScopedVariable> prefix;
};

TabWidget* Page(HalvoDialog& dialog, int tab)
{
    return qobject_cast<TabWidget*>(dialog.settingsTabs->widget(tab));
}

void ClickTab(HalvoDialog& dialog, int tab)
{
    QTabBar* bar = dialog.settingsTabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    ASSERT_EQ(dialog.settingsTabs->currentIndex(), tab);
}

// Every section of the current control page lies in the page's viewport with its frame, and the page cannot
// be scrolled sideways (it has no horizontal scroll bar to bring a cut part back).
void ExpectPageFits(HalvoDialog& dialog, int tab, const char* when)
{
    SCOPED_TRACE(when);
    TabWidget* page = Page(dialog, tab);
    ASSERT_NE(page, nullptr);
    const QRect viewport = page->viewport()->rect();
    // The sections, and the vignette shape's group.
    const auto sections = page->widget()->findChildren<QGroupBox*>();
    ASSERT_GE(sections.size(), 4);
    for (QGroupBox* section : sections)
    {
        const QRect frame(section->mapTo(page->viewport(), QPoint(0, 0)), section->size());
        EXPECT_GE(frame.left(), 8) << section->title().toStdString();
        EXPECT_LE(frame.right(), viewport.right()) << section->title().toStdString();
    }
    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(page->widget()->x(), 0);
}

} // namespace

TEST_F(FirstRunFixture, ControlPagesFitThePanelWithItsScrollBarBeforeAndAfterTabSwitches)
{
    auto dialog = Show();
    ASSERT_EQ(dialog->settingsTabs->width(), dialog->GetControlPanelWidth());
    ClickTab(*dialog, kHalvoTab);
    // At the first run's height the "Halvo" page needs its scroll bar, which takes its width from the page.
    ASSERT_TRUE(ServeUntil([&] { return Page(*dialog, kHalvoTab)->verticalScrollBar()->isVisible(); }));
    ExpectPageFits(*dialog, kHalvoTab, "Halvo, first shown");

    // A slider moved gives its spin box the keyboard; Tab walks the page's widgets, which the scroll area
    // brings into view.
    auto* amount = qobject_cast<IntSliderControl*>(dialog->controlTable.value(FourCharCode("HVmb")));
    ASSERT_NE(amount, nullptr);
    QTest::mouseClick(amount->Slider(), Qt::LeftButton, {}, amount->Slider()->rect().center());
    for (int i = 0; i < 12; ++i)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ExpectPageFits(*dialog, kHalvoTab, "Halvo, after keyboard moves");

    ClickTab(*dialog, kVignetteTab);
    ExpectPageFits(*dialog, kVignetteTab, "Vignette");
    ClickTab(*dialog, kHalvoTab);
    ExpectPageFits(*dialog, kHalvoTab, "Halvo, after the switch");
    ClickTab(*dialog, 0);
    ClickTab(*dialog, kVignetteTab);
    ExpectPageFits(*dialog, kVignetteTab, "Vignette, after the switch");
}

TEST_F(FirstRunFixture, FirstRunOpensAt800By600WithNothingCutOff)
{
    auto dialog = Show();
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->pos(), QPoint(100, 100));
    EXPECT_LE(dialog->minimumSizeHint().width(), 800);

    // The tool bar has all the room it asks for: nothing goes behind its extension button.
    const auto toolBars = dialog->findChildren<QToolBar*>();
    ASSERT_EQ(toolBars.size(), 1);
    QToolBar* toolBar = toolBars.front();
    EXPECT_GE(toolBar->width(), toolBar->sizeHint().width());
    const QRect window = dialog->rect();
    const QRect bar(toolBar->mapTo(dialog.get(), QPoint(0, 0)), toolBar->size());
    EXPECT_TRUE(window.contains(bar));
    int shown = 0;
    for (QWidget* item : toolBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    {
        if (item->inherits("QToolBarExtension"))
        {
            EXPECT_FALSE(item->isVisible()) << "items are hidden behind the extension button";
            continue;
        }
        if (!item->isVisible())
        {
            continue;
        }
        ++shown;
        const QRect place(item->mapTo(dialog.get(), QPoint(0, 0)), item->size());
        EXPECT_TRUE(bar.contains(place)) << item->metaObject()->className();
        EXPECT_GE(item->width(), item->minimumSizeHint().width()) << item->metaObject()->className();
    }
    // Move, Zoom, Adjustment, 1:1, Fit, the zoom box, the split mode, Original and Help, and 3 separators.
    EXPECT_EQ(shown, 12);

    // OK and Cancel, whole.
    int buttons = 0;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
    {
        if (button->text() != QStringLiteral("OK") && button->text() != QStringLiteral("Cancel"))
        {
            continue;
        }
        ++buttons;
        ASSERT_TRUE(button->isVisible());
        const QRect place(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.contains(place)) << button->text().toStdString();
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    EXPECT_EQ(buttons, 2);
}

TEST_F(FirstRunFixture, FreshSetUpListsTheFactoryDefaultAndF5AppliesIt)
{
    UseTheBuildsFactorySettings();
    const QString folder = entry->GetFactorySettingsFolder();
    ASSERT_EQ(folder, QStringLiteral(HALVO_BUILD_PREFIX "/share/Vorlund/Halvo 2"));
    // Only the documents that ship: the factory default.
    EXPECT_EQ(QDir(folder + QStringLiteral("/Halvo")).entryList({QStringLiteral("*.f1s")}, QDir::Files),
              QStringList{QStringLiteral("Factory Default.f1s")});

    ParameterMap defaults;
    CurrentGeneralFilter->filter->GetDefaultParameters(defaults);
    auto dialog = Show();
    SettingsTreeWidget* tree = dialog->factoryTree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Factory Default"));
    EXPECT_TRUE(tree->HasSetting(QString(), QStringLiteral("Factory Default")));

    // Some edits, then F5.
    auto* amount = qobject_cast<IntSliderControl*>(dialog->controlTable.value(FourCharCode("HVmb")));
    ASSERT_NE(amount, nullptr);
    QTest::mouseClick(amount->Slider(), Qt::LeftButton, {},
                      amount->Slider()->rect().center() + QPoint(30, 0));
    dialog->OnUIParameterChanged(FourCharCode("HVvs"), 12);
    dialog->OnUIParameterChanged(FourCharCode("HVas"), QStringLiteral("Internal&6 Blades"));
    ASSERT_NE(Current().value(FourCharCode("HVmb")), defaults.value(FourCharCode("HVmb")));
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    ASSERT_TRUE(ServeUntil(
        [&] { return Current().value(FourCharCode("HVas")) == defaults.value(FourCharCode("HVas")); }));
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
    {
        const QString key = KeyText(it.key());
        if (key.startsWith(QStringLiteral("SE")))
        {
            continue;
        }
        EXPECT_EQ(Current().value(it.key()), it.value()) << key.toStdString();
    }
    EXPECT_EQ(Current().value(FourCharCode("SEna")).toString(), QStringLiteral("Factory Default"));
    EXPECT_EQ(Current().value(FourCharCode("SEca")).toString(), QString());
    EXPECT_EQ(amount->Slider()->value(), defaults.value(FourCharCode("HVmb")).toInt());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo | Factory Default"));
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Factory Default"));
}

TEST_F(FirstRunFixture, AddressTheDesktopCannotOpenShowsTheBoxOnce)
{
    // Stand-ins for xdg-open on the path: one finds no program, as on a desktop without a browser, and one
    // opens; both note the address they were given.
    QTemporaryDir bin;
    const QString noted = bin.filePath(QStringLiteral("addresses"));
    const auto opener = [&](int status)
    {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        script.remove();
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                           "[ %2 -eq 0 ] || echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                           "exit %2\n")
                .arg(noted)
                .arg(status)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const auto addresses = [&]
    {
        QFile file(noted);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    };
    ScopedVariable path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));

    auto dialog = Show();
    QAction* homePage = nullptr;
    for (QToolButton* button : dialog->findChildren<QToolButton*>())
    {
        if (button->objectName() == QStringLiteral("toolbarHelpButton"))
        {
            for (QAction* action : button->menu()->actions())
            {
                if (action->text() == QStringLiteral("Vorlund Home Page..."))
                {
                    homePage = action;
                }
            }
        }
    }
    ASSERT_NE(homePage, nullptr);
    const QString address = QStringLiteral("https://www.vorlund.com");
    // Whether a launcher of the dialog has yet to answer.
    const auto answered = [&] { return dialog->findChildren<DesktopLauncher*>().isEmpty(); };

    opener(3);
    homePage->trigger();
    ASSERT_TRUE(ServeUntil([&] { return !prompt.shown.empty() && answered(); }));
    Serve(50);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown.back().title, QStringLiteral("Halvo 2"));
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Unable to open 'https://www.vorlund.com'."));
    EXPECT_EQ(prompt.shown.back().icon, PromptIcon::Warning);
    EXPECT_EQ(prompt.shown.back().owner, dialog.get());
    EXPECT_EQ(addresses(), QStringList{address});

    // An address the desktop opens: no box.
    opener(0);
    homePage->trigger();
    ASSERT_TRUE(ServeUntil([&] { return addresses().size() == 2 && answered(); }));
    EXPECT_EQ(addresses().back(), address);
    EXPECT_EQ(prompt.shown.size(), 1u);

    // No xdg-open at all: the box too.
    QFile::remove(bin.filePath(QStringLiteral("xdg-open")));
    ScopedVariable bare("PATH", QFile::encodeName(bin.path()));
    homePage->trigger();
    ASSERT_TRUE(ServeUntil([&] { return prompt.shown.size() == 2 && answered(); }));
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Unable to open 'https://www.vorlund.com'."));
}

TEST_F(FirstRunFixture, ClickJustPastEachSlidersEndSetsItsEndValue)
{
    // Every slider enabled: a bladed shape, some zoom and the natural vignette.
    Current().insert(FourCharCode("HVas"), QStringLiteral("Internal&6 Blades"));
    Current().insert(FourCharCode("HVsf"), 30);
    Current().insert(FourCharCode("HVvm"), FourCharCode("HVvn"));
    auto dialog = Show();
    dialog->PushParametersToControls();
    int sliders = 0;
    for (const int tab : {kHalvoTab, kVignetteTab})
    {
        ClickTab(*dialog, tab);
        for (IntSliderControl* control : Page(*dialog, tab)->widget()->findChildren<IntSliderControl*>())
        {
            ++sliders;
            CustomSlider* slider = control->Slider();
            const int key = control->GetKeys().front();
            SCOPED_TRACE(KeyText(key).toStdString());
            ASSERT_TRUE(control->isEnabled());
            Page(*dialog, tab)->ensureWidgetVisible(control);
            for (const int past : {1, 2, 3})
            {
                dialog->OnUIParameterChanged(key, slider->minimum());
                dialog->PushParametersToControls();
                // Delivered as the windowing system delivers it, to the widget under the pointer.
                const QPoint end(slider->width() - 1 + past, slider->height() / 2);
                const QPoint point = slider->mapTo(dialog.get(), end);
                QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, point);
                EXPECT_EQ(slider->value(), slider->maximum()) << past << " px past the end";
                EXPECT_EQ(Current().value(key).toInt(), slider->maximum());
            }
        }
    }
    EXPECT_EQ(sliders, 14);
}

// ---- pictures of the first run, for a person to look at (under Xvfb: FirstRunScreenshotXvfb)

namespace
{

class FirstRunScreenshot : public FirstRunFixture
{
protected:
    // Serves events until the preview has rendered what was last asked of it.
    static void Settle(HalvoDialog& dialog)
    {
        Serve(700); // past the dialog's second preview step
        ServeUntil([&] { return !dialog.preview->renderer.IsBusy(); });
        Serve(900); // past the progress bar, which lingers after the last pass
    }

    static void Save(HalvoDialog& dialog, const QString& name)
    {
        const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/first-run-") + name + QLatin1Char('-') +
                             QGuiApplication::platformName() + QStringLiteral(".png");
        EXPECT_TRUE(dialog.grab().save(path)) << path.toStdString();
    }
};

} // namespace

TEST_F(FirstRunScreenshot, BothControlTabsAt800By600)
{
    auto dialog = Show();
    ASSERT_EQ(dialog->size(), QSize(800, 600));
    for (const int tab : {kHalvoTab, kVignetteTab})
    {
        ClickTab(*dialog, tab);
        dialog->previewView->ZoomFit();
        dialog->UpdateView();
        Settle(*dialog);
        Save(*dialog, tab == kHalvoTab ? QStringLiteral("halvo-tab") : QStringLiteral("vignette-tab"));
    }
}

TEST_F(FirstRunScreenshot, FactoryTreeAfterAFreshSetUp)
{
    UseTheBuildsFactorySettings();
    auto dialog = Show();
    ASSERT_TRUE(ServeUntil([&] { return dialog->factoryTree->currentItem() != nullptr; }));
    dialog->previewView->ZoomFit();
    dialog->UpdateView();
    Settle(*dialog);
    Save(*dialog, QStringLiteral("factory-tree"));
}
