#include "PreviewTestPhoto.h"

#include "controls/CheckboxControl.h"
#include "controls/ParameterControl.h"
#include "dialog/CustomButton.h"
#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/TabWidget.h"
#include "dialog/ZoomLineEdit.h"
#include "filter/Halvo.h"
#include "filter/HalvoStages.h"
#include "filter/SettingsDocument.h"
#include "image/app/FilterResources.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "support/TestFilter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr int kAmount = FourCharCode("HVmb");
constexpr int kModified = FourCharCode("SEmo");

// A control of one integer key that can answer a broadcast with an edit of its own, as some controls do.
class EchoControl : public ParameterControl
{
    Q_OBJECT

public:
    explicit EchoControl(int key) : key(key) {}
    QVector<int> GetKeys() override { return {key}; }

    // A value on the way, as while a slider is dragged.
    void Drag(int value) { emit ValueChanged(key, value); }
    void Edit(int value)
    {
        emit ValueChanged(key, value);
        emit AddUndoStep();
    }

    int key;
    QVariant shown;
    bool echo = false;

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int k, QVariant value) override
    {
        if (k != key)
        {
            return;
        }
        shown = value;
        if (echo)
        {
            Edit(value.toInt() + 1);
        }
    }
};

// A derived dialog with one page: the base controls, a section with an echo control, and a second control
// of the same key.
class TwoControlDialog : public FilterDialog
{
public:
    void CreateParameterControls() override
    {
        TabWidget* tab = AddControlTab(QStringLiteral("Effects"));
        AddBaseControls(tab);
        QGroupBox* section = AddSection(QStringLiteral("Blur"), tab);
        first = static_cast<EchoControl*>(AddControlToSection(new EchoControl(kAmount), section));
        second = static_cast<EchoControl*>(AddControlToTab(new EchoControl(kAmount), tab));
        tab->widget()->layout()->setSpacing(11);
    }
    EchoControl* first = nullptr;
    EchoControl* second = nullptr;
};

