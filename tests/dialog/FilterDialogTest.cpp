/*
 * Runs the filter dialog against a fake host and temporary settings, from its construction to the
 * result it hands back. The fixture owns the host, the filter and the parameter map; a dialog made
 * on top of them reads and writes that same map, so tests change it directly and watch controls,
 * title, undo list and stored state follow. Work the dialog defers is reached by serving events
 * until a condition holds. Modal boxes block their caller, so their answer is armed with WhenShown
 * before the action that opens them. Hosts, filters and openers swapped in by a test are put back
 * before it ends.
 */
#include "PreviewTestPhoto.h"

#include "controls/CheckboxControl.h"
#include "controls/InPreviewParameterControl.h"
#include "controls/ParameterControl.h"
#include "dialog/CustomButton.h"
#include "dialog/FilterDialog.h"
#include "dialog/Preview.h"
#include "dialog/PreviewView.h"
#include "dialog/RegisterFilterDialog.h"
#include "dialog/TabWidget.h"
#include "dialog/ZoomLineEdit.h"
#include "filter/Halvo.h"
#include "filter/HalvoParameterTable.h"
#include "filter/HalvoStages.h"
#include "filter/SettingsDocument.h"
#include "image/app/FilterResources.h"
#include "settings/AboutBox.h"
#include "settings/EditSettingsDlg.h"
#include "settings/PreferencesDialog.h"
#include "settings/SettingsTestSupport.h"
#include "settings/SettingsTreeWidget.h"
#include "settings/TovarelWidget.h"
#include "support/ServeEvents.h"
#include "support/TemporaryAppDataFolders.h"
#include "support/WindowChecks.h"
#include "support/filter/TestFilter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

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
    // The Q_OBJECT classes of this source file need the generated .moc included at its very end; a
    // new one here is picked up the same way.
    explicit EchoControl(int key) : key(key) {}
    QVector<int> GetKeys() override { return {key}; }

    // A value on the way, as while a slider is dragged.
    void Drag(int value) { emit ValueChanged(key, value); }
    // The value goes out before the step, because the step takes its snapshot from the parameter
    // map, which must already hold the new value. Drag sends the value alone and so leaves no step
    // behind.
    void Edit(int value)
    {
        emit ValueChanged(key, value);
        emit AddUndoStep();
    }

    int key;
    // Stays an invalid QVariant until the first broadcast for the key arrives, which lets a test
    // tell "never told" from "told zero".
    QVariant shown;
    bool echo = false;

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int k, QVariant value) override
    {
        // Broadcasts may carry the keys of other controls; without this check their values would
        // overwrite the one shown.
        if (k != key)
        {
            return;
        }
        shown = value;
        // The answer is sent from inside the broadcast, while the dialog is still pushing. A
        // pushed 5 comes back as 6.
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
        // Runs from InitializeFilterDialog and not from the base constructor, where a virtual call
        // would not reach this override.
        TabWidget* tab = AddControlTab(QStringLiteral("Effects"));
        AddBaseControls(tab);
        QGroupBox* section = AddSection(QStringLiteral("Blur"), tab);
        // The cast is unchecked, so it holds only while the add functions return the very control
        // they were given.
        first = static_cast<EchoControl*>(AddControlToSection(new EchoControl(kAmount), section));
        second = static_cast<EchoControl*>(AddControlToTab(new EchoControl(kAmount), tab));
        // A spacing other than 4 is set on purpose: the spacing test passes only if the dialog
        // sets its own value after the controls were created.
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
    // The member order matters. The temporary folders need the root path, and the filter entry
    // keeps a bare pointer to the host, so the host is built before it and destroyed after it.
    DialogFixture() : host(preview_test::MakePhotoHost(120, 80)), live(host.get())
    {
        RegisterFilterResources();
        // Settings documents read the parameters by their registered types.
        halvo::RegisterHalvoParameterTable();
        halvo::RegisterBaseParameterKeys(1, false);
        QSettings().setValue(QStringLiteral("Tovarel/Message Check Frequency"), 4);
        // Leaves one cheap test stage in the pipeline, whatever the filter came with. The
        // screenshot tests swap in the real stages.
        live.filter->pipeline8.stages.clear();
        live.filter->pipeline8.AddTestStage();
    }

    // Building takes two steps: the constructor leaves a dialog without tabs, and
    // InitializeFilterDialog fills it from the live entry. Whatever a test sets on the host, the
    // settings store or the map to influence the start must be set before this call.
    template <typename Dialog = FilterDialog>
    std::unique_ptr<Dialog> Make()
    {
        auto dialog = std::make_unique<Dialog>();
        InitializeFilterDialog(dialog.get());
        return dialog;
    }

    // A reference to the map the dialog itself works on, not a copy. An insert here changes what
    // the dialog will push, store or snapshot next, but it tells the controls nothing until a
    // push.
    ParameterMap& Current() { return live.entry.currentParameters; }

    // <root>/common/Vorlund/Halvo 2/Test, made.
    QString FactoryFolder()
    {
        const QString folder = root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Test"));
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir root;
    halvo_test::TemporaryAppDataFolders appData{root.path()};
    halvo_test::TemporarySettingsStore settings;
    settings_test::RecordingPrompt prompt;
    std::unique_ptr<FakeHostAdapter> host;
    LiveTestFilter live;
};

// Serves events for a fixed time. It suits checks that something does not happen; to wait for
// something that does, ServeUntil ends as soon as its condition holds.
void Serve(int ms)
{
    halvo_test::ServeFor(ms);
}

using halvo_test::ServeUntil;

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
    // The dialog and the view number their tools differently: the hand is 0 in the dialog and 1 in
    // the view, while zoom is 2 in both.
    EXPECT_EQ(dialog->currentTool, 0);
    EXPECT_EQ(dialog->previewView->activeTool, 1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo"));
    // Timer ticks before the first change emit no preview step (the restored split mode is the first change).
    FilterDialog fresh;
    QSignalSpy step1(&fresh, &FilterDialog::FilterStep1);
    // Both flags start as "already emitted", meaning that nothing is due. A change clears them,
    // and a later tick sets them again when it sends the step.
    EXPECT_TRUE(fresh.step1Emitted);
    EXPECT_TRUE(fresh.step2Emitted);
    fresh.TriggerRedraw(RedrawTimerTick);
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
    // The first dialog is gone by now, since its scope has ended. The number of images is set
    // before the second one is made, which picks its buttons to suit.
    host->SetImageCount(3);
    auto dialog = Make();
    // The doubled ampersand is Qt's escape for a literal one; a single one would mark a shortcut
    // letter.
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
    // Both answers are tried, so a control that is simply fixed in one state fails one of the
    // rounds.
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
    // The table holds one control per key and the later one wins. The push below must still reach
    // both, so it cannot rely on this table alone.
    EXPECT_EQ(dialog->controlTable.value(kAmount), dialog->second);
    Current().insert(kAmount, 42);
    dialog->PushParametersToControls();
    EXPECT_EQ(dialog->first->shown.toInt(), 42);
    EXPECT_EQ(dialog->second->shown.toInt(), 42);
    // The page added by the derived dialog and the settings page.
    EXPECT_EQ(dialog->settingsTabs->count(), 2);
}

TEST_F(DialogFixture, EveryPanelLayoutHasSpacingFour)
{
    auto dialog = Make<TwoControlDialog>();
    const auto layouts = dialog->settingsTabs->findChildren<QLayout*>();
    // Guards the loop below, which would pass without checking anything if the search found no
    // layouts.
    ASSERT_GT(layouts.size(), 4);
    for (QLayout* layout : layouts)
    {
        EXPECT_EQ(layout->spacing(), 4) << layout->metaObject()->className();
    }
}

TEST_F(DialogFixture, UserSettingsImportRunsOnlyWhileNotDone)
{
    const QString key = QStringLiteral("FilterDialog/Test/User Settings Imported");
    // The first round starts with the import marked as done, the second one overwrites the mark
    // with false.
    for (const bool imported : {true, false})
    {
        QSettings().setValue(key, imported);
        QElapsedTimer clock;
        // Started before the dialog is built, so the measured time can only be longer than the
        // dialog's own delay. That keeps the lower bound of 200 ms valid on a slow machine.
        clock.start();
        auto dialog = Make();
        // The import, which records itself as done, runs 200 ms after the layout was built: served until it has
        // (the bound only ends a failing run), and at least 400 ms.
        qint64 doneAfter = -1;
        const QDeadlineTimer deadline(10000);
        // Goes on until both hold: 400 ms have passed and the mark is set. In the first round the
        // mark is true from the start, so the 400 ms alone decide.
        while (!deadline.hasExpired() && (clock.elapsed() < 400 || !QSettings().value(key).toBool()))
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (doneAfter < 0 && QSettings().value(key).toBool())
            {
                doneAfter = clock.elapsed();
            }
        }
        EXPECT_TRUE(QSettings().value(key).toBool());
        // With the mark already set, doneAfter is taken on the first pass through the loop and
        // says nothing about the import.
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
    // Button, dialog and view each keep their own idea of the current tool; the three must agree
    // after a click.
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
    // Moves away from 1:1 first, so that the zoom of 1.0 below has to come from the double click.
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
    // Qt sends activated only for a choice made by the user, so setting the index is not enough
    // and the signal is emitted by hand.
    emit dialog->zoomCombo->activated(0);
    ASSERT_EQ(levels.count(), 1);
    EXPECT_DOUBLE_EQ(levels[0][0].toDouble(), 0.125);
    EXPECT_DOUBLE_EQ(dialog->preview->zoom, 0.125);

    edit->newZoomValue(0.125);
    EXPECT_EQ(edit->text(), QStringLiteral("12.50 %"));
    edit->newZoomValue(2.0);
    EXPECT_EQ(edit->text(), QStringLiteral("200 %"));
    // 199.9 percent is cut to 199, not rounded up to 200, so the field does not claim a zoom that
    // has not been reached.
    edit->newZoomValue(1.999);
    EXPECT_EQ(edit->text(), QStringLiteral("199 %"));
    // Leaving the field right after the view set the text emits nothing.
    levels.clear();
    // Without this rule, leaving the field would read its shortened text back: a zoom of 1.999
    // shown as "199 %" would become 1.99 without any edit.
    edit->textModified();
    EXPECT_EQ(levels.count(), 0);
}

TEST_F(DialogFixture, ZoomFieldRefusesLettersAndHandsUndoToTheDialog)
{
    auto dialog = Make();
    dialog->show();
    // The keys below go to a field that needs the focus, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ZoomLineEdit* edit = dialog->zoomEdit;
    edit->setFocus();
    edit->clear();
    // The letter, the percent sign, the comma and the space are dropped one by one as they are
    // typed; the digits and the point stay.
    QTest::keyClicks(edit, QStringLiteral("1a2%,3 .5"));
    EXPECT_EQ(edit->text(), QStringLiteral("123.5"));

    Current().insert(kAmount, 10);
    dialog->AddStepToUndoStack();
    Current().insert(kAmount, 20);
    dialog->AddStepToUndoStack();
    // Position 0 is the newest snapshot and each undo adds one. With snapshots 10 and 20, position
    // 1 is the 10.
    ASSERT_EQ(dialog->undoPosition, 0);
    // A line edit has a text undo of its own on this key. The check is that the parameters go back
    // instead of the digits just typed.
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
    // A cleared flag means that the first preview step is due again, so the change of mode leads
    // to a redraw.
    EXPECT_FALSE(dialog->step1Emitted);
    // An index of -1 means no entry is chosen; the dialog must fall back to no split and not use
    // the index as a mode.
    dialog->splitModeCombo->setCurrentIndex(-1);
    EXPECT_EQ(dialog->preview->splitMode, SPLIT_NONE);
}

TEST_F(DialogFixture, EditsMarkTheSettingModifiedOnceAndClearTheTrees)
{
    auto dialog = Make<TwoControlDialog>();
    Current().insert(FourCharCode("SEna"), QStringLiteral("Soft"));
    Current().insert(FourCharCode("SEca"), QStringLiteral("Portraits"));
    // The mark is set to false explicitly, so that the edit below is what turns it on and extends
    // the title.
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
    // The first control answers the 5 with an edit to 6, complete with a request for a step.
    // Because this happens during the push, the 6 is stored but neither the mark nor the undo list
    // changes.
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
    // The starting state needs a snapshot of its own, or the first edit would have nothing to go
    // back to.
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
    // The starting snapshot plus one for each of the three edits: 1, 2, 3, 4.
    EXPECT_EQ(dialog->undoList.size(), 4);
    // Dragged away and back: the map equals the current snapshot, no step.
    dialog->first->Drag(9);
    // The step is requested here as well, but the map holds 4 again, just like the snapshot at
    // position 0, so no duplicate is added.
    dialog->first->Edit(4);
    EXPECT_EQ(dialog->undoList.size(), 4);

    dialog->Undo();
    dialog->Undo();
    // Two steps back from the newest of 1, 2, 3, 4 is the 2. Map and control have to show it
    // alike.
    EXPECT_EQ(dialog->undoPosition, 2);
    EXPECT_EQ(Current().value(kAmount).toInt(), 2);
    EXPECT_EQ(dialog->first->shown.toInt(), 2);
    // A new edit drops the two undone steps.
    dialog->first->Edit(7);
    EXPECT_EQ(dialog->undoPosition, 0);
    // The 3 and the 4 were undone and are dropped, which leaves 1, 2, 7. The list is ordered from
    // oldest to newest, so last() is the new edit.
    EXPECT_EQ(dialog->undoList.size(), 3);
    EXPECT_EQ(dialog->undoList.last().value(kAmount).toInt(), 7);
    // After a fresh edit there is nothing newer left to go to, so the position stays at 0.
    dialog->Redo();
    EXPECT_EQ(dialog->undoPosition, 0);

    // Undo restores the snapshot's own modified state.
    dialog->Undo();
    // The snapshot now shown was taken after the edit to 2 and so carries a set mark. Undo brings
    // back the whole map, the mark included.
    EXPECT_TRUE(Current().value(kModified).toBool());
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" (modified)")));
}

