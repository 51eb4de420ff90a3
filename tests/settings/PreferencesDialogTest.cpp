/*
 * Drives the preferences dialog against the settings store and checks both directions: stored
 * values into controls on construction, and controls into keys on OK. Constructing, resetting or
 * cancelling must leave the store alone. The remaining tests follow the matte style list, which
 * switches page, group box and enabled state, and compare single pixels of the icons drawn for its
 * entries. Stored values have to be set before the dialog is built, and the tests count on a store
 * that starts empty.
 */
#include "settings/PreferencesDialog.h"
#include "settings/SettingsTestSupport.h"
#include "support/QtPrinters.h"

#include "controls/ColorControl.h"
#include "controls/IntSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>

#include <memory>

using namespace settings_test;

namespace
{

// Asks for the icon at 16 x 16, the list's icon size, so x and y address the drawn pixels without
// scaling.
QRgb IconPixel(const QComboBox& list, int entry, int x, int y)
{
    return list.itemIcon(entry).pixmap(16, 16).toImage().pixel(x, y);
}

// Needs the exact button text. A miss is recorded as a test failure and gives null, which the
// caller passes on unchecked.
QPushButton* Button(const QWidget& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
    {
        if (button->text() == text)
        {
            return button;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QString ColorText(const ColorControl* control)
{
    return control->GetColor().ToString();
}

class Preferences : public LiveFilterFixture
{
protected:
    void TearDown() override
    {
        // The hook is static and would outlive the test, so it is cleared before the base class
        // tears down.
        PreferencesDialog::SetReportHook({});
        LiveFilterFixture::TearDown();
    }

    // Every key the dialog keeps, as stored now.
    QMap<QString, QVariant> StoredKeys()
    {
        QSettings store;
        QMap<QString, QVariant> keys;
        for (const QString& key : store.allKeys())
        {
            keys.insert(key, store.value(key));
        }
        return keys;
    }
};

} // namespace

TEST_F(Preferences, EmptyStoreShowsTheDefaults)
{
    PreferencesDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.speedSlider->value(), 50);
    EXPECT_EQ(dialog.speedSlider->minimum(), 0);
    EXPECT_EQ(dialog.speedSlider->maximum(), 100);
    EXPECT_EQ(dialog.speedSlider->tickInterval(), 25);
    EXPECT_TRUE(dialog.progressivePreviewCheck->isChecked());
    EXPECT_FALSE(dialog.disableNewLayerCheck->isChecked());
    EXPECT_EQ(dialog.frequencyList->currentText(), "Weekly");
    EXPECT_FALSE(dialog.promptBeforeConnectingCheck->isChecked());
    EXPECT_EQ(dialog.styleList->currentText(), "None");
    // The dialog is never shown here, so isVisible() would be false for each child; isHidden()
    // reports what was set on the box itself.
    EXPECT_FALSE(dialog.checkerboardBox->isHidden());
    EXPECT_TRUE(dialog.checkerboardBox->isEnabled());
    EXPECT_TRUE(dialog.matteBox->isHidden());
    EXPECT_EQ(ColorText(dialog.colorControl1), "RGB: 204 204 204 ");
    EXPECT_EQ(ColorText(dialog.colorControl2), "RGB: 255 255 255 ");
    EXPECT_EQ(ColorText(dialog.matteColorControl), "RGB: 0 255 255 ");
    EXPECT_EQ(dialog.checkerboardSizeBox->value(), 8);
    EXPECT_EQ(dialog.checkerboardSizeBox->minimum(), 2);
    EXPECT_EQ(dialog.checkerboardSizeBox->maximum(), 30);
    EXPECT_EQ(dialog.importStatusLabel->text(), "Please press the button to import \nHalvo user settings.");

    QStringList frequencies;
    QStringList styles;
    for (int i = 0; i < 5; ++i)
    {
        frequencies.append(dialog.frequencyList->itemText(i));
        styles.append(dialog.styleList->itemText(i));
    }
    EXPECT_EQ(frequencies, QStringList({"Daily", "Weekly", "Monthly", "Every 6 months", "Never"}));
    EXPECT_EQ(styles, QStringList({"None", "Black Matte", "Gray Matte", "White Matte", "Custom Matte"}));
    // The defaults live in the dialog only. Writing them back on construction would make an
    // untouched store look configured.
    EXPECT_TRUE(StoredKeys().isEmpty()) << "reading writes nothing";
}

TEST_F(Preferences, StoredValuesAreShownAndAnOutOfRangeSizeIsClamped)
{
    {
        // Leaving this block destroys the store object, which writes pending changes out before
        // the dialog reads them.
        QSettings store;
        store.setValue("Favor Speed Factor", 80);
        store.setValue("Disable Output On New Layer", true);
        store.setValue("Tovarel/Message Check Frequency", 4);
        store.setValue("Tovarel/Prompt Before Connecting", true);
        store.setValue("FilterDialog/Halvo/Use Progressive Preview", false);
        store.setValue("FilterDialog/Halvo/User Settings Imported", true);
        store.setValue("FilterDialog/Preview Matte", 4);
        store.setValue("FilterDialog/Preview Checkerboard Color 1", "RGB: 1 2 3 ");
        store.setValue("FilterDialog/Preview Checkerboard Color 2", "RGB: 4 5 6 ");
        store.setValue("FilterDialog/Custom Matte Color", "RGB: 7 8 9 ");
        // One above the spin box maximum of 30, so the dialog shows 30, and OK then stores the
        // limited value in place of 31.
        store.setValue("FilterDialog/Preview Checkerboard Size", 31);
    }
    PreferencesDialog dialog(nullptr);
    EXPECT_EQ(dialog.speedSlider->value(), 80);
    EXPECT_TRUE(dialog.disableNewLayerCheck->isChecked());
    EXPECT_EQ(dialog.frequencyList->currentIndex(), 4);
    EXPECT_TRUE(dialog.promptBeforeConnectingCheck->isChecked());
    EXPECT_FALSE(dialog.progressivePreviewCheck->isChecked());
    EXPECT_EQ(dialog.styleList->currentIndex(), 4);
    EXPECT_TRUE(dialog.checkerboardBox->isHidden());
    EXPECT_FALSE(dialog.matteBox->isHidden());
    EXPECT_EQ(ColorText(dialog.colorControl1), "RGB: 1 2 3 ");
    EXPECT_EQ(ColorText(dialog.colorControl2), "RGB: 4 5 6 ");
    EXPECT_EQ(ColorText(dialog.matteColorControl), "RGB: 7 8 9 ");
    EXPECT_EQ(dialog.checkerboardSizeBox->value(), 30);
    EXPECT_EQ(dialog.importStatusLabel->text(),
              "Halvo user settings have already been imported.\nPress this button if you want to do it again.");

    dialog.OnOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(QSettings().value("FilterDialog/Preview Checkerboard Size").toInt(), 30);
}

TEST_F(Preferences, OkWritesEveryKey)
{
    PreferencesDialog dialog(nullptr);
    dialog.speedSlider->setValue(10);
    dialog.frequencyList->setCurrentIndex(0);
    dialog.styleList->setCurrentIndex(2);
    // Goes through the real button, so its connection is covered as well as the writing.
    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The key that marks the user settings as imported is absent: OK does not write it, although
    // the dialog reads it.
    const QMap<QString, QVariant> expected = {
        {"Favor Speed Factor", 10},
        {"Disable Output On New Layer", false},
        {"Tovarel/Message Check Frequency", 0},
        {"Tovarel/Prompt Before Connecting", false},
        {"FilterDialog/Halvo/Use Progressive Preview", true},
        {"FilterDialog/Custom Matte Color", "RGB: 0 255 255 "},
        {"FilterDialog/Preview Checkerboard Color 1", "RGB: 204 204 204 "},
        {"FilterDialog/Preview Checkerboard Color 2", "RGB: 255 255 255 "},
        {"FilterDialog/Preview Matte", 2},
        {"FilterDialog/Preview Checkerboard Size", 8},
    };
    const QMap<QString, QVariant> stored = StoredKeys();
    // Both maps keep their keys sorted, so this compares the sets and catches an extra key as well
    // as a lost one.
    EXPECT_EQ(stored.keys(), expected.keys());
    for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry)
    {
        SCOPED_TRACE(entry.key().toStdString());
        // Compared as text because a settings backend may hand numbers and booleans back as
        // strings.
        EXPECT_EQ(stored.value(entry.key()).toString(), entry.value().toString());
    }
}

TEST_F(Preferences, ResetThenCancelWritesNothing)
{
    QSettings().setValue("FilterDialog/Preview Checkerboard Color 1", "RGB: 1 2 3 ");
    QSettings().setValue("FilterDialog/Preview Checkerboard Size", 20);
    const QMap<QString, QVariant> before = StoredKeys();

    PreferencesDialog dialog(nullptr);
    // Reset touches the controls only: the size goes from the stored 20 to 8 on screen, while the
    // store keeps 20.
    dialog.ResetCheckerboardToDefaults();
    EXPECT_EQ(ColorText(dialog.colorControl1), "RGB: 204 204 204 ");
    EXPECT_EQ(dialog.checkerboardSizeBox->value(), 8);
    dialog.reject();
    EXPECT_EQ(StoredKeys(), before);

    PreferencesDialog escaped(nullptr);
    escaped.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&escaped));
    escaped.ResetCheckerboardToDefaults();
    // Escape must take the same path as reject(): the result is Rejected and the reset values are
    // dropped.
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
    EXPECT_EQ(StoredKeys(), before);
}

