#include "standalone/HandOverChannel.h"

#include "platform/SingleInstanceLock.h"
#include "platform/SpecialFolders.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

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

int Remaining(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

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

void HandOverChannel::AcceptWaiting()
{
    while (QLocalSocket* socket = server->nextPendingConnection())
    {
        if (int(senders.size()) >= kMaxSenders || !PeerIsThisUser(*socket))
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
    AcceptWaiting();
    if (drain)
    {
        // Connections the system has queued but the event loop has not accepted yet.
        for (int i = 0; i < kMaxSenders; ++i)
        {
            bool timedOut = false;
            if (!server->waitForNewConnection(0, &timedOut))
            {
                break;
            }
            AcceptWaiting();
        }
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
            const std::optional<QStringList> names = DecodeNames(sender.received.mid(kCountSize));
            if (names && take(*names))
            {
                socket.write(kTakenReply);
                socket.flush();
                if (socket.bytesToWrite() > 0)
                {
                    socket.waitForBytesWritten(100);
                }
                socket.disconnectFromServer();
                // Answered: let the close finish on its own rather than cutting it short.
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

HandOverChannel::Result HandOverChannel::Send(const QStringList& names, int timeoutMs)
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
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(ChannelPath(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(Remaining(deadline)))
    {
        return Result::NoCollector;
    }
    if (!PeerIsThisUser(socket))
    {
        return Result::NotTaken;
    }
    socket.write(request);
    while (socket.bytesToWrite() > 0)
    {
        if (!socket.waitForBytesWritten(Remaining(deadline)))
        {
            return Result::NotTaken;
        }
    }
    // The answer, then the collector's close; anything else (silence, a short or a longer answer) is no
    // confirmation.
    QByteArray reply;
    while (reply.size() <= kTakenReply.size())
    {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(Remaining(deadline)))
        {
            break;
        }
        reply += socket.read(kTakenReply.size() + 1 - reply.size());
    }
    const bool closed = socket.state() != QLocalSocket::ConnectedState;
    return reply == kTakenReply && closed ? Result::Taken : Result::NotTaken;
}