TEST_F(DialogFixture, RedrawClockPacesThePreviewSteps)
{
    auto dialog = Make<TwoControlDialog>();
    // The dialog's own timer is stopped and its clock replaced, so time moves only when the test
    // sets it and only the ticks sent here count.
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
        // Each edit restarts the wait. With 5 ms between edits the quiet time never reaches 10 ms,
        // so no step goes out during the whole burst.
        dialog->first->Edit(t);
        dialog->TriggerRedraw(RedrawTimerTick);
    }
    EXPECT_EQ(step1.count(), 0);
    // The last edit was at 1050. The first step is due after 10 quiet ms, so nothing happens at
    // 1059 and it goes out at 1060.
    now = 1059;
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 0);
    now = 1060;
    dialog->TriggerRedraw(RedrawTimerTick);
    // A second tick at the same time shows that a step is sent once and not on every tick after it
    // is due.
    dialog->TriggerRedraw(RedrawTimerTick);
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 0);
    // The second step waits 500 ms from the same last edit: 1550, not 500 ms after the first step.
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
    // This spy was never cleared, so the zero also covers all the edits above: none of them sent
    // the abort signal.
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
    // The selection below needs a setting that really exists, so it is written before the tree
    // reads its folder.
    ASSERT_TRUE(WriteSettingFile(FactoryFolder() + QStringLiteral("/Soft.f1s"), soft));
    auto dialog = Make<TwoControlDialog>();
    dialog->show();
    dialog->factoryTree->PopulateList();
    dialog->previewView->setZoomLevel(1.0);
    Serve(30);
    dialog->preview->RunFilterStep1();
    // The request is still waiting for the event loop when the dialog is destroyed in the next
    // statement; serving events in between would take away the case being tested.
    dialog->factoryTree->RequestSelectSetting(QString(), QStringLiteral("Soft"), true, false);
    dialog.reset();
    // Gives leftover timers and queued calls the chance to run after the dialog is gone. Reaching
    // the end without a crash is the result.
    Serve(30);
    SUCCEED();
}