TEST_F(Preferences, StyleChoosesThePageAndTheBox)
{
    PreferencesDialog dialog(nullptr);
    auto* pages = dialog.findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    struct Case
    {
        int style;
        bool checkerboard;
        bool matte;
    };
    // Style 0 comes last because the dialog opens with it; selecting it first would change nothing
    // and emit no signal. Coming from 4, it also has to bring the checkerboard box back and hide
    // the matte box.
    const Case cases[] = {{1, false, false}, {2, false, false}, {3, false, false},
                          {4, false, true},  {0, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        dialog.styleList->setCurrentIndex(c.style);
        EXPECT_EQ(pages->currentIndex(), c.style);
        EXPECT_EQ(!dialog.checkerboardBox->isHidden(), c.checkerboard);
        EXPECT_EQ(dialog.checkerboardBox->isEnabled(), c.checkerboard);
        EXPECT_EQ(!dialog.matteBox->isHidden(), c.matte);
        EXPECT_EQ(dialog.matteBox->isEnabled(), c.matte);
    }
}

TEST_F(Preferences, StyleIconsAreDrawnPixelForPixel)
{
    // The icons are first drawn during construction, so the colours have to be in the store by
    // then.
    QSettings().setValue("FilterDialog/Preview Checkerboard Color 1", "RGB: 10 20 30 ");
    QSettings().setValue("FilterDialog/Preview Checkerboard Color 2", "RGB: 40 50 60 ");
    QSettings().setValue("FilterDialog/Custom Matte Color", "RGB: 70 80 90 ");
    PreferencesDialog dialog(nullptr);
    const QComboBox& list = *dialog.styleList;
    EXPECT_EQ(list.iconSize(), QSize(16, 16));
    struct Case
    {
        int entry;
        int x;
        int y;
        QRgb expected;
    };
    // The outermost pixels are black and the ring inside them white. In the checkerboard, (2, 2)
    // and (13, 13) take colour 2, while (10, 3) and (7, 8) take colour 1. Entry 2 expects 160,
    // 160, 164, which is Qt's own gray and not a neutral one.
    const Case cases[] = {
        {0, 2, 2, qRgb(40, 50, 60)},  {0, 10, 3, qRgb(10, 20, 30)}, {0, 13, 13, qRgb(40, 50, 60)},
        {0, 7, 8, qRgb(10, 20, 30)},  {0, 0, 0, qRgb(0, 0, 0)},     {0, 1, 1, qRgb(255, 255, 255)},
        {1, 5, 5, qRgb(0, 0, 0)},     {1, 14, 14, qRgb(255, 255, 255)}, {2, 5, 5, qRgb(160, 160, 164)},
        {3, 5, 5, qRgb(255, 255, 255)}, {4, 5, 5, qRgb(70, 80, 90)},  {4, 15, 15, qRgb(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.entry) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(IconPixel(list, c.entry, c.x, c.y), c.expected);
    }
}

TEST_F(Preferences, PickedColourRedrawsTheIcons)
{
    PreferencesDialog dialog(nullptr);
    // The controls' own menu entries report a choice as the user's.
    QMetaObject::invokeMethod(dialog.matteColorControl, "BlackSelected");
    // The icon has to change at once, without OK: entry 4 held the default matte colour 0, 255,
    // 255 until now.
    EXPECT_EQ(IconPixel(*dialog.styleList, 4, 5, 5), qRgb(0, 0, 0));
    QMetaObject::invokeMethod(dialog.colorControl1, "BlackSelected");
    EXPECT_EQ(IconPixel(*dialog.styleList, 0, 10, 3), qRgb(0, 0, 0));
    // Only colour 1 was picked, so the squares of colour 2 keep their default white.
    EXPECT_EQ(IconPixel(*dialog.styleList, 0, 2, 2), qRgb(255, 255, 255));
}