// A live test filter (no in-preview tool, short name "Test") over a fake host, on temporary settings folders
// and an empty settings store, with the message check set to never and every box answered by a recording
// prompt.
class DialogFixture : public testing::Test
{
protected:
    DialogFixture()
        : oldUser(qgetenv("HALVO_USER_APPDATA")), oldCommon(qgetenv("HALVO_COMMON_APPDATA")),
          host(preview_test::MakePhotoHost(120, 80)), live(host.get())
    {
        qputenv("HALVO_USER_APPDATA", QFile::encodeName(root.filePath(QStringLiteral("user"))));
        qputenv("HALVO_COMMON_APPDATA", QFile::encodeName(root.filePath(QStringLiteral("common"))));
        RegisterFilterResources();
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
        live.filter->pipeline8.stages.clear();
        live.filter->pipeline8.AddTestStage();
    }
    ~DialogFixture() override
    {
        Restore("HALVO_USER_APPDATA", oldUser);
        Restore("HALVO_COMMON_APPDATA", oldCommon);
    }
    static void Restore(const char* name, const QByteArray& value)
    {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    template <typename Dialog = FilterDialog>
    std::unique_ptr<Dialog> Make()
    {
        auto dialog = std::make_unique<Dialog>();
        InitializeFilterDialog(dialog.get());
        return dialog;
    }

    ParameterMap& Current() { return live.entry.currentParameters; }

    // <root>/common/Vorlund/Halvo 2/Test, made.
    QString FactoryFolder()
    {
        const QString folder = root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Test"));
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir root;
    QByteArray oldUser;
    QByteArray oldCommon;
    halvo_test::TemporarySettingsStore settings;
    settings_test::RecordingPrompt prompt;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
};

void Serve(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

TEST_F(DialogFixture, PlainShellShowsOnlyTheSettingsTab)
{
    auto dialog = Make();
    ASSERT_NE(dialog->settingsTabs, nullptr);
    EXPECT_EQ(dialog->settingsTabs->count(), 1);
    EXPECT_EQ(dialog->settingsTabs->tabText(0), QStringLiteral("Settings"));
    EXPECT_EQ(dialog->settingsTabs->minimumWidth(), 300);
    EXPECT_EQ(dialog->settingsTabs->maximumWidth(), 300);
    EXPECT_EQ(dialog->inPreviewButton, nullptr);
    EXPECT_TRUE(dialog->handButton->isChecked());
    EXPECT_EQ(dialog->currentTool, 0);
    EXPECT_EQ(dialog->previewView->activeTool, 1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo"));
    // Timer ticks before the first change emit no preview step (the view's first fit, 1 ms after it was made,
    // is the first change).
    QSignalSpy step1(dialog.get(), &FilterDialog::FilterStep1);
    EXPECT_TRUE(dialog->step1Emitted);
    EXPECT_TRUE(dialog->step2Emitted);
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 0);
}

TEST_F(DialogFixture, ButtonsFollowTheNumberOfImages)
{
    {
        auto dialog = Make();
        EXPECT_EQ(dialog->okButton->text(), QStringLiteral("OK"));
        const auto buttons = dialog->findChildren<QPushButton*>();
        QStringList texts;
        for (QPushButton* b : buttons)
        {
            texts << b->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Cancel")));
        EXPECT_FALSE(texts.contains(QStringLiteral("Apply to Rest")));
        dialog->okButton->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    host->SetImageCount(3);
    auto dialog = Make();
    EXPECT_EQ(dialog->okButton->text(), QStringLiteral("Apply && Next"));
    QStringList texts;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
    {
        texts << b->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Apply to Rest")));
    // Wired to the next-image step, not to OK.
    dialog->okButton->click();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
}

TEST_F(DialogFixture, OutputOnNewLayerFollowsTheHost)
{
    for (const bool can : {false, true})
    {
        host->SetCanOutputOnNewLayer(can);
        auto dialog = Make<TwoControlDialog>();
        ASSERT_NE(dialog->newLayerControl, nullptr);
        EXPECT_EQ(dialog->newLayerControl->isEnabled(), can);
        EXPECT_EQ(dialog->controlTable.value(FourCharCode("NLnl")), dialog->newLayerControl);
        EXPECT_EQ(dialog->newLayerControl->CheckBox()->text(), QStringLiteral("Output On New Layer"));
    }
}

TEST_F(DialogFixture, LaterControlOfAKeyIsRegisteredAndBothTakeBroadcasts)
{
    auto dialog = Make<TwoControlDialog>();
    EXPECT_EQ(dialog->controlTable.value(kAmount), dialog->second);
    Current().insert(kAmount, 42);
    dialog->PushParametersToControls();
    EXPECT_EQ(dialog->first->shown.toInt(), 42);
    EXPECT_EQ(dialog->second->shown.toInt(), 42);
    EXPECT_EQ(dialog->settingsTabs->count(), 2);
}

TEST_F(DialogFixture, EveryPanelLayoutHasSpacingFour)
{
    auto dialog = Make<TwoControlDialog>();
    const auto layouts = dialog->settingsTabs->findChildren<QLayout*>();
    ASSERT_GT(layouts.size(), 4);
    for (QLayout* layout : layouts)
    {
        EXPECT_EQ(layout->spacing(), 4) << layout->metaObject()->className();
    }
}

TEST_F(DialogFixture, UserSettingsImportRunsOnlyWhileNotDone)
{
    const QString key = QStringLiteral("FilterDialog/Test/User Settings Imported");
    for (const bool imported : {true, false})
    {
        QSettings().setValue(key, imported);
        QElapsedTimer clock;
        clock.start();
        auto dialog = Make();
        // The import, which records itself as done, runs 200 ms after the layout was built.
        qint64 doneAfter = -1;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && clock.elapsed() < 400)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (doneAfter < 0 && QSettings().value(key).toBool())
            {
                doneAfter = clock.elapsed();
            }
        }
        EXPECT_TRUE(QSettings().value(key).toBool());
        if (!imported)
        {
            EXPECT_GE(doneAfter, 200);
        }
    }
}

TEST_F(DialogFixture, ToolButtonsKeepExactlyOneToolChecked)
{
    auto dialog = Make();
    dialog->zoomButton->click();
    EXPECT_TRUE(dialog->zoomButton->isChecked());
    EXPECT_FALSE(dialog->handButton->isChecked());
    EXPECT_EQ(dialog->currentTool, 2);
    EXPECT_EQ(dialog->previewView->activeTool, 2);
    // Clicking the checked button again leaves it checked.
    dialog->zoomButton->click();
    EXPECT_TRUE(dialog->zoomButton->isChecked());
    dialog->handButton->click();
    EXPECT_TRUE(dialog->handButton->isChecked());
    EXPECT_FALSE(dialog->zoomButton->isChecked());
    EXPECT_EQ(dialog->currentTool, 0);
}

TEST_F(DialogFixture, DoubleClickOnZoomGivesOneToOneAndTheZoomTool)
{
    auto dialog = Make();
    dialog->show();
    dialog->previewView->setZoomLevel(0.5);
    // A real double click: press, release, double click, release.
    QTest::mouseClick(dialog->zoomButton, Qt::LeftButton);
    QTest::mouseDClick(dialog->zoomButton, Qt::LeftButton);
    QTest::mouseRelease(dialog->zoomButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(dialog->preview->zoom, 1.0);
    EXPECT_TRUE(dialog->zoomButton->isChecked());
    EXPECT_EQ(dialog->currentTool, 2);
}

TEST_F(DialogFixture, ZoomFieldReadsPercentagesAndShowsZooms)
{
    auto dialog = Make();
    ZoomLineEdit* edit = dialog->zoomEdit;
    QSignalSpy levels(edit, &ZoomLineEdit::NewZoomLevel);
    struct Case
    {
        const char* text;
        double zoom;
    };
    // Each level goes to the view, which reports it back as the zoom shown: text that is no number gives the
    // last of them (32).
    for (const Case& c : {Case{"150", 1.5}, Case{"5", 0.05}, Case{"0", 0.01}, Case{"5000", 32}, Case{"", 32},
                          Case{"abc", 32}})
    {
        levels.clear();
        edit->setText(QString::fromLatin1(c.text));
        edit->textModified();
        ASSERT_EQ(levels.count(), 1) << c.text;
        EXPECT_DOUBLE_EQ(levels[0][0].toDouble(), c.zoom) << c.text;
    }
    // Choosing an entry.
    levels.clear();
    dialog->zoomCombo->setCurrentIndex(0);
    emit dialog->zoomCombo->activated(0);
    ASSERT_EQ(levels.count(), 1);
    EXPECT_DOUBLE_EQ(levels[0][0].toDouble(), 0.125);
    EXPECT_DOUBLE_EQ(dialog->preview->zoom, 0.125);

    edit->newZoomValue(0.125);
    EXPECT_EQ(edit->text(), QStringLiteral("12.50 %"));
    edit->newZoomValue(2.0);
    EXPECT_EQ(edit->text(), QStringLiteral("200 %"));
    edit->newZoomValue(1.999);
    EXPECT_EQ(edit->text(), QStringLiteral("199 %"));
    // Leaving the field right after the view set the text emits nothing.
    levels.clear();
    edit->textModified();
    EXPECT_EQ(levels.count(), 0);
}

TEST_F(DialogFixture, ZoomFieldRefusesLettersAndHandsUndoToTheDialog)
{
    auto dialog = Make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ZoomLineEdit* edit = dialog->zoomEdit;
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("1a2%,3 .5"));
    EXPECT_EQ(edit->text(), QStringLiteral("123.5"));

    Current().insert(kAmount, 10);
    dialog->AddStepToUndoStack();
    Current().insert(kAmount, 20);
    dialog->AddStepToUndoStack();
    ASSERT_EQ(dialog->undoPosition, 0);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialog->undoPosition, 1);
    EXPECT_EQ(Current().value(kAmount).toInt(), 10);
    QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(dialog->undoPosition, 0);
    EXPECT_EQ(Current().value(kAmount).toInt(), 20);
}

TEST_F(DialogFixture, SplitModeFollowsTheChooser)
{
    auto dialog = Make();
    dialog->splitModeCombo->setCurrentIndex(2);
    EXPECT_EQ(dialog->preview->splitMode, SPLIT_ORIGINAL_LEFT);
    EXPECT_FALSE(dialog->step1Emitted);
    dialog->splitModeCombo->setCurrentIndex(-1);
    EXPECT_EQ(dialog->preview->splitMode, SPLIT_NONE);
}

TEST_F(DialogFixture, EditsMarkTheSettingModifiedOnceAndClearTheTrees)
{
    auto dialog = Make<TwoControlDialog>();
    Current().insert(FourCharCode("SEna"), QStringLiteral("Soft"));
    Current().insert(FourCharCode("SEca"), QStringLiteral("Portraits"));
    Current().insert(kModified, false);
    dialog->UpdateWindowTitle();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo | Portraits | Soft"));

    dialog->first->Edit(30);
    EXPECT_TRUE(Current().value(kModified).toBool());
    EXPECT_EQ(Current().value(kAmount).toInt(), 30);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo | Portraits | Soft (modified)"));
    EXPECT_EQ(dialog->factoryTree->currentItem(), nullptr);
    // The edit is not sent back to the controls.
    EXPECT_FALSE(dialog->second->shown.isValid());
}

TEST_F(DialogFixture, PushesNeverMarkModifiedNorAddSteps)
{
    auto dialog = Make<TwoControlDialog>();
    dialog->first->echo = true;
    Current().insert(kAmount, 5);
    Current().insert(kModified, false);
    dialog->AddStepToUndoStack();
    dialog->PushParametersToControls();
    EXPECT_FALSE(Current().value(kModified).toBool());
    EXPECT_EQ(dialog->undoList.size(), 1);
    // The echoed value is stored all the same.
    EXPECT_EQ(Current().value(kAmount).toInt(), 6);
}

TEST_F(DialogFixture, UndoHistoryFollowsTheEdits)
{
    auto dialog = Make<TwoControlDialog>();
    Current().insert(kAmount, 1);
    dialog->AddStepToUndoStack();
    // One snapshot: undo only beeps.
    dialog->Undo();
    EXPECT_EQ(dialog->undoPosition, 0);
    dialog->Redo();
    EXPECT_EQ(dialog->undoPosition, 0);

    for (const int value : {2, 3, 4})
    {
        dialog->first->Edit(value);
    }
    EXPECT_EQ(dialog->undoList.size(), 4);
    // Dragged away and back: the map equals the current snapshot, no step.
    dialog->first->Drag(9);
    dialog->first->Edit(4);
    EXPECT_EQ(dialog->undoList.size(), 4);

    dialog->Undo();
    dialog->Undo();
    EXPECT_EQ(dialog->undoPosition, 2);
    EXPECT_EQ(Current().value(kAmount).toInt(), 2);
    EXPECT_EQ(dialog->first->shown.toInt(), 2);
    // A new edit drops the two undone steps.
    dialog->first->Edit(7);
    EXPECT_EQ(dialog->undoPosition, 0);
    EXPECT_EQ(dialog->undoList.size(), 3);
    EXPECT_EQ(dialog->undoList.last().value(kAmount).toInt(), 7);
    dialog->Redo();
    EXPECT_EQ(dialog->undoPosition, 0);

    // Undo restores the snapshot's own modified state.
    dialog->Undo();
    EXPECT_TRUE(Current().value(kModified).toBool());
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" (modified)")));
}

