#pragma once

// Answers a modal window that a test's action opens: the action runs the window's own event loop, and the
// poller acts on the window from inside it.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace halvo_test
{

namespace detail
{

// Ends every poller still waiting when the test that started it ends, so that a window that never showed
// leaves no timer behind to act on a later test's window.
class ModalPollers : public testing::EmptyTestEventListener
{
public:
    static ModalPollers& Instance()
    {
        // GoogleTest owns the listener from here on.
        static ModalPollers* const pollers = []
        {
            auto* listener = new ModalPollers;
            testing::UnitTest::GetInstance()->listeners().Append(listener);
            return listener;
        }();
        return *pollers;
    }

    void Add(QTimer* timer) { pending.emplace_back(timer); }

    void StopAll()
    {
        for (const QPointer<QTimer>& timer : pending)
        {
            delete timer.data();
        }
        pending.clear();
    }

    void OnTestEnd(const testing::TestInfo&) override { StopAll(); }

private:
    ModalPollers() = default;

    std::vector<QPointer<QTimer>> pending;
};

} // namespace detail

// Runs action once on the first modal widget of type W that becomes the active modal widget, polling every
// 5 ms. The poller ends once it acted, or with the test that started it; a test may end it earlier by
// deleting the returned timer.
template <typename W>
QPointer<QTimer> WhenShown(std::function<void(W*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget()))
                         {
                             timer->stop();
                             timer->deleteLater();
                             action(widget);
                         }
                     });
    detail::ModalPollers::Instance().Add(timer);
    timer->start();
    return timer;
}

// Ends every poller that has not acted yet, as the end of a test does.
inline void StopModalPollers()
{
    detail::ModalPollers::Instance().StopAll();
}

} // namespace halvo_test
