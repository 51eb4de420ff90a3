/*
 * Polls the application from a timer for an open popup or modal window and fails the test once the
 * same one has stayed too long. Each tick compares the window found with the one seen before, and
 * a change restarts the clock. A timer works here because the window's own event loop still serves
 * it.
 */
#include "support/ModalWatch.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace halvo_test
{

namespace
{

// The window's class, title and the texts it shows.
QString Describe(QWidget* window)
{
    QStringList texts;
    if (auto* box = qobject_cast<QMessageBox*>(window))
    {
        texts << box->text() << box->informativeText();
    }
    else
    {
        for (const QLabel* label : window->findChildren<QLabel*>())
        {
            texts << label->text();
        }
    }
    texts.removeAll(QString());
    return QStringLiteral("%1 \"%2\": %3")
        .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle(),
             texts.join(QStringLiteral(" | ")));
}

} // namespace

ModalWatch::ModalWatch(std::chrono::milliseconds limit) : limit(limit)
{
    // A quarter of the limit, kept between 10 ms and 1 s: 300 ms polls every 75 ms, 150 s every
    // second.
    timer.setInterval(std::clamp<int>(int(limit.count() / 4), 10, 1000));
    connect(&timer, &QTimer::timeout, this, &ModalWatch::Check);
    timer.start();
}

void ModalWatch::Check()
{
    QWidget* window = QApplication::activePopupWidget();
    if (window == nullptr)
    {
        window = QApplication::activeModalWidget();
    }
    if (window != waiting)
    {
        waiting = window;
        since.start();
        return;
    }
    // With no window open the first test returns before the clock is read, which may never have
    // been started.
    if (window == nullptr || since.elapsed() < limit.count())
    {
        return;
    }
    const QString description = Describe(window);
    std::fprintf(stderr, "\nA modal window has waited %lld ms for an answer that no test gives; closing it: %s\n",
                 static_cast<long long>(limit.count()), qPrintable(description));
    std::fflush(stderr);
    ADD_FAILURE() << "a modal window waited for an answer that no test gives: " << qPrintable(description);
    // Forgotten before closing, so a window that stays open counts as new at the next tick and
    // gets the full limit again.
    waiting = nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(window))
    {
        dialog->done(QDialog::Rejected);
    }
    else
    {
        window->close();
    }
}

} // namespace halvo_test
