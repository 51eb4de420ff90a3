/*
 * Checks LayoutFaults on small windows built by hand, and the two picture measures on a 10 x 10
 * image. The layout tests show a window, wait until it is exposed so that Qt has laid it out, and
 * compare the returned lines with expected wording; one test leaves its window hidden.
 * ScrolledPanel gives two of them the same window and lets them change a widget before Show.
 */
#include "support/WindowChecks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using halvo_test::LayoutFaults;

namespace
{

// A window of 300 x 200 with a column of controls in a scroll area, as the dialogs' control tabs hold them.
struct ScrolledPanel
{
    ScrolledPanel()
    {
        auto* layout = new QVBoxLayout(&window);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        // With this bar off, a control that runs past the viewport sideways counts as cut off;
        // downwards the visible vertical bar excuses it.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        panel = new QWidget;
        auto* column = new QVBoxLayout(panel);
        for (int i = 0; i < 12; ++i)
        {
            column->addWidget(new QSlider(Qt::Horizontal));
        }
        column->addWidget(new QSpinBox);
        area->setWidget(panel);
        layout->addWidget(area);
        layout->addWidget(new QPushButton(QStringLiteral("OK")));
        window.resize(300, 200);
    }

    bool Show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    QWidget window;
    QScrollArea* area;
    QWidget* panel;
};

} // namespace

TEST(LayoutFaults, NoneInAColumnThatScrollsDownwards)
{
    ScrolledPanel panel;
    ASSERT_TRUE(panel.Show());
    ASSERT_TRUE(panel.area->verticalScrollBar()->isVisible());
    EXPECT_EQ(LayoutFaults(panel.window), QStringList());
}

TEST(LayoutFaults, APanelWiderThanItsScrollAreaIsCutOff)
{
    ScrolledPanel panel;
    // A resizable scroll area still respects its panel's minimum width, so the sliders grow far
    // past the 300 wide window.
    panel.panel->setMinimumWidth(600);
    ASSERT_TRUE(panel.Show());
    const QStringList faults = LayoutFaults(panel.window);
    ASSERT_FALSE(faults.isEmpty());
    EXPECT_TRUE(faults.first().startsWith(QStringLiteral("QSlider at "))) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults.first().contains(QStringLiteral("is cut off by QWidget qt_scrollarea_viewport")))
        << faults.join('\n').toStdString();
}

TEST(LayoutFaults, AControlOutsideTheWindowOrNarrowerThanItsText)
{
    QWidget window;
    window.resize(200, 100);
    auto* outside = new QPushButton(QStringLiteral("Far"), &window);
    // Its right edge is at 150 + 80 = 230, beyond the window's width of 200.
    outside->setGeometry(150, 10, 80, 30);
    auto* label = new QLabel(QStringLiteral("A label of a long text"), &window);
    label->setGeometry(10, 50, 30, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList faults = LayoutFaults(window);
    ASSERT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_EQ(faults[0], QStringLiteral("QPushButton \"Far\" at (150, 10, 80 x 30) lies outside the window "
                                        "(0, 0, 200 x 100)"));
    EXPECT_TRUE(
        faults[1].startsWith(QStringLiteral("QLabel \"A label of a long text\" is 30 wide, its text needs ")))
        << faults[1].toStdString();
}

TEST(LayoutFaults, AHiddenWindowIsAFault)
{
    QWidget window;
    EXPECT_EQ(LayoutFaults(window), QStringList({QStringLiteral("the window is not shown")}));
}

TEST(PictureMeasures, ShareOfAColourAndDistinctColours)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    // The painter is a temporary that ends with this statement, so painting is over before the
    // image is read.
    QPainter(&image).fillRect(0, 0, 5, 10, QColor(200, 0, 0));
    // Each channel differs by at most 4, within the default tolerance of 8, and 50 of the 100
    // pixels match.
    EXPECT_DOUBLE_EQ(halvo_test::ColourShare(image, image.rect(), QColor(204, 4, 0)), 0.5);
    // The area reaches past the image; only the 5 x 10 pixels inside both count.
    EXPECT_DOUBLE_EQ(halvo_test::ColourShare(image, QRect(5, 0, 20, 20), QColor(10, 20, 30)), 1.0);
    // Red differs by 20, more than the tolerance.
    EXPECT_DOUBLE_EQ(halvo_test::ColourShare(image, image.rect(), QColor(220, 0, 0)), 0.0);
    EXPECT_EQ(halvo_test::DistinctColours(image, image.rect()), 2);
    EXPECT_EQ(halvo_test::DistinctColours(image, QRect(0, 0, 3, 3)), 1);
}