// The dialog over a photo with the product's stages, once its preview has rendered and its progress bar has
// gone: its title, every control whole inside it, and the photo in the preview, framed by the view's flat
// grey. The picture is kept for a person to look at.
TEST_F(DialogFixture, Screenshot)
{
    live.filter->pipeline8.stages.clear();
    AddHalvoStages(live.filter->pipeline8);
    CreateHalvoFilter(0)->GetDefaultParameters(Current());
    auto photo = preview_test::MakePhotoHost(900, 600);
    // The entry keeps a plain pointer to this local host. The dialog is therefore destroyed and
    // the fixture's host put back at the end, before the photo goes out of scope.
    live.entry.host = photo.get();
    auto dialog = Make<TwoControlDialog>();
    dialog->resize(1100, 720);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->previewView->ZoomFit();
    dialog->UpdateView();
    Preview& preview = *dialog->preview;
    EXPECT_TRUE(ServeUntil(
        [&]
        {
            // Both steps must have been sent and the renderer must have nothing running, polled,
            // pending or outdated. The progress timer is checked too, since its bar would
            // otherwise cover part of the picture.
            return dialog->step1Emitted && dialog->step2Emitted && !preview.renderer.IsBusy() &&
                   !preview.renderer.pollTimer.isActive() && !preview.renderer.lowResPending &&
                   !preview.renderer.fullResTile.resultInvalid && !preview.progressTimer.isActive();
        }));
    // One fixed pixel format, so the colour checks below do not depend on what the platform grabs.
    const QImage picture = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/filter-dialog-") + QGuiApplication::platformName() +
                             QStringLiteral(".png")));

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo"));
    EXPECT_EQ(halvo_test::LayoutFaults(*dialog), QStringList());
    const QWidget* viewport = dialog->previewView->viewport();
    // The picture shows the whole dialog, so the viewport's rectangle has to be moved into the
    // dialog's coordinates.
    const QRect view(viewport->mapTo(dialog.get(), QPoint(0, 0)), viewport->size());
    // The middle half of the view in each direction: a quarter of its size back from the centre,
    // half its size wide and high. The frame around the photo stays out of the count.
    const QRect middle(view.center() - QPoint(view.width() / 4, view.height() / 4), view.size() / 2);
    // A photo has many colours while an empty or failed preview is nearly flat, so the number
    // tells them apart without comparing pixels.
    EXPECT_GT(halvo_test::DistinctColours(picture, middle), 500);
    // The top 8 rows of the view must be gray 191, give or take 2, in more than 99 of 100 pixels.
    EXPECT_GT(halvo_test::ColourShare(picture, QRect(view.topLeft(), QSize(view.width(), 8)),
                                      QColor(191, 191, 191), 2),
              0.99);
    dialog.reset();
    live.entry.host = host.get();
}

