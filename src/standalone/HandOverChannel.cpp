#include "standalone/HandOverChannel.h"

#include "platform/SingleInstanceLock.h"
#include "platform/SpecialFolders.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The name of the lock and of the socket, both in the runtime folder.
const char kChannelName[] = "rt-4x534";
constexpr qint64 kCountSize = 4;

// Whether the process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
    {
        return false;
    }
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof(credentials) && credentials.uid == ::getuid();
}

// Whether the sender at the other end still waits for its answer: connected, with nothing more on its way,
// neither a byte past its request nor the end of what it writes. Qt learns of a close only when it next
// reads, so the system is asked.
bool SenderStillWaits(const QLocalSocket& socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (socket.state() != QLocalSocket::ConnectedState || descriptor < 0)
    {
        return false;
    }
    pollfd pending{int(descriptor), POLLIN | POLLRDHUP, 0};
    int ready = 0;
    do
    {
        ready = ::poll(&pending, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

// How often the last pick-up serves what the system holds, kMaxSenders connections at a time. Whatever is
// left then is closed unanswered, and its starts open windows of their own.
constexpr int kDrainRounds = 16;

} // namespace

const QByteArray HandOverChannel::kTakenReply = QByteArrayLiteral("taken");

HandOverChannel::HandOverChannel() = default;

HandOverChannel::~HandOverChannel()
{
    Close();
}

QString HandOverChannel::ChannelPath()
{
    const QString folder = SpecialFolders::RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kChannelName);
}

bool HandOverChannel::IsOpen() const
{
    return server != nullptr;
}

bool HandOverChannel::Open()
{
    if (server != nullptr)
    {
        return true;
    }
    if (!SpecialFolders::IsPrivateFolder(SpecialFolders::RuntimeFolder()))
    {
        return false;
    }
    auto held = std::make_unique<SingleInstanceLock>(QLatin1String(kChannelName));
    if (!held->TryLock())
    {
        return false;
    }
    // The lock makes this process the only collector, and the folder is this user's alone: whatever lies at
    // the socket's path was left by a collector that ended without cleaning up.
    const QString path = ChannelPath();
    QLocalServer::removeServer(path);
    auto listening = std::make_unique<QLocalServer>();
    listening->setSocketOptions(QLocalServer::UserAccessOption);
    listening->setMaxPendingConnections(kMaxSenders);
    listening->setListenBacklogSize(kListenBacklog);
    if (!listening->listen(path))
    {
        return false;
    }
    server = listening.release();
    connect(server, &QLocalServer::newConnection, this, &HandOverChannel::SenderConnected);
    lock = std::move(held);
    return true;
}

void HandOverChannel::Close()
{
    if (server == nullptr)
    {
        return;
    }
    // Stop listening first: a sender that connects from now on finds no collector, and one that had only
    // connected is closed unanswered, so it keeps its names.
    server->close();
    for (Sender& sender : senders)
    {
        DropSender(sender);
    }
    senders.clear();
    delete server;
    server = nullptr;
    lock.reset();
}

void HandOverChannel::AcceptWaiting(bool fromSystem)
{
    // Connections beyond kMaxSenders stay queued, unanswered, until there is room: their starts wait.
    while (int(senders.size()) < kMaxSenders)
    {
        QLocalSocket* socket = server->nextPendingConnection();
        if (socket == nullptr)
        {
            if (fromSystem && server->waitForNewConnection(0))
            {
                continue;
            }
            return;
        }
        if (!PeerIsThisUser(*socket))
        {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt buffers no more than a request can hold.
        socket->setReadBufferSize(kCountSize + kRequestLimit + 1);
        Sender sender;
        sender.socket = socket;
        sender.age.start();
        senders.push_back(std::move(sender));
    }
}

void HandOverChannel::DropSender(Sender& sender)
{
    if (sender.socket != nullptr)
    {
        sender.socket->abort();
        sender.socket->deleteLater();
        sender.socket = nullptr;
    }
}

void HandOverChannel::Serve(const Taker& take, bool drain)
{
    if (server == nullptr)
    {
        return;
    }
    // Draining, every round finishes each sender it serves, which makes room for those still queued.
    for (int round = 0; round < (drain ? kDrainRounds : 1); ++round)
    {
        AcceptWaiting(drain);
        if (senders.empty())
        {
            return;
        }
        for (auto it = senders.begin(); it != senders.end();)
        {
            if (Advance(*it, take, drain))
            {
                DropSender(*it);
                it = senders.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
}

bool HandOverChannel::Advance(Sender& sender, const Taker& take, bool drain)
{
    QLocalSocket& socket = *sender.socket;
    if (drain)
    {
        // What the sender wrote may still lie with the system: take it in without waiting.
        while (socket.state() == QLocalSocket::ConnectedState &&
               sender.received.size() + socket.bytesAvailable() <= kCountSize + kRequestLimit &&
               socket.waitForReadyRead(0))
        {
        }
    }
    // Never more than the largest request and one byte, which shows a request longer than it says.
    const qint64 room = kCountSize + kRequestLimit + 1 - sender.received.size();
    sender.received += socket.read(qMin(socket.bytesAvailable(), room));
    if (sender.received.size() >= kCountSize)
    {
        const qint64 size = qFromBigEndian<quint32>(sender.received.constData());
        if (size > kRequestLimit || sender.received.size() > kCountSize + size)
        {
            return true;
        }
        if (sender.received.size() == kCountSize + size && socket.bytesAvailable() == 0)
        {
            // A sender that has left, or ended its writing side, cannot count on an answer and may open a
            // window of its own with these names: take nothing from it. One that still waits learns of the
            // take below, or dies before it can open anything.
            if (!SenderStillWaits(socket))
            {
                return true;
            }
            const std::optional<QStringList> names = DecodeNames(sender.received.mid(kCountSize));
            if (names && take(*names))
            {
                // Five bytes towards a sender that sends nothing more: the system takes them at once. The
                // answer must not be cut short by the close, or the sender would open a window as well.
                socket.write(kTakenReply);
                while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
                {
                    socket.waitForBytesWritten(-1);
                }
                socket.disconnectFromServer();
                socket.deleteLater();
                sender.socket = nullptr;
            }
            return true;
        }
    }
    // Incomplete: keep waiting unless the sender is gone, took too long, or this is the last call.
    return drain || socket.state() != QLocalSocket::ConnectedState || sender.age.hasExpired(kSenderTimeoutMs);
}

QByteArray HandOverChannel::EncodeRequest(const QStringList& names)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << quint32(names.size());
    for (const QString& name : names)
    {
        out << name;
    }
    if (body.size() > kRequestLimit)
    {
        return QByteArray();
    }
    QByteArray request(kCountSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), request.data());
    return request + body;
}

std::optional<QStringList> HandOverChannel::DecodeNames(const QByteArray& body)
{
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_4_6);
    quint32 count = 0;
    in >> count;
    // Every entry takes at least its 4-byte length, so a larger count cannot be true.
    if (in.status() != QDataStream::Ok || count > quint32(body.size() / 4))
    {
        return std::nullopt;
    }
    QStringList names;
    for (quint32 i = 0; i < count; ++i)
    {
        QString name;
        in >> name;
        if (in.status() != QDataStream::Ok || name.isNull())
        {
            return std::nullopt;
        }
        names.append(name);
    }
    if (!in.atEnd())
    {
        return std::nullopt;
    }
    return names;
}

HandOverChannel::Result HandOverChannel::Send(const QStringList& names)
{
    if (!SpecialFolders::IsPrivateFolder(SpecialFolders::RuntimeFolder()))
    {
        return Result::Unavailable;
    }
    const QByteArray request = EncodeRequest(names);
    if (request.isEmpty())
    {
        return Result::Unavailable;
    }
    QLocalSocket socket;
    socket.connectToServer(ChannelPath(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(kConnectTimeoutMs))
    {
        return Result::NoCollector;
    }
    if (!PeerIsThisUser(socket))
    {
        return Result::NotTaken;
    }
    // From here on the collector may take the names at any moment, however late (a loaded machine, a
    // collector not yet serving, or one stopped for a while): this start waits for its word without a
    // deadline, since giving up could leave the names in two windows. The collector ends every connection,
    // answered or not, and the system ends it when the collector dies.
    socket.write(request);
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
    {
        socket.waitForBytesWritten(-1);
    }
    // The answer, then the collector's close; anything else (a short or a longer answer, no answer) is no
    // confirmation. Bytes past the longest answer are read and dropped.
    QByteArray reply;
    for (;;)
    {
        const QByteArray arrived = socket.readAll();
        reply += arrived.left(qMax<qsizetype>(0, kTakenReply.size() + 1 - reply.size()));
        if (socket.state() != QLocalSocket::ConnectedState)
        {
            break;
        }
        socket.waitForReadyRead(-1);
    }
    return reply == kTakenReply ? Result::Taken : Result::NotTaken;
}
