/*
 * Checks the about dialog's fixed texts, its labels, where its credits come from and how a click
 * closes it. The fixture points the AppData search path at an empty temporary folder, so the
 * built-in credits appear until a test writes a credits file there. Each dialog is built after
 * that setup and read through its child labels, whose order the tests rely on.
 */
#include "settings/AboutBox.h"
#include "settings/AboutBoxLabel.h"
#include "support/QtPrinters.h"

#include "image/app/BaseGraphicsApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Search paths belong to the whole process, so the old ones are kept here and put back after each
// test.
class AboutBoxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BaseGraphicsApplication::RegisterProductResources();
        oldAppData = QDir::searchPaths("AppData");
        QDir::setSearchPaths("AppData", {folder.path()});
    }
    void TearDown() override { QDir::setSearchPaths("AppData", oldAppData); }

    QStringList LabelTexts(const AboutBox& box)
    {
        QStringList texts;
        for (const AboutBoxLabel* label : box.findChildren<AboutBoxLabel*>())
        {
            texts.append(label->text());
        }
        return texts;
    }

    QTemporaryDir folder;
    QStringList oldAppData;
};

} // namespace

TEST_F(AboutBoxTest, VersionLine)
{
    // An empty version is shown as question marks, not as a gap.
    EXPECT_EQ(AboutBox::ProductVersionLine(""), "Product Version: <b>?.?.? x64 Release</b>");
    EXPECT_EQ(AboutBox::ProductVersionLine("2.0.0"), "Product Version: <b>2.0.0 x64 Release</b>");
}

TEST_F(AboutBoxTest, ShowsLogosVersionsCreditsAndCopyright)
{
    AboutBox box(nullptr);
    EXPECT_EQ(box.objectName(), "AboutBox");
    EXPECT_EQ(box.styleSheet(), "QLabel { padding: 0 0 0 0; }");
    EXPECT_FALSE(box.windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(box.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(box.isSizeGripEnabled());

    const QList<AboutBoxLabel*> labels = box.findChildren<AboutBoxLabel*>();
    // An assertion, because the lines below index labels 0 to 5 and would run past a shorter list.
    ASSERT_EQ(labels.size(), 6);
    EXPECT_FALSE(labels[0]->pixmap().isNull()) << "product logo";
    EXPECT_TRUE(labels[1]->text().startsWith("Product Version: <b>"));
    EXPECT_TRUE(labels[1]->text().endsWith(" x64 Release</b>"));
    EXPECT_EQ(labels[2]->text(), "Qt Version: <b>" + QString(qVersion()) + "</b>");
    EXPECT_TRUE(labels[3]->text().contains("Vorlund")) << "the built-in credits";
    EXPECT_FALSE(labels[4]->pixmap().isNull()) << "maker's logo";
    EXPECT_EQ(labels[5]->text(), BaseGraphicsApplication::CopyrightText());
    EXPECT_TRUE(labels[5]->wordWrap());
    EXPECT_EQ(labels[5]->margin(), 20);
}

TEST_F(AboutBoxTest, InstalledCreditsReplaceTheBuiltInOnes)
{
    // Opening a file for writing does not create its folder, so this has to come first.
    QDir().mkpath(folder.filePath("AboutBox"));
    QFile credits(folder.filePath("AboutBox/Credits.txt"));
    ASSERT_TRUE(credits.open(QIODevice::WriteOnly));
    // The zero byte ends the credits: the text behind it must not show. The accented letter checks
    // that the bytes are read as UTF-8.
    credits.write(QByteArray("Thanks to Zoë\n") + '\0' + "hidden");
    // Closing flushes the buffer; before that CreditsText() might read an empty file.
    credits.close();
    EXPECT_EQ(AboutBox::CreditsText(), "Thanks to Zoë\n");
    AboutBox box(nullptr);
    EXPECT_TRUE(LabelTexts(box).contains("Thanks to Zoë\n"));
}

TEST_F(AboutBoxTest, ClicksCloseTheBox)
{
    struct Case
    {
        const char* label;
        bool onLabel;
        Qt::MouseButton button;
        bool releaseElsewhere;
        bool accepted;
    };
    const Case cases[] = {
        {"left click on a label", true, Qt::LeftButton, false, true},
        {"left press on a label, release elsewhere", true, Qt::LeftButton, true, true},
        {"left click on the free area", false, Qt::LeftButton, false, true},
        {"right click on a label", true, Qt::RightButton, false, false},
        {"right click on the free area", false, Qt::RightButton, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        AboutBox box(nullptr);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QWidget* target = &box;
        QPoint at(2, 2); // the layout's margin: no label there
        if (c.onLabel)
        {
            target = box.findChildren<AboutBoxLabel*>().at(1);
            at = target->rect().center();
        }
        else
        {
            // childAt() returns null where no child widget lies, so this fails if a layout change
            // puts a label under the point.
            ASSERT_EQ(box.childAt(at), nullptr) << "the free area must be free";
        }
        QTest::mousePress(target, c.button, Qt::NoModifier, at);
        // The release at (-50, -50) lies outside the label and still closes the box: the release
        // position does not matter, only the button.
        QTest::mouseRelease(target, c.button, Qt::NoModifier, c.releaseElsewhere ? QPoint(-50, -50) : at);
        EXPECT_EQ(box.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(box.isVisible(), !c.accepted);
    }
}
