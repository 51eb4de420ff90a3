/*
 * Drives BaseImageSelector through a small subclass that supplies ids, names and plain grey
 * pictures, and checks what it shows, reports and stores. Values come in by broadcast, step
 * button, direct call or the list dialog; a change is expected to redraw the thumbnail and to emit
 * the new value followed by an undo step, which ControlSignalLog records in order. The first item
 * taken for an empty broadcast is the silent exception. The subclass counts its pictures, so the
 * tests can tell an immediate redraw from a delayed one.
 */
#include "controls/BaseImageSelector.h"

#include "ControlTestSupport.h"
#include "LiveFilter.h"

#include "image/ColorModel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <new>

using halvo_test::ControlSignalLog;
using halvo_test::String;

namespace
{
constexpr int shapeKey = FourCharCode("HVas");

// Items "a", "b", "c" (or as set), each a 4 x 4 grey picture of its own shade; counts the pictures drawn.
class TestSelector : public BaseImageSelector
{
public:
    explicit TestSelector(const QString& label = QStringLiteral("Shape"), QSize size = QSize(4, 4))
        : BaseImageSelector(shapeKey, label, QStringLiteral("tip"), size, nullptr)
    {
    }

    std::shared_ptr<Image<unsigned char>> GetItemImage(QString id) override
    {
        ++pictures;
        if (outOfMemory)
        {
            throw std::bad_alloc();
        }
        ImageFormat grey;
        grey.colorModel = ColorModel::Gray;
        grey.colorChannels = grey.totalChannels = 1;
        const QSize size = ThumbnailSize();
        std::shared_ptr<Image<unsigned char>> picture(
            new Image<unsigned char>(grey, VlRect(0, 0, size.width(), size.height())),
            DeleteImage<Image<unsigned char>>);
        for (int y = 0; y < size.height(); ++y)
        {
            // The shade is the item's index times 50, so "a" is 0, "b" is 50 and "c" is 100; a
            // pixel of the icon thus tells which item was drawn.
            std::fill_n(picture->PixelAddress(0, y), size.width(), static_cast<unsigned char>(items.indexOf(id) * 50));
        }
        return picture;
    }
    QString GetItemDisplayName(QString id) override { return QStringLiteral("Item ") + id; }
    QStringList GetExtraItems() override { return items; }

    QStringList items = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    int pictures = 0;
    bool outOfMemory = false;
};

class BaseImageSelectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(filter.entry, nullptr);
        halvo_test::PinFusionStyle();
        // No test may start with a stored value, since two of them check whether the selector
        // itself wrote one.
        filter.Parameters().remove(shapeKey);
    }

    LiveFilter filter;
};

// With an empty value the selector takes the first item and writes its id to the parameters. With
// nothing shown before, this is no edit and gives no signal, but when it replaces a shown item it
// is reported as a change with an undo step.
TEST_F(BaseImageSelectorTest, EmptyValueSelectsTheFirstItemSilentlyOnlyWhileNothingIsShown)
{
    TestSelector selector;
    ControlSignalLog log(&selector);
    selector.SetValueWithKey(shapeKey, QString());
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("a"));
    EXPECT_EQ(selector.NameLabel()->text(), QStringLiteral("Item a"));
    EXPECT_EQ(filter.Parameters().value(shapeKey).toString(), QStringLiteral("a"));
    EXPECT_TRUE(log.entries.empty());

    selector.SetValueWithKey(shapeKey, QStringLiteral("c"));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{String(shapeKey, "c"), "undo"}));
    // Without this the "a" stored above could satisfy the later check even if the selector wrote
    // nothing.
    filter.Parameters().remove(shapeKey);
    selector.SetValueWithKey(shapeKey, QString());
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("a"));
    EXPECT_EQ(filter.Parameters().value(shapeKey).toString(), QStringLiteral("a"));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{String(shapeKey, "a"), "undo"}));
}

