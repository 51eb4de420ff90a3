#include "support/ModalWatch.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

// A box that a test opens but never answers ends the test with a failure naming the box, instead of holding it
// until ctest's time-out; the box is closed and the test goes on.
TEST(ModalWatch, AnUnansweredModalBoxFailsTheTestWithItsTextAndIsClosed)
{
    const halvo_test::ModalWatch watch(300ms);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Halvo 2"), QStringLiteral("Nobody answers this."),
                    QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Continue?"));
    int answer = -2;
    EXPECT_NONFATAL_FAILURE(answer = box.exec(), "QMessageBox \"Halvo 2\": Nobody answers this. | Continue?");
    EXPECT_EQ(answer, QDialog::Rejected);
    EXPECT_FALSE(box.isVisible());
}

// A box that the test answers in time is none of the watch's business.
TEST(ModalWatch, AnAnsweredBoxPassesUntouched)
{
    const halvo_test::ModalWatch watch(2s);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Halvo 2"), QStringLiteral("Answered."),
                    QMessageBox::Yes | QMessageBox::No);
    QTimer::singleShot(50, &box, [&box] { box.button(QMessageBox::Yes)->click(); });
    EXPECT_EQ(box.exec(), QMessageBox::Yes);
}