// ---- ending the dialog, stored state and starting parameters

namespace
{

constexpr int kUserFlag = FourCharCode("SEus");
constexpr int kCategoryKey = FourCharCode("SEca");
constexpr int kNameKey = FourCharCode("SEna");

// A stored setting of the test filter named name in category, with the amount.
void WriteSetting(const QString& path, const QString& name, const QString& category, int amount)
{
    // The name and category are written both plain and in a map by language. The map gets the
    // current locale as well as en_US; if the two are the same, the equal entries fall together.
    ParameterMap map;
    map.insert(kNameKey, name);
    map.insert(kCategoryKey, category);
    const QVariantMap names{{QStringLiteral("en_US"), name}, {QLocale().name(), name}};
    const QVariantMap categories{{QStringLiteral("en_US"), category}, {QLocale().name(), category}};
    map.insert(FourCharCode("SEls"), names);
    map.insert(FourCharCode("SElc"), categories);
    map.insert(FourCharCode("SEld"), QVariantMap{{QStringLiteral("en_US"), QString()}});
    map.insert(kAmount, amount);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed ASSERT leaves only this helper. The test that called it is marked as failed but
    // carries on.
    ASSERT_TRUE(WriteSettingFile(path, map)) << path.toStdString();
}

QVariant Stored(const char* key)
{
    // Reads through a new QSettings object each time, so the checks see what was stored and not
    // what a dialog still remembers.
    return QSettings().value(QString::fromLatin1(key));
}

QString SelectedName(SettingsTreeWidget* tree)
{
    // An empty name stands for "nothing selected", so callers can compare without checking for
    // null.
    return tree->currentItem() != nullptr ? tree->currentItem()->text(0) : QString();
}

} // namespace

TEST_F(DialogFixture, FirstRunStartsAtTheDefaultPlacementFromTheFilterParameters)
{
    // A value the dialog has no reason to produce by itself, so finding 17 later proves that the
    // start left the map alone.
    Current().insert(kAmount, 17);
    auto dialog = Make();
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->pos(), QPoint(100, 100));
    EXPECT_EQ(dialog->CurrentTabIndex(), 0);
    EXPECT_EQ(dialog->splitModeCombo->currentIndex(), 0);
    EXPECT_EQ(dialog->preview->splitMode, SPLIT_NONE);
    // No last used setting and no factory default: the parameters stay as the filter holds them.
    EXPECT_EQ(Current().value(kAmount).toInt(), 17);
    dialog->neutralSettingsShortcut->activated();
    // Applying a setting takes a turn of the event loop. Without this wait the 17 would be found
    // even if a wrong setting were on its way.
    Serve(30);
    EXPECT_EQ(Current().value(kAmount).toInt(), 17);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo"));
    // Without tabs there is no current tab.
    FilterDialog bare;
    // This dialog was constructed but never initialised, so it has no pages.
    EXPECT_EQ(bare.CurrentTabIndex(), -1);
}

TEST_F(DialogFixture, OkStoresTheStateWithTheLastUsedParameters)
{
    {
        auto dialog = Make<TwoControlDialog>();
        dialog->settingsTabs->setCurrentIndex(1);
        dialog->splitModeCombo->setCurrentIndex(2);
        // Uses a control of the dialog and not the map, so that the modified mark is set as well
        // and has to come back in the next run.
        dialog->first->Edit(37);
        dialog->okButton->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    // Compared byte by byte, so any change in how the list of screens is written shows up here.
    EXPECT_EQ(Stored("FilterDialog/screens").toByteArray().toHex(' '),
              QByteArray("00 00 00 01 00 00 00 00 00 00 00 00 00 00 03 1f 00 00 03 1f"));
    EXPECT_FALSE(Stored("FilterDialog/geometry").toByteArray().isEmpty());
    EXPECT_FALSE(Stored("FilterDialog/SettingsTabSplitter").toByteArray().isEmpty());
    EXPECT_EQ(Stored("FilterDialog/Test/last tab").toInt(), 1);
    EXPECT_EQ(Stored("FilterDialog/Test/split mode").toInt(), 2);
    ParameterMap lastUsed;
    // The test filter's parameters name their setting in no language, which the reader reports.
    ReadSettingString(Stored("FilterDialog/Test/last used").toString(), lastUsed);
    EXPECT_EQ(lastUsed.value(kAmount).toInt(), 37);
    EXPECT_TRUE(lastUsed.value(kModified).toBool());

    // The next run, from the factory defaults, starts where the last one ended.
    Current().clear();
    live.filter->GetDefaultParameters(Current());
    auto dialog = Make<TwoControlDialog>();
    ServeUntil([&] { return Current().value(kAmount).toInt() == 37; });
    EXPECT_EQ(Current().value(kAmount).toInt(), 37);
    EXPECT_EQ(dialog->first->shown.toInt(), 37);
    EXPECT_TRUE(Current().value(kModified).toBool());
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" (modified)")));
    // Modified parameters no longer match a stored setting, so neither tree may show one as
    // selected.
    EXPECT_EQ(dialog->factoryTree->currentItem(), nullptr);
    EXPECT_EQ(dialog->userTree->currentItem(), nullptr);
    // Restoring the last state counts as the starting point, not as an edit, so there is one
    // snapshot and nothing to undo.
    EXPECT_EQ(dialog->undoList.size(), 1);
    EXPECT_EQ(dialog->CurrentTabIndex(), 1);
    EXPECT_EQ(dialog->splitModeCombo->currentIndex(), 2);
    EXPECT_EQ(dialog->preview->splitMode, 2);
}