TEST_F(BaseImageSelectorTest, ChangeReportsAtOnceAndRepeatedSelectionsRedrawOnceLater)
{
    TestSelector selector;
    ControlSignalLog log(&selector);
    selector.SetValueWithKey(shapeKey, QStringLiteral("b"));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{String(shapeKey, "b"), "undo"}));
    EXPECT_EQ(selector.pictures, 1) << "a change redraws at once";
    EXPECT_EQ(selector.ThumbnailButton()->icon().pixmap(4, 4).toImage().pixelColor(1, 1), QColor(50, 50, 50));

    // The spy is connected before the first repeat, so a tick that comes during processEvents() is
    // counted too; the wait below is then skipped, as it would only see a further tick.
    QSignalSpy refreshes(&selector.RefreshTimer(), &QTimer::timeout);
    for (int i = 0; i < 5; ++i)
    {
        selector.SetValueWithKey(shapeKey, QStringLiteral("b"));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(selector.pictures, 1);
    EXPECT_TRUE(selector.RefreshTimer().isActive());
    EXPECT_EQ(selector.RefreshTimer().interval(), 10);
    // The redraw comes with the timer's first tick, which stops it: no later one can follow.
    ASSERT_TRUE(refreshes.count() > 0 || refreshes.wait(10000));
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_FALSE(selector.RefreshTimer().isActive());
    EXPECT_EQ(selector.pictures, 2);
    EXPECT_TRUE(log.entries.empty());

    // A real change cancels a pending redraw.
    selector.SelectImage(QStringLiteral("b"));
    selector.SelectImage(QStringLiteral("c"));
    EXPECT_FALSE(selector.RefreshTimer().isActive());
    // One picture for the first change, one for the five repeats together and one for "c"; the
    // repeat of "b" just before drew nothing.
    EXPECT_EQ(selector.pictures, 3);
}

TEST_F(BaseImageSelectorTest, StepButtonsStopAtBothEnds)
{
    TestSelector selector;
    selector.SetValueWithKey(shapeKey, QStringLiteral("a"));
    EXPECT_FALSE(selector.PreviousButton()->isEnabled());
    EXPECT_TRUE(selector.NextButton()->isEnabled());
    ControlSignalLog log(&selector);
    // Called directly because a disabled button ignores clicks; the step itself has to stop at the
    // first item.
    selector.MoveToPrevious();
    EXPECT_TRUE(log.entries.empty());

    QTest::mouseClick(selector.NextButton(), Qt::LeftButton);
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("b"));
    EXPECT_TRUE(selector.PreviousButton()->isEnabled());
    EXPECT_TRUE(selector.NextButton()->isEnabled());
    selector.MoveToNext();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{String(shapeKey, "b"), "undo", String(shapeKey, "c"), "undo"}));
    EXPECT_TRUE(selector.PreviousButton()->isEnabled());
    EXPECT_FALSE(selector.NextButton()->isEnabled());
    selector.MoveToNext();
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("c"));
    EXPECT_TRUE(log.entries.empty());
    selector.MoveToPrevious();
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("b"));

    TestSelector single;
    single.items = {QStringLiteral("only")};
    single.MoveToNext(); // from nothing: the first item
    EXPECT_EQ(single.CurrentId(), QStringLiteral("only"));
    EXPECT_FALSE(single.PreviousButton()->isEnabled());
    EXPECT_FALSE(single.NextButton()->isEnabled());
}

TEST_F(BaseImageSelectorTest, UnknownIdsAndEmptyListsChangeNothing)
{
    TestSelector selector;
    selector.SetValueWithKey(shapeKey, QStringLiteral("b"));
    ControlSignalLog log(&selector);
    // Ids are compared with case, so "B" is as unknown as "zebra"; the third call has a known id
    // but a key that is not the selector's.
    selector.SetValueWithKey(shapeKey, QStringLiteral("B"));
    selector.SetValueWithKey(shapeKey, QStringLiteral("zebra"));
    selector.SetValueWithKey(shapeKey + 1, QStringLiteral("c"));
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("b"));
    EXPECT_EQ(selector.NameLabel()->text(), QStringLiteral("Item b"));
    EXPECT_TRUE(log.entries.empty());

    TestSelector empty;
    empty.items.clear();
    ControlSignalLog emptyLog(&empty);
    empty.SetValueWithKey(shapeKey, QString());
    empty.MoveToNext();
    empty.MoveToPrevious();
    EXPECT_TRUE(empty.CurrentId().isEmpty());
    // This holds although the first selector took "b" above: a value that names an item is
    // reported by signal and not written to the parameters here.
    EXPECT_FALSE(filter.Parameters().contains(shapeKey));
    EXPECT_TRUE(emptyLog.entries.empty());
    EXPECT_EQ(empty.pictures, 0);
}

