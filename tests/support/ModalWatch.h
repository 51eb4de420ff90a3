#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace halvo_test
{

// Fails the running test when a modal window (or a popup menu) has waited longer than limit for an answer that
// no test gives, and closes it: the window's own event loop would otherwise hold the test until ctest's time-out
// with nothing in the output to say which window it was. The failure names the window's class, title and texts.
// GUI thread; TestMain keeps one for every test program, with HALVO_TEST_MODAL_LIMIT seconds (150 unless set,
// 0 turns it off) — beyond the 90 s after which it writes every thread's stack, well within ctest's 300 s.
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::chrono::milliseconds limit);

private:
    void Check();

    const std::chrono::milliseconds limit;
    QTimer timer;
    QPointer<QWidget> waiting;
    QElapsedTimer since;
};

} // namespace halvo_test