TEST_F(DialogFixture, EveryOtherEndKeepsLastUsedButStoresThePlacement)
{
    // A marker, not a readable setting. It has to stay exactly as it is, since only OK may replace
    // the last used parameters.
    QSettings().setValue(QStringLiteral("FilterDialog/Test/last used"), QStringLiteral("kept"));
    const std::vector<std::pair<const char*, std::function<void(FilterDialog&)>>> ends = {
        {"cancel", [](FilterDialog& d) { d.findChildren<QPushButton*>().last()->click(); }},
        {"escape", [](FilterDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close", [](FilterDialog& d) { d.close(); }},
    };
    // Each round uses another mode, so a value left from the round before cannot pass as the one
    // just stored.
    int split = 1;
    for (const auto& [name, end] : ends)
    {
        SCOPED_TRACE(name);
        // Removed in each round, so that its presence afterwards proves this way of ending wrote
        // the placement.
        QSettings().remove(QStringLiteral("FilterDialog/screens"));
        auto dialog = Make();
        dialog->show();
        dialog->splitModeCombo->setCurrentIndex(split);
        QSignalSpy aborts(dialog.get(), &FilterDialog::rerunFilterComingSoon);
        end(*dialog);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        // Of the three ways out, only the button announces an abort of the running pass.
        EXPECT_EQ(aborts.count(), std::string(name) == "cancel" ? 1 : 0);
        EXPECT_EQ(Stored("FilterDialog/Test/last used").toString(), QStringLiteral("kept"));
        EXPECT_EQ(Stored("FilterDialog/Test/split mode").toInt(), split);
        EXPECT_TRUE(QSettings().contains(QStringLiteral("FilterDialog/screens")));
        ++split;
    }
}

TEST_F(DialogFixture, StoredPlacementOnlyWhileEveryStoredScreenStillFits)
{
    struct Case
    {
        const char* name;
        QList<QRect> before;
        QList<QRect> now;
        bool restored;
    };
    // The rule under test: each screen stored with the placement must still find one at least as
    // large. 1920 x 1080 fits into 2560 x 1440 but not into 1280 x 1024, and a missing second
    // screen also rules it out.
    const QRect fullHd(0, 0, 1920, 1080);
    const std::vector<Case> cases = {
        {"two screens, now one", {fullHd, QRect(1920, 0, 1920, 1080)}, {fullHd}, false},
        {"larger screen now", {fullHd}, {QRect(0, 0, 2560, 1440)}, true},
        {"smaller screen now", {fullHd}, {QRect(0, 0, 1280, 1024)}, false},
        {"same screen", {fullHd}, {fullHd}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QSettings().remove(QStringLiteral("FilterDialog"));
        // The source is shared by all dialogs and refers to the current case, so it is cleared at
        // the end of the test.
        FilterDialog::SetScreenGeometrySource([&] { return c.before; });
        {
            auto dialog = Make();
            // Differs from the default of 800 x 600, so the size alone tells whether the stored
            // placement was used.
            dialog->setGeometry(QRect(120, 90, 640, 480));
            dialog->reject();
        }
        FilterDialog::SetScreenGeometrySource([&] { return c.now; });
        auto dialog = Make();
        EXPECT_EQ(dialog->size(), c.restored ? QSize(640, 480) : QSize(800, 600));
    }
    FilterDialog::SetScreenGeometrySource({});
}

TEST_F(DialogFixture, HostParametersSelectTheirSettingInItsTree)
{
    const QString user = root.filePath(QStringLiteral("user/Vorlund/Halvo 2/Test"));
    // The file holds 61 while the map below gets 5 under the same name, so the amount shows
    // whether the setting was really applied.
    WriteSetting(user + QStringLiteral("/Portraits__Soft.f1s"), QStringLiteral("Soft"),
                 QStringLiteral("Portraits"), 61);
    // Marks the parameters as coming from the host, so the dialog starts from them and not from
    // the last used ones.
    host->SetHasScriptParameters(true);
    for (const bool modified : {false, true})
    {
        SCOPED_TRACE(modified);
        Current().insert(kUserFlag, true);
        Current().insert(kModified, modified);
        Current().insert(kCategoryKey, QStringLiteral("Portraits"));
        Current().insert(kNameKey, QStringLiteral("Soft"));
        Current().insert(kAmount, 5);
        auto dialog = Make();
        // A modified setting is selected and deselected again; an unmodified one is applied.
        Serve(40);
        ServeUntil([&] { return modified || Current().value(kAmount).toInt() == 61; });
        if (modified)
        {
            EXPECT_EQ(dialog->windowTitle(),
                      QStringLiteral("Vorlund Halvo 2 | Halvo | Portraits | Soft (modified)"));
            EXPECT_EQ(dialog->userTree->currentItem(), nullptr);
            // The host's own amount wins over the file, because the user had changed it after
            // choosing the setting.
            EXPECT_EQ(Current().value(kAmount).toInt(), 5);
        }
        else
        {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo | Portraits | Soft"));
            EXPECT_EQ(SelectedName(dialog->userTree), QStringLiteral("Soft"));
            EXPECT_EQ(Current().value(kAmount).toInt(), 61);
        }
        EXPECT_FALSE(dialog->undoList.isEmpty());
    }
}

TEST_F(DialogFixture, OkAfterAStoredSettingReappliesItNextTime)
{
    // Three different amounts, 44, 12 and the 99 set later, tell which source the parameters came
    // from.
    WriteSetting(FactoryFolder() + QStringLiteral("/Factory Default.f1s"), QStringLiteral("Factory Default"),
                 QString(), 44);
    WriteSetting(FactoryFolder() + QStringLiteral("/Misty__Dawn.f1s"), QStringLiteral("Dawn"),
                 QStringLiteral("Misty"), 12);
    {
        // No last used setting: the factory default is applied.
        auto dialog = Make();
        EXPECT_TRUE(ServeUntil([&] { return Current().value(kAmount).toInt() == 44; }));
        EXPECT_EQ(SelectedName(dialog->factoryTree), QStringLiteral("Factory Default"));
        dialog->factoryTree->RequestSelectSetting(QStringLiteral("Misty"), QStringLiteral("Dawn"), true,
                                                  false);
        EXPECT_TRUE(ServeUntil([&] { return Current().value(kAmount).toInt() == 12; }));
        // Accepts while an unmodified setting is selected, so the next dialog must select that
        // setting again and not just copy its values.
        dialog->OnOk();
    }
    // Overwrites the 12 still in the map, or the next dialog would pass without applying anything.
    Current().insert(kAmount, 99);
    auto dialog = Make();
    EXPECT_TRUE(ServeUntil([&] { return SelectedName(dialog->factoryTree) == QStringLiteral("Dawn"); }));
    EXPECT_EQ(Current().value(kAmount).toInt(), 12);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo | Misty | Dawn"));
    // F5 goes back to the factory default.
    dialog->neutralSettingsShortcut->activated();
    EXPECT_TRUE(ServeUntil([&] { return Current().value(kAmount).toInt() == 44; }));
}

TEST_F(DialogFixture, SaveClearsTheModifiedMarkOnlyWhenADocumentWasWritten)
{
    auto dialog = Make<TwoControlDialog>();
    dialog->first->Edit(23);
    ASSERT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" (modified)")));
    // Cancelled naming dialog, through Ctrl+S.
    settings_test::WhenShown<EditSettingsDlg>([](EditSettingsDlg* d) { d->reject(); });
    dialog->saveShortcut->activated();
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" (modified)")));
    EXPECT_TRUE(Current().value(kModified).toBool());
    // Named and written, through the Save button.
    settings_test::WhenShown<EditSettingsDlg>(
        [](EditSettingsDlg* d)
        {
            d->nameEdit->setText(QStringLiteral("Mine"));
            // No category is chosen, so the title has no category part and the file is plain
            // Mine.f1s, without the "category__" prefix.
            d->noneButton->setChecked(true);
            d->accept();
        });
    dialog->onSaveCurrentSettings();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vorlund Halvo 2 | Halvo | Mine"));
    EXPECT_FALSE(Current().value(kModified).toBool());
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("user/Vorlund/Halvo 2/Test/Mine.f1s"))));
}