// The step to "b" still counts and is reported when its picture fails. "a" was drawn before, so a
// null icon shows that the old thumbnail was taken away and not left beside the new name. The
// exception must stop inside the selector, since Qt does not support exceptions thrown through its
// event delivery.
TEST_F(BaseImageSelectorTest, PictureThatCannotBeHadLeavesTheThumbnailEmptyAndNothingThrown)
{
    TestSelector selector;
    selector.SetValueWithKey(shapeKey, QStringLiteral("a"));
    selector.outOfMemory = true;
    ControlSignalLog log(&selector);
    EXPECT_NO_THROW(QTest::mouseClick(selector.NextButton(), Qt::LeftButton));
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("b"));
    EXPECT_TRUE(selector.ThumbnailButton()->icon().isNull());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{String(shapeKey, "b"), "undo"}));
}

TEST_F(BaseImageSelectorTest, EmptyLabelLeavesOnlyTheNameLabel)
{
    TestSelector labelled(QStringLiteral("Shape"));
    // Braces, because with round ones this line would declare a function.
    TestSelector bare{QString()};
    EXPECT_EQ(labelled.findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(bare.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(bare.ThumbnailButton()->size(), QSize(14, 14));
    EXPECT_EQ(bare.ThumbnailButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bare.PreviousButton()->text(), QStringLiteral("<"));
    EXPECT_EQ(bare.NextButton()->text(), QStringLiteral(">"));
}

TEST_F(BaseImageSelectorTest, ListAppliesEveryItemAtOnceAndEscapeKeepsTheLast)
{
    TestSelector selector(QStringLiteral("Shape"), QSize(60, 60));
    selector.items << QStringLiteral("d") << QStringLiteral("e");
    selector.show();
    selector.SetValueWithKey(shapeKey, QStringLiteral("b"));
    ControlSignalLog log(&selector);

    QString title;
    QSize minimum;
    int count = 0;
    QString current;
    // The click below opens a modal dialog and does not return until it closes, so the dialog is
    // worked from a timer that fires inside its event loop. What it finds is kept in locals and
    // checked after the click.
    QTimer::singleShot(0, [&]() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
        {
            return;
        }
        title = dialog->windowTitle();
        auto* list = dialog->findChild<QListWidget*>();
        if (list == nullptr)
        {
            // Without this the dialog would stay open and the test would hang.
            dialog->reject();
            return;
        }
        minimum = list->minimumSize();
        count = list->count();
        current = list->currentItem() != nullptr ? list->currentItem()->data(Qt::UserRole).toString() : QString();
        list->setFocus();
        // Each step to the right applies the new item at once, "b" to "c" to "d"; Escape then only
        // closes the dialog and brings nothing back.
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(selector.ThumbnailButton(), Qt::LeftButton);

    EXPECT_EQ(title, QStringLiteral("Select Image"));
    EXPECT_EQ(minimum, QSize(280, 368));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(current, QStringLiteral("b")) << "the shown item is current, and filling selected nothing";
    EXPECT_EQ(log.Take(), (std::vector<std::string>{String(shapeKey, "c"), "undo", String(shapeKey, "d"), "undo"}));
    EXPECT_EQ(selector.CurrentId(), QStringLiteral("d"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(BaseImageSelectorTest, PicturesBecomeGreyOrRgbPixmaps)
{
    // The images are three pixels wide, so a row has 3 or 9 bytes of samples while QImage aligns
    // its rows to four. A conversion that ignored this would go wrong from the second row on, and
    // the pixels checked have y = 1.
    ImageFormat grey;
    grey.colorModel = ColorModel::Gray;
    grey.colorChannels = grey.totalChannels = 1;
    Image<unsigned char> one(grey, VlRect(0, 0, 3, 2));
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            *one.PixelAddress(x, y) = static_cast<unsigned char>(x * 100 + y);
        }
    }
    QImage image = BaseImageSelector::PictureToPixmap(one).toImage();
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(201, 201, 201));

    Image<unsigned char> rgb(ImageFormat(), VlRect(0, 0, 3, 2));
    unsigned char* pixel = rgb.PixelAddress(1, 1);
    pixel[0] = 10;
    pixel[1] = 20;
    pixel[2] = 30;
    image = BaseImageSelector::PictureToPixmap(rgb).toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(10, 20, 30));
}

} // namespace
