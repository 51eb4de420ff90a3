#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;
class SingleInstanceLock;

// How later starts of the standalone program hand their files to the instance that still collects them.
//
// Who collects is decided by a lock in the user's runtime folder (SingleInstanceLock "rt-4x534"); the
// names travel over a local socket next to it ("rt-4x534"). Nothing another user could have made is
// trusted: the folder must be this user's own and closed to writes by others, the socket is open to its
// owner only, and both ends check that the process at the other end runs as this user.
//
// A request is a 32-bit big-endian byte count of at most kRequestLimit, then that many bytes: the names as
// QDataStream writes a list of texts (a 32-bit count, then each text). The collector answers kTakenReply
// and closes when it took the names, and closes without an answer otherwise; a sender counts its names as
// handed over only on that answer, so a collector that refuses, breaks off or gives up at the start of its
// run leaves the sender to open a window of its own: names are never lost on the way.
//
// "Taken" and "a window of its own" exclude each other however long either side stalls. A connected sender
// waits for the collector's word without a deadline: it never opens its own window while the collector may
// still take its names. The collector takes a request only while its sender is still connected and waiting,
// so a sender that left (or ended its writing side) may keep its names: nothing of it is taken.
//
// The collecting side runs on the GUI thread and never blocks for a sender; the sending side blocks before
// its window exists, until the collector answers or closes.
class HandOverChannel : public QObject
{
    Q_OBJECT

public:
    // The largest request (as the hand-over's shared segment used to be: 1 MiB).
    static constexpr qint64 kRequestLimit = qint64(1) << 20;
    // How long a sender tries to connect while the system's queue for the channel is full. A connection is
    // made at once or not at all, and none made means nothing sent, so giving up here is safe.
    static constexpr int kConnectTimeoutMs = 2000;
    // How long the collector keeps a sender's connection that has not completed its request.
    static constexpr qint64 kSenderTimeoutMs = 5000;
    // Open connections the collector serves at a time; further ones wait their turn in the system's queue
    // (kListenBacklog deep), so that a file manager opening many files at once still gives one window.
    static constexpr int kMaxSenders = 16;
    static constexpr int kListenBacklog = 128;

    HandOverChannel();
    ~HandOverChannel() override;

    HandOverChannel(const HandOverChannel&) = delete;
    HandOverChannel& operator=(const HandOverChannel&) = delete;

    // Starts collecting: takes the lock and listens. False when another process collects, the runtime folder
    // is not private, or the socket cannot be made; then nothing is held.
    bool Open();
    // Stops collecting: closes the socket and every open connection unanswered, and releases the lock.
    void Close();
    bool IsOpen() const;

    // Decides whether the names of one complete request are taken (then they belong to the caller).
    using Taker = std::function<bool(const QStringList& names)>;

    // Serves what has arrived: accepts connections, reads what they sent, hands each complete request of a
    // sender still waiting for its answer to take, and answers that sender. With drain set (the last call
    // before Close) it serves every connection the system holds for the channel now, taking in what each
    // sent without waiting, and closes every connection whose request is still incomplete.
    void Serve(const Taker& take, bool drain);

    // Open connections whose requests are not complete yet.
    int PendingSenders() const { return int(senders.size()); }

    enum class Result
    {
        Taken,       // the collector confirmed it took the names
        NoCollector, // nobody listens on the channel (none collects, or the collector just gave up)
        NotTaken,    // a collector was reached and closed the connection without confirming
        Unavailable, // no private runtime folder, or a request over kRequestLimit: no hand-over is possible
    };

    // Sends names to the collecting instance and waits for its answer: once connected, until the collector
    // has answered and closed, or closed without an answer, however long that takes. Every result but Taken
    // means the collector has not taken the names and never will.
    static Result Send(const QStringList& names);

    // The socket's path in the runtime folder; empty without one.
    static QString ChannelPath();
    // The request for names: empty when it would exceed kRequestLimit.
    static QByteArray EncodeRequest(const QStringList& names);
    // The names of a request's body (without the byte count); nothing unless the body holds exactly one
    // well-formed list of texts, none of them null.
    static std::optional<QStringList> DecodeNames(const QByteArray& body);

    static const QByteArray kTakenReply;

signals:
    // A sender connected (tests watch this to race a run against a hand-over).
    void SenderConnected();

private:
    struct Sender
    {
        QLocalSocket* socket = nullptr;
        QByteArray received;
        QElapsedTimer age;
    };

    // Accepts connections while fewer than kMaxSenders are open; with fromSystem, also those the system has
    // queued that the event loop has not seen yet.
    void AcceptWaiting(bool fromSystem);
    // Reads and, when the request is complete, answers; true when the sender is done with.
    bool Advance(Sender& sender, const Taker& take, bool drain);
    void DropSender(Sender& sender);

    std::unique_ptr<SingleInstanceLock> lock;
    QLocalServer* server = nullptr;
    std::vector<Sender> senders;
};