TEST_F(DialogFixture, RedrawClockPacesThePreviewSteps)
{
    auto dialog = Make<TwoControlDialog>();
    dialog->redrawTimer.stop();
    qint64 now = 1000;
    dialog->redrawClock.source = [&] { return now; };
    QSignalSpy step1(dialog.get(), &FilterDialog::FilterStep1);
    QSignalSpy step2(dialog.get(), &FilterDialog::FilterStep2);
    QSignalSpy aborts(dialog.get(), &FilterDialog::rerunFilterComingSoon);

    // Edits every 5 ms for 50 ms, a tick every 5 ms.
    for (int t = 0; t <= 50; t += 5)
    {
        now = 1000 + t;
        dialog->first->Edit(t);
        dialog->TriggerRedraw(RedrawTimerTick);
    }
    EXPECT_EQ(step1.count(), 0);
    now = 1059;
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 0);
    now = 1060;
    dialog->TriggerRedraw(RedrawTimerTick);
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 0);
    now = 1549;
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step2.count(), 0);
    now = 1550;
    dialog->TriggerRedraw(RedrawTimerTick);
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step2.count(), 1);

    // A zoom within 10 ms of the last restart aborts nothing but restarts the steps.
    dialog->first->Edit(1);
    now = 1558;
    dialog->TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(aborts.count(), 0);
    now = 1567;
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 1);
    now = 1568;
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 2);
    // Later than 10 ms: the running pass is aborted.
    now = 1600;
    dialog->TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(aborts.count(), 1);
}

