#include "support/WhenShown.h"

#include <QDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

using halvo_test::WhenShown;

// The poller acts once, on the modal window of its type, from inside that window's own loop, and is gone
// then.
TEST(WhenShown, ActsOnceOnTheModalWindowOfItsType)
{
    int boxes = 0;
    const QPointer<QTimer> poller = WhenShown<QMessageBox>(
        [&](QMessageBox* box)
        {
            ++boxes;
            box->reject();
        });
    QDialog plain;
    const QPointer<QTimer> ender = WhenShown<QDialog>([](QDialog* dialog) { dialog->accept(); });
    EXPECT_EQ(plain.exec(), QDialog::Accepted);
    EXPECT_EQ(boxes, 0) << "a plain dialog is not a message box";
    QMessageBox box(QMessageBox::Information, QStringLiteral("Box"), QStringLiteral("Text"));
    box.exec();
    EXPECT_EQ(boxes, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(poller.isNull());
    EXPECT_TRUE(ender.isNull());
}

// A window that never shows leaves no poller behind: the end of every test stops the pollers still waiting.
TEST(WhenShown, StopsWhenAskedAsAtTheEndOfEveryTest)
{
    const QPointer<QTimer> poller = WhenShown<QMessageBox>([](QMessageBox* box) { box->reject(); });
    ASSERT_FALSE(poller.isNull());
    EXPECT_TRUE(poller->isActive());
    halvo_test::StopModalPollers();
    EXPECT_TRUE(poller.isNull());
}
