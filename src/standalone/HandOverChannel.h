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
// The collecting side runs on the GUI thread and never blocks for a sender; the sending side blocks, for
// at most kReplyTimeoutMs, before its window exists.
class HandOverChannel : public QObject
{
    Q_OBJECT

public:
    // The largest request (as the hand-over's shared segment used to be: 1 MiB).
    static constexpr qint64 kRequestLimit = qint64(1) << 20;
    // How long a sender waits for the collector to connect, read and answer.
    static constexpr int kReplyTimeoutMs = 5000;
    // How long the collector keeps a sender's connection that has not completed its request.
    static constexpr qint64 kSenderTimeoutMs = 5000;
    // Open connections the collector serves at a time; further ones are closed at once.
    static constexpr int kMaxSenders = 16;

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

    // Serves what has arrived: accepts connections, reads what they sent, hands each complete request to
    // take and answers its sender. With drain set (the last call before Close) it first takes in whatever
    // the system holds for the channel now, and closes every connection whose request is still incomplete.
    void Serve(const Taker& take, bool drain);

    // Open connections whose requests are not complete yet.
    int PendingSenders() const { return int(senders.size()); }

    enum class Result
    {
        Taken,       // the collector confirmed it took the names
        NoCollector, // nobody listens on the channel (none collects, or the collector just gave up)
        NotTaken,    // a collector was reached but did not confirm
        Unavailable, // no private runtime folder, or a request over kRequestLimit: no hand-over is possible
    };

    // Sends names to the collecting instance and waits for its answer; blocks for at most timeoutMs.
    static Result Send(const QStringList& names, int timeoutMs = kReplyTimeoutMs);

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

    void AcceptWaiting();
    // Reads and, when the request is complete, answers; true when the sender is done with.
    bool Advance(Sender& sender, const Taker& take, bool drain);
    void DropSender(Sender& sender);

    std::unique_ptr<SingleInstanceLock> lock;
    QLocalServer* server = nullptr;
    std::vector<Sender> senders;
};