TEST_F(DialogFixture, PreferencesClosedWithCancelStillRefreshTheDialog)
{
    host->SetCanOutputOnNewLayer(true);
    auto dialog = Make<TwoControlDialog>();
    ASSERT_TRUE(dialog->newLayerControl->isEnabled());
    // Set by hand to "nothing due", so that finding both flags cleared afterwards can only come
    // from the preferences.
    dialog->step1Emitted = true;
    dialog->step2Emitted = true;
    bool shown = false;
    settings_test::WhenShown<PreferencesDialog>(
        [&](PreferencesDialog* d)
        {
            shown = d->parentWidget() == dialog.get();
            // The host changes its answer while the box is open. The dialog sees that only if it
            // asks again after the box closes, even when it was cancelled.
            host->SetCanOutputOnNewLayer(false);
            d->reject();
        });
    dialog->preferencesAction->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(dialog->newLayerControl->isEnabled());
    EXPECT_FALSE(dialog->step1Emitted);
    EXPECT_FALSE(dialog->step2Emitted);
    // Cleared flags alone draw nothing; the timer has to run for its ticks to send the steps.
    EXPECT_TRUE(dialog->redrawTimer.isActive());
}

namespace
{

// Rejects the next modal dialog of type D and notes that it showed.
template <typename D>
void RejectWhenShown(bool& shown)
{
    // The flag is held by reference and written when the box shows, so it must outlive the wait
    // for that box.
    settings_test::WhenShown<D>(
        [&shown](D* dialog)
        {
            shown = true;
            dialog->reject();
        });
}

} // namespace