TEST_F(DialogFixture, DestroyingTheDialogDuringAPassAndAPendingSelectionIsClean)
{
    ParameterMap soft = Current();
    soft.insert(kAmount, 40);
    soft.insert(FourCharCode("SEna"), QStringLiteral("Soft"));
    soft.insert(FourCharCode("SEca"), QString());
    ASSERT_TRUE(WriteSettingFile(FactoryFolder() + QStringLiteral("/Soft.f1s"), soft));
    auto dialog = Make<TwoControlDialog>();
    dialog->show();
    dialog->factoryTree->PopulateList();
    dialog->previewView->setZoomLevel(1.0);
    Serve(30);
    dialog->preview->RunFilterStep1();
    dialog->factoryTree->RequestSelectSetting(QString(), QStringLiteral("Soft"), true, false);
    dialog.reset();
    Serve(30);
    SUCCEED();
}

TEST_F(DialogFixture, Screenshot)
{
    live.filter->pipeline8.stages.clear();
    AddHalvoStages(live.filter->pipeline8);
    CreateHalvoFilter(0)->GetDefaultParameters(Current());
    auto photo = preview_test::MakePhotoHost(900, 600);
    live.entry.host = photo.get();
    auto dialog = Make<TwoControlDialog>();
    dialog->resize(1100, 720);
    dialog->show();
    Serve(200);
    dialog->previewView->ZoomFit();
    dialog->UpdateView();
    Serve(1200);
    const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/filter-dialog-") +
                                    QGuiApplication::platformName() + QStringLiteral(".png")));
    dialog.reset();
    live.entry.host = host.get();
}

#include "FilterDialogTest.moc"
