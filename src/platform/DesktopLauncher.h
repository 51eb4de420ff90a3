#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class QUrl;

// Opens an address or a local file in the desktop's program for it, as xdg-open picks that program, and
// tells afterwards whether xdg-open managed. The desktop service of the framework (QDesktopServices) answers
// success as soon as xdg-open has started, so an address that no program takes ("no method available") goes
// unreported there.
//
// xdg-open may keep the program it started in the foreground until that program ends (a browser started
// without a desktop environment), so it is neither waited for nor ever stopped: it runs apart from this
// process, in a session of its own (setsid), and its exit status comes back through a pipe that a socket
// notifier watches. It starts as if from a fresh session: no signal blocked, every signal at its default, no
// descriptor of this process but the standard three (in the plug-in, all of these would be the host editor's).
// The address is one argument of its own, never part of a shell text. GUI thread.
class DesktopLauncher : public QObject
{
    Q_OBJECT

public:
    // Starts opening url. The launcher is a child of parent; it reports once through Finished and then
    // deletes itself. Destroyed before that (with its parent), it reports nothing and xdg-open runs on.
    static DesktopLauncher* Open(const QUrl& url, QObject* parent);

    ~DesktopLauncher() override;

signals:
    // opened: xdg-open ended with status 0. False when it ended with another status, or could not be started
    // (no xdg-open or setsid on the path).
    void Finished(bool opened);

private:
    explicit DesktopLauncher(QObject* parent);
    bool Start(const QString& detacher, const QString& program, const QByteArray& address);
    void ReadStatus();
    void Report(bool opened);

    int readEnd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray status;
    bool reported = false;
};