// The dialog's keys, pressed on the shown dialog as a person would, each do their job.
TEST_F(DialogFixture, EveryShortcutKeyDoesItsJob)
{
    // The factory default has 44, the last used setting 37, and the cases start from 99. Each
    // amount names its source.
    WriteSetting(FactoryFolder() + QStringLiteral("/Factory Default.f1s"), QStringLiteral("Factory Default"),
                 QString(), 44);
    ParameterMap last = Current();
    last.insert(kAmount, 37);
    QString lastText;
    ASSERT_TRUE(WriteSettingString(lastText, last));
    QSettings().setValue(QStringLiteral("FilterDialog/Test/last used"), lastText);
    QList<QUrl> opened;
    FilterDialog::SetDesktopOpener(
        [&](const QUrl& url)
        {
            opened.append(url);
            return true;
        });
    const QString manual = root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Halvo 2 Manual.pdf"));
    QDir().mkpath(QFileInfo(manual).absolutePath());
    // An empty file is enough: the manual only has to exist for the dialog to pass it to the
    // opener.
    QFile(manual).open(QIODevice::WriteOnly);

    // Larger than the preview, so that fitting it is not showing its actual pixels.
    auto photo = preview_test::MakePhotoHost(900, 600);
    live.entry.host = photo.get();
    auto dialog = Make();
    dialog->resize(900, 640);
    dialog->show();
    PreviewView* view = dialog->previewView;
    view->ZoomFit();
    const double fit = view->Zoom();
    // The zoom cases start from 4.0 or 1.0. Were the fitting zoom one of these, a case could be
    // finished before its key was pressed.
    ASSERT_NE(fit, 4.0);
    ASSERT_NE(fit, 1.0);
    bool shown = false;
    const auto amount = [&] { return Current().value(kAmount).toInt(); };
    // The dialog starts from the last used parameters.
    ASSERT_TRUE(ServeUntil([&] { return amount() == 37; }));

    struct Case
    {
        // Each case has a step that undoes or prepares its effect, a key, and a condition that
        // becomes true once the key has worked.
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> before;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"F5 applies the factory default", Qt::Key_F5, Qt::NoModifier, [&] { Current().insert(kAmount, 99); },
         [&] { return amount() == 44; }},
        {"Ctrl+L applies the last used setting", Qt::Key_L, Qt::ControlModifier,
         [&] { Current().insert(kAmount, 99); }, [&] { return amount() == 37; }},
        {"Ctrl+S asks for the new setting's name", Qt::Key_S, Qt::ControlModifier,
         [&] { RejectWhenShown<EditSettingsDlg>(shown); }, [&] { return shown; }},
        {"Ctrl+K opens the preferences", Qt::Key_K, Qt::ControlModifier,
         [&] { RejectWhenShown<PreferencesDialog>(shown); }, [&] { return shown; }},
        {"F1 opens the manual", Qt::Key_F1, Qt::NoModifier, [&] { opened.clear(); },
         [&] { return opened == QList<QUrl>{QUrl::fromLocalFile(manual)}; }},
        {"Ctrl+0 fits the image", Qt::Key_0, Qt::ControlModifier, [&] { view->setZoomLevel(4.0); },
         [&] { return view->Zoom() == fit; }},
        {"Ctrl+Alt+0 shows the actual pixels", Qt::Key_0, Qt::ControlModifier | Qt::AltModifier,
         [&] { view->setZoomLevel(4.0); }, [&] { return view->Zoom() == 1.0; }},
        {"Ctrl+= zooms in", Qt::Key_Equal, Qt::ControlModifier, [&] { view->setZoomLevel(1.0); },
         [&] { return view->Zoom() > 1.0; }},
        {"Ctrl++ zooms in", Qt::Key_Plus, Qt::ControlModifier, [&] { view->setZoomLevel(1.0); },
         [&] { return view->Zoom() > 1.0; }},
        {"Ctrl+- zooms out", Qt::Key_Minus, Qt::ControlModifier, [&] { view->setZoomLevel(1.0); },
         [&] { return view->Zoom() < 1.0; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Window shortcuts answer only in the active window; a box of the case before may have taken it.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        shown = false;
        c.before();
        // Proves that the condition does not hold yet, so that the key press has to be what
        // fulfils it.
        ASSERT_FALSE(c.done());
        QTest::keyClick(dialog.get(), c.key, c.modifiers);
        EXPECT_TRUE(ServeUntil(c.done));
    }
    // The dialog goes first, while the photo it uses still exists; then the entry gets the
    // fixture's host back. The opener refers to locals of this test and is cleared for the same
    // reason.
    dialog.reset();
    live.entry.host = host.get();
    FilterDialog::SetDesktopOpener({});
}

TEST_F(DialogFixture, HelpOpensPagesAndTheManualOrSaysWhatFailed)
{
    QList<QUrl> opened;
    // Read through the reference at each call, so the test switches between a desktop that opens
    // pages and one that fails.
    bool succeed = false;
    FilterDialog::SetDesktopOpener(
        [&](const QUrl& url)
        {
            opened.append(url);
            return succeed;
        });
    auto dialog = Make();
    const QString manual = root.filePath(QStringLiteral("common/Vorlund/Halvo 2/Halvo 2 Manual.pdf"));
    // The manual is missing: the box names the whole path, and the desktop is not asked.
    dialog->filterHelpAction->trigger();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown.back().title, QStringLiteral("Halvo 2"));
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Unable to open '%1'.").arg(manual));
    EXPECT_EQ(prompt.shown.back().icon, PromptIcon::Warning);
    // Present, and opened.
    QDir().mkpath(QFileInfo(manual).absolutePath());
    QFile file(manual);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    succeed = true;
    dialog->filterHelpAction->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile(manual));
    // Still the one box from before: a successful opening adds no message.
    EXPECT_EQ(prompt.shown.size(), 1u);
    // A page the desktop cannot open.
    succeed = false;
    // Called by name, so the compiler does not check it. After renaming the slot nothing would be
    // opened and the count below would fail.
    QMetaObject::invokeMethod(dialog.get(), "OnHelpMenuProductHomePage");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.back(), QUrl(QStringLiteral("https://www.vorlund.com/halvo2")));
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown.back().text, QStringLiteral("Unable to open 'https://www.vorlund.com/halvo2'."));
    // The about box, modal over the dialog.
    bool about = false;
    settings_test::WhenShown<AboutBox>(
        [&](AboutBox* box)
        {
            // The parent is checked as well, since a box without one would not be tied to the
            // dialog it covers.
            about = box->parentWidget() == dialog.get();
            box->accept();
        });
    QMetaObject::invokeMethod(dialog.get(), "OnHelpMenuAbout");
    EXPECT_TRUE(about);
    // The message page goes through the message widget, which opens it itself and shows no box.
    QSettings().setValue(QStringLiteral("Tovarel/Message Server"),
                         QStringLiteral("https://messages.example"));
    QList<QUrl> messagePages;
    // The message page has a launcher of its own. The counts at the end show that neither the
    // dialog's opener nor a box was used for it.
    TovarelWidget::SetBrowserLauncher(
        [&](const QUrl& url)
        {
            messagePages.append(url);
            return true;
        });
    QMetaObject::invokeMethod(dialog.get(), "OnHelpMenuOpenTovarelMessages");
    TovarelWidget::SetBrowserLauncher({});
    ASSERT_EQ(messagePages.size(), 1);
    EXPECT_EQ(messagePages.back().host(), QStringLiteral("messages.example"));
    EXPECT_TRUE(messagePages.back().path().endsWith(QStringLiteral("/vorlundmessaging/ShowMessages.aspx")))
        << messagePages.back().toString().toStdString();
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(prompt.shown.size(), 2u);
    FilterDialog::SetDesktopOpener({});
}

TEST_F(DialogFixture, ApplyAndNextWalksABatchToItsEnd)
{
    struct Case
    {
        const char* name;
        int images;
        std::vector<int> failing;
        // Image numbers start at 0. With three images and number 1 failing, the first press tries
        // 1, skips it and stops at 2; with two images and number 1 failing, none is left and the
        // dialog ends as accepted.
        int afterFirst; // current image after the first press; -1: the dialog ended
        std::vector<bool> calls;
    };
    const std::vector<Case> cases = {
        {"two images", 2, {}, 1, {true}},
        {"middle image fails", 3, {1}, 2, {true, true}},
        {"last image fails", 2, {1}, -1, {true, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto batch = preview_test::MakePhotoHost(60, 40);
        batch->SetImageCount(c.images);
        for (const int index : c.failing)
        {
            batch->FailLoadOfImage(index);
        }
        live.entry.host = batch.get();
        auto dialog = Make();
        dialog->show();
        Current().insert(kAmount, 8);
        dialog->okButton->click();
        // Each attempt to move on counts, failed ones too, so a skipped image or the end of the
        // batch adds a second call.
        EXPECT_EQ(batch->AdvanceCalls(), c.calls);
        ASSERT_GE(batch->ImageParameters().size(), 1u);
        // The first image keeps the 8 it was applied with, though the map moves on to the next
        // image.
        EXPECT_EQ(batch->ImageParameters()[0].value(kAmount).toInt(), 8);
        if (c.afterFirst < 0)
        {
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_FALSE(dialog->isVisible());
        }
        else
        {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(batch->GetCurrentImageIndex(), c.afterFirst);
            // In the cases that get here the current image is the last one, so the button now
            // offers to finish.
            EXPECT_EQ(dialog->okButton->text(), QStringLiteral("Apply && Done"));
            // The preview still shows the image before, so a new first step must be due.
            EXPECT_FALSE(dialog->step1Emitted);
            Current().insert(kAmount, 9);
            dialog->okButton->click();
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(batch->ImageParameters()[std::size_t(c.afterFirst)].value(kAmount).toInt(), 9);
            ParameterMap lastUsed;
            ReadSettingString(Stored("FilterDialog/Test/last used").toString(), lastUsed);
            // The last used parameters are those of the final image, not the 8 given to the first
            // one.
            EXPECT_EQ(lastUsed.value(kAmount).toInt(), 9);
        }
        // The batch host lives for one round only. The dialog must go before it, and the entry may
        // not keep pointing to it.
        dialog.reset();
        live.entry.host = host.get();
    }
}

TEST_F(DialogFixture, ApplyToRestGivesEveryRemainingImageTheParametersAndEnds)
{
    for (const bool failing : {false, true})
    {
        SCOPED_TRACE(failing);
        auto batch = preview_test::MakePhotoHost(60, 40);
        batch->SetImageCount(5);
        if (failing)
        {
            batch->FailLoadOfImage(2);
        }
        live.entry.host = batch.get();
        auto dialog = Make();
        Current().insert(kAmount, 71);
        QPushButton* rest = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
        {
            // The button is found by its text; the member okButton is the other one, which goes
            // image by image.
            rest = button->text() == QStringLiteral("Apply to Rest") ? button : rest;
        }
        ASSERT_NE(rest, nullptr);
        rest->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // All five entries are expected in both rounds: an image that fails to load neither ends
        // the run nor loses its parameters.
        ASSERT_EQ(batch->ImageParameters().size(), 5u);
        for (const ParameterMap& map : batch->ImageParameters())
        {
            EXPECT_EQ(map.value(kAmount).toInt(), 71);
        }
        // One call per image, each with false, where the step by step button passes true.
        EXPECT_EQ(batch->AdvanceCalls(), std::vector<bool>(5, false));
        dialog.reset();
        live.entry.host = host.get();
    }
}

TEST_F(DialogFixture, RunDialogMapsTheEndAndReleasesTheDialog)
{
    // RunDialog makes the dialog itself, so its type has to be registered first.
    RegisterFilterDialog();
    struct Case
    {
        const char* name;
        std::function<void(FilterDialog*)> end;
        VlResult expected;
    };
    const std::vector<Case> cases = {
        {"ok", [](FilterDialog* d) { d->okButton->click(); }, VlResult::Success},
        {"cancel", [](FilterDialog* d) { d->findChildren<QPushButton*>().last()->click(); },
         VlResult::Cancelled},
        {"escape", [](FilterDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, VlResult::Cancelled},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A QPointer turns null when its object is destroyed, which is how the test sees that
        // RunDialog has released the dialog.
        QPointer<FilterDialog> seen;
        settings_test::WhenShown<FilterDialog>(
            [&](FilterDialog* d)
            {
                seen = d;
                c.end(d);
            });
        // Starts with a value that no case expects, so a result that was never written is noticed.
        VlResult result = VlResult::Failure;
        live.entry.RunDialog(result);
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(seen.isNull());
    }
}

namespace
{

// An item over the preview that is a parameter control, as the regions control is.
class OverlayControl : public InPreviewParameterControl
{
    Q_OBJECT

public:
    // No keys of its own, so it takes no part in the exchange of parameters and only its
    // visibility matters.
    QVector<int> GetKeys() override { return {}; }
    QRectF boundingRect() const override { return QRectF(0, 0, 10, 10); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

public slots:
    void SetValueWithKey(int, QVariant) override {}
};

class InPreviewTestFilter : public TestFilter
{
public:
    // This answer makes the dialog add the adjustment tool button and start with that tool, number
    // 1.
    bool UsesInPreviewTool() override { return true; }
};

} // namespace

TEST_F(DialogFixture, ShellShowsInPreviewControlsOnlyWithTheAdjustmentTool)
{
    auto filter = std::make_shared<InPreviewTestFilter>();
    filter->pipeline8.AddTestStage();
    live.entry.filter = filter;
    {
        // The dialog stays in an inner scope so that it is destroyed before the entry gets its
        // usual filter back.
        auto dialog = Make();
        ASSERT_NE(dialog->inPreviewButton, nullptr);
        EXPECT_EQ(dialog->currentTool, 1);
        auto* first = new OverlayControl;
        auto* second = new OverlayControl;
        dialog->preview->addItem(first);
        dialog->preview->addItem(second);
        struct Step
        {
            CustomButton* button;
            bool visible;
        };
        // The adjustment tool comes up twice, each time after another tool, so the items must come
        // back and not just disappear.
        for (const Step& step : {Step{dialog->handButton, false}, Step{dialog->inPreviewButton, true},
                                 Step{dialog->zoomButton, false}, Step{dialog->inPreviewButton, true}})
        {
            step.button->click();
            // The item's own flag is asked. It does not depend on the window, which this test
            // never shows.
            EXPECT_EQ(first->QGraphicsItem::isVisible(), step.visible);
            EXPECT_EQ(second->QGraphicsItem::isVisible(), step.visible);
        }
    }
    live.entry.filter = live.filter;
}

TEST_F(DialogFixture, ScreenshotOfABatchRun)
{
    // The real stages and their default parameters, so the saved picture shows a true preview.
    live.filter->pipeline8.stages.clear();
    AddHalvoStages(live.filter->pipeline8);
    CreateHalvoFilter(0)->GetDefaultParameters(Current());
    auto photo = preview_test::MakePhotoHost(900, 600);
    photo->SetImageCount(2);
    live.entry.host = photo.get();
    RegisterFilterDialog();
    const QString folder = QStringLiteral(HALVO_DIALOG_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    bool saved = false;
    settings_test::WhenShown<FilterDialog>(
        [&](FilterDialog* d)
        {
            d->resize(1100, 720);
            // The first press applies to image 0 and moves on to image 1; the dialog stays open
            // and has to render again.
            d->okButton->click();
            // A fixed wait for the new image to be drawn, since nothing here checks the content of
            // the picture.
            Serve(1500);
            saved = d->grab().save(folder + QStringLiteral("/filter-dialog-batch-") +
                                   QGuiApplication::platformName() + QStringLiteral(".png"));
            // Image 1 is the last one, so this press ends the dialog and lets RunDialog below
            // return.
            d->okButton->click();
        });
    VlResult result = VlResult::Failure;
    live.entry.RunDialog(result);
    EXPECT_EQ(result, VlResult::Success);
    EXPECT_TRUE(saved);
    // Stays at 1, because the second press had no image left to move on to.
    EXPECT_EQ(photo->GetCurrentImageIndex(), 1);
    live.entry.host = host.get();
}

#include "FilterDialogTest.moc"
