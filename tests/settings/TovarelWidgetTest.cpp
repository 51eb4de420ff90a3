/*
 * Runs the message notice against a small HTTP server on the loopback interface. A test stores the
 * server address, times and count under the "Tovarel/" keys before it makes the widget, because
 * the widget takes them over in its constructor. CheckForNewMessages then decides from the
 * frequency and the last check time whether to send a request, and the finished reply updates the
 * count, the check time and whether the notice shows. Tests that look at what was saved read the
 * keys back after the widget is gone. Prompts and the browser are replaced, so no box or page
 * opens.
 */
#include "settings/SettingsTestSupport.h"
#include "settings/TovarelWidget.h"
#include "support/QtPrinters.h"

#include "image/app/BaseGraphicsApplication.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace settings_test;

namespace
{

// A message server on the loopback interface: records the target of each GET and answers every request with
// the same status and body.
class LoopbackServer
{
public:
    // The port is left to the system, so tests running side by side do not collide.
    LoopbackServer()
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // to listen is only recorded.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection,
                         [this]
                         {
                             // One signal can stand for several waiting connections, so the loop
                             // takes them until none is left.
                             while (QTcpSocket* socket = server.nextPendingConnection())
                             {
                                 ++connections;
                                 QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                                  [this, socket] { Serve(socket); });
                                 // The sockets belong to the server and would otherwise pile up
                                 // until it is destroyed.
                                 QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                                  &QObject::deleteLater);
                             }
                         });
    }

    // The port is known only once the server listens, which the constructor has seen to.
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // The status and body are read when a request is answered, so a test may change them between
    // checks.
    int status = 200;
    QByteArray body;
    // Whether the answer says how long it is; without, it ends where the connection closes.
    bool sendLength = true;
    // Header lines added to the answer, each ending in "\r\n".
    QByteArray extraHeaders;
    // Targets are recorded as sent, path and query together, in the order the requests were
    // served.
    QStringList targets;
    // The value of the last request's Accept-Encoding header.
    QByteArray acceptedEncoding;
    // Counts connections and not requests, so a connection that never carried a request shows too.
    int connections = 0;

private:
    // Collects what a socket has sent until the request head is complete, then notes the request,
    // answers it and closes the connection.
    void Serve(QTcpSocket* socket)
    {
        QByteArray& pending = buffers[socket];
        pending += socket->readAll();
        // A head may arrive in pieces. Until the blank line that ends it is there, the bytes stay
        // in the buffer and the next readyRead goes on from them.
        if (!pending.contains("\r\n\r\n"))
        {
            return;
        }
        // "GET /probe HTTP/1.1" splits into three parts, of which the second is the target;
        // value() gives an empty one if the line is too short.
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        targets.append(QString::fromLatin1(requestLine.value(1)));
        // Emptied first, so a request without the header does not keep the value of the one
        // before.
        acceptedEncoding.clear();
        for (const QByteArray& line : pending.left(pending.indexOf("\r\n\r\n")).split('\n'))
        {
            if (line.toLower().startsWith("accept-encoding:"))
            {
                // "accept-encoding:" has 16 characters. Splitting at the line feed leaves a
                // carriage return at the end, which trimming takes off.
                acceptedEncoding = line.mid(16).trimmed();
            }
        }
        const QByteArray reason = status == 200 ? "OK" : "Internal Server Error";
        const QByteArray length = sendLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                      "\r\nContent-Type: text/xml\r\nConnection: close\r\n" + length + extraHeaders + "\r\n" + body);
        // The socket sends what is still queued before it closes. Without a length header this
        // closing is what marks the end of the answer.
        socket->disconnectFromHost();
        // This comes last because pending refers to the entry removed here. Leaving it would also
        // hand old bytes to a later socket at the same address.
        buffers.remove(socket);
    }

    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> buffers;
};

// Runs with its own time zone (POSIX rules, so no zone database is needed); UTC unless a test says otherwise.
class TovarelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An unset variable gives a null array, an empty one does not; TearDown relies on the
        // difference.
        oldZone = qgetenv("TZ");
        SetZone("UTC0");
        // Keeps a proxy set up on the machine from standing between the widget and the loopback
        // server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        BaseGraphicsApplication::RegisterProductResources();
    }

    void TearDown() override
    {
        // The launcher is static and outlives the test, while the functions set by the tests refer
        // to local lists that are gone by now.
        TovarelWidget::SetBrowserLauncher({});
        if (oldZone.isNull())
        {
            qunsetenv("TZ");
        }
        else
        {
            qputenv("TZ", oldZone);
        }
        // The C library takes a changed TZ into account for certain only after tzset.
        tzset();
    }

    static void SetZone(const char* zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

    void Store(const char* key, const QVariant& value) { QSettings().setValue(QStringLiteral("Tovarel/") + key, value); }
    QVariant Stored(const char* key) { return QSettings().value(QStringLiteral("Tovarel/") + key); }

    // Runs a check and waits for the answer to be taken, when a request went out.
    void CheckAndWait(TovarelWidget& widget)
    {
        // The spy is in place before the check starts, so a reply that finishes early is still
        // counted.
        QSignalSpy finished(widget.networkAccessManager, &QNetworkAccessManager::finished);
        widget.CheckForNewMessages();
        // A request in flight is a reply owned by the manager.
        if (!widget.networkAccessManager->findChildren<QNetworkReply*>().isEmpty())
        {
            // The widget connected to the manager before this spy did, so its handler has already
            // run when the wait ends.
            ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
        }
    }

    // Checks that no request went out: a GET makes its reply at once, so none may be in flight; and a request
    // of the test's own, once the server has served it, is the only one the server saw. Forgets it
    // afterwards.
    void ExpectNothingSent(QNetworkAccessManager* manager)
    {
        // The server's records must be empty on entry, since the probe has to be the only thing in
        // them.
        EXPECT_TRUE(manager->findChildren<QNetworkReply*>().isEmpty());
        // The probe takes the same manager as the widget, and its address comes from the server
        // itself, so it works even when no usable address is stored.
        QNetworkReply* probe =
            manager->get(QNetworkRequest(QUrl(server.Address() + QStringLiteral("/probe"))));
        QSignalSpy finished(probe, &QNetworkReply::finished);
        EXPECT_TRUE(finished.wait(10000));
        probe->deleteLater();
        EXPECT_EQ(server.targets, QStringList({QStringLiteral("/probe")}));
        // A second connection would mean that the widget had at least reached the server, even if
        // no request was served.
        EXPECT_EQ(server.connections, 1);
        server.targets.clear();
        server.connections = 0;
    }

    // Constructed first and destroyed last of these members, so the isolated settings are there
    // for the others.
    halvo_test::TemporarySettingsStore store;
    RecordingPrompt prompt;
    LoopbackServer server;
    QByteArray oldZone;
};

// The target of a check in UTC on a first use: date=0 is the epoch value there. In another time
// zone the number differs.
const QString kCheckTarget = "/vorlundmessaging/CheckMessages.aspx?version=1.0&date=0&35=0.0.0";

} // namespace

TEST_F(TovarelTest, FirstUseAsksTheServerOnce)
{
    Store("Message Server", server.Address());
    server.body = "<Messages><MessageCount>2</MessageCount></Messages>";
    // Taken before the check, so a stored check time at or after it must come from this run.
    const QDateTime before = QDateTime::currentDateTime();
    {
        TovarelWidget widget;
        EXPECT_TRUE(widget.isHidden());
        // Nothing is stored for the frequency, and 1, the weekly check, is the default.
        EXPECT_EQ(widget.checkFrequency, 1);
        EXPECT_FALSE(widget.promptBeforeConnecting);
        EXPECT_EQ(widget.lastMessageCheckTime, TovarelWidget::EpochValue());
        // Children come in the order they were added, so the picture is first and the link second.
        const QList<QLabel*> labels = widget.findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[0]->pixmap().size(), QSize(24, 24)) << "the envelope";
        EXPECT_EQ(labels[1]->text(), "<a href=\"#\">Click here for new messages from Vorlund</a>");
        CheckAndWait(widget);
        EXPECT_EQ(server.targets, QStringList({kCheckTarget}));
        EXPECT_FALSE(widget.isHidden());
        EXPECT_EQ(widget.lastNewMessageCount, 2);
    }
    EXPECT_EQ(Stored("Last New Message Count").toInt(), 2);
    EXPECT_GE(Stored("Last Message Check Time").toDateTime(), before);
    // Showing the notice does not count as viewing the messages; the view time stays at the epoch.
    EXPECT_EQ(Stored("Last Message View Time").toDateTime(), TovarelWidget::EpochValue());
    EXPECT_FALSE(QSettings().contains("Tovarel/Message Check Frequency")) << "the preferences own it";
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(TovarelTest, EpochGoesOutInSecondsSince1970Utc)
{
    struct Case
    {
        const char* zone;
        const char* date;
    };
    // East of UTC the local epoch lies before 1970 UTC; west of it, after.
    const Case cases[] = {{"UTC0", "0"}, {"JST-9", "4294967295"}, {"EST5", "18000"}};
    Store("Message Server", server.Address());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zone);
        // The zone must be set before the widget is made, because its times start from the local
        // epoch.
        SetZone(c.zone);
        TovarelWidget widget;
        // POSIX zones count westwards. EST5 lies five hours west, so local midnight comes 5 * 3600
        // = 18000 seconds after the UTC one. In JST-9 it comes 32400 seconds before, which is
        // negative; this goes out as -1 in 32 unsigned bits, 4294967295, and not as -32400.
        EXPECT_EQ(widget.BuildShowMessagesUrl(),
                  server.Address() + "/vorlundmessaging/ShowMessages.aspx?version=1.0&date=" + c.date + "&35=0.0.0");
    }
}

TEST_F(TovarelTest, AnswersOfTheServer)
{
    struct Case
    {
        const char* label;
        int status;
        QByteArray body;
        bool shown;
        // A count of 7 is stored beforehand and means that the answer was not taken. Text that is
        // no number is taken as 0, which differs from a missing closing tag, where the 7 stays.
        int count;        // stored afterwards
        bool checkMoved;  // the check time became now
    };
    const Case cases[] = {
        {"three with blanks", 200, "<x><MessageCount> 3 </MessageCount></x>", true, 3, true},
        {"zero", 200, "<MessageCount>0</MessageCount>", false, 0, true},
        {"not a number", 200, "<MessageCount>x</MessageCount>", false, 0, true},
        {"no closing tag", 200, "<MessageCount>5", false, 7, false},
        {"server error", 500, "<MessageCount>5</MessageCount>", false, 7, false},
        {"zero byte ends the text", 200, QByteArray("<MessageCount>4</Message", 24) + '\0' + "Count>", false, 7,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Clears the times and count saved by the case before, which would otherwise make the next
        // check not due.
        QSettings().clear();
        Store("Message Server", server.Address());
        Store("Last New Message Count", 7);
        server.status = c.status;
        server.body = c.body;
        server.targets.clear();
        const QDateTime before = QDateTime::currentDateTime();
        {
            TovarelWidget widget;
            CheckAndWait(widget);
            EXPECT_EQ(server.targets.size(), 1);
            EXPECT_EQ(!widget.isHidden(), c.shown);
        }
        EXPECT_EQ(Stored("Last New Message Count").toInt(), c.count);
        const QDateTime checked = Stored("Last Message Check Time").toDateTime();
        // A check time that moved puts the next check off by a whole interval, so it may move only
        // when an answer was taken.
        EXPECT_EQ(checked >= before, c.checkMoved);
        if (!c.checkMoved)
        {
            // Still at the epoch, so the next check is due at once.
            EXPECT_EQ(checked, TovarelWidget::EpochValue());
        }
    }
}

TEST_F(TovarelTest, WeeklyChecksOnlyAfterAWeek)
{
    Store("Message Server", server.Address());
    server.body = "<MessageCount>0</MessageCount>";
    const QDateTime now = QDateTime::currentDateTime();
    {
        // No frequency is stored, so the weekly default applies: six days are too few, eight are
        // enough.
        Store("Last Message Check Time", now.addDays(-6));
        TovarelWidget widget;
        CheckAndWait(widget);
        // This also empties the server's records, so the count of one request further down belongs
        // to the second widget alone.
        ExpectNothingSent(widget.networkAccessManager);
    }
    {
        Store("Last Message Check Time", now.addDays(-8));
        TovarelWidget widget;
        CheckAndWait(widget);
        EXPECT_EQ(server.targets.size(), 1);
    }
}

TEST_F(TovarelTest, FrequenciesAndFutureTimes)
{
    struct Case
    {
        const char* label;
        // 0 is daily, 1 weekly, 2 monthly, 3 every six months and 4 never; an unknown value such
        // as 9 is treated as daily.
        int frequency;
        int daysAgo; // negative: in the future
        bool request;
    };
    const Case cases[] = {
        {"daily after two days", 0, 2, true},
        {"daily within the day", 0, 0, false},
        {"an unknown frequency is daily", 9, 2, true},
        {"monthly after 29 days", 2, 29, false},
        {"monthly after 31 days", 2, 31, true},
        {"every 6 months after 181 days", 3, 181, false},
        {"every 6 months after 183 days", 3, 183, true},
        {"a future check time is the epoch", 1, -1, true},
        {"never", 4, 400, false},
    };
    Store("Message Server", server.Address());
    server.body = "<MessageCount>0</MessageCount>";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The server lives through the whole loop, so its records are emptied for each case.
        server.targets.clear();
        server.connections = 0;
        Store("Message Check Frequency", c.frequency);
        // The extra minute keeps the times clear of the limit: two days ago becomes two days and a
        // minute, while -1 gives a time almost a day ahead, still in the future.
        Store("Last Message Check Time", QDateTime::currentDateTime().addDays(-c.daysAgo).addSecs(-60));
        TovarelWidget widget;
        CheckAndWait(widget);
        EXPECT_EQ(server.targets.size(), c.request ? 1 : 0);
    }
}

TEST_F(TovarelTest, NeverStillShowsUnviewedMessages)
{
    Store("Message Server", server.Address());
    const QDateTime now = QDateTime::currentDateTime();
    Store("Message Check Frequency", 4);
    // Last viewed three days ago and last checked two days ago with two messages found: the
    // messages came after the last view, so the notice shows without asking the server.
    Store("Last Message View Time", now.addDays(-3));
    Store("Last Message Check Time", now.addDays(-2));
    Store("Last New Message Count", 2);
    TovarelWidget widget;
    CheckAndWait(widget);
    EXPECT_FALSE(widget.isHidden());
    ExpectNothingSent(widget.networkAccessManager);

    // Viewed since: hidden.
    Store("Last Message View Time", now.addDays(-1));
    TovarelWidget viewed;
    // No wait is needed here, since the frequency is still "never" and no request goes out.
    viewed.CheckForNewMessages();
    EXPECT_TRUE(viewed.isHidden());
}

TEST_F(TovarelTest, DeclinedPromptPostponesTheCheck)
{
    Store("Message Server", server.Address());
    Store("Prompt Before Connecting", true);
    const QDateTime before = QDateTime::currentDateTime();
    // One answer for one box; once the list is empty the prompt would give the default button.
    prompt.answers = {PromptAnswer::No};
    {
        TovarelWidget widget;
        CheckAndWait(widget);
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].text,
                  "Would you like to check for new Tovarel messages from Vorlund?  You can turn off this warning and "
                  "change other Tovarel settings by accessing the preferences dialog.");
        EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompt.shown[0].title, "Halvo 2");
        EXPECT_EQ(prompt.shown[0].owner, &widget);
        ExpectNothingSent(widget.networkAccessManager);
    }
    // Declining counts as a check: the time moves to now, and the question comes back only after a
    // full interval.
    EXPECT_GE(Stored("Last Message Check Time").toDateTime(), before);

    // Yes asks the server.
    Store("Last Message Check Time", TovarelWidget::EpochValue());
    // The check time had to be set back to the epoch first, because the declined check had just
    // moved it and no question would be due.
    prompt.answers = {PromptAnswer::Yes};
    server.body = "<MessageCount>1</MessageCount>";
    TovarelWidget widget;
    CheckAndWait(widget);
    EXPECT_EQ(server.targets, QStringList({kCheckTarget}));
}

TEST_F(TovarelTest, WithoutAServerNothingIsSent)
{
    struct Case
    {
        const char* label;
        QString server;
    };
    // The ftp address carries the port of the running server, so a connection made in spite of the
    // scheme would be counted there.
    const Case cases[] = {
        {"no key", QString()},
        {"not http", "ftp://127.0.0.1:" + server.Address().section(':', -1)},
        {"no scheme", "127.0.0.1"},
    };
    QList<QUrl> opened;
    // Records the address instead of opening a browser and reports success.
    TovarelWidget::SetBrowserLauncher(
        [&](const QUrl& url)
        {
            opened.append(url);
            return true;
        });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QSettings().clear();
        // A null string leaves the key out altogether, which is a different case from a stored
        // address that cannot be used.
        if (!c.server.isNull())
        {
            Store("Message Server", c.server);
        }
        TovarelWidget widget;
        widget.CheckForNewMessages();
        ExpectNothingSent(widget.networkAccessManager);
        EXPECT_EQ(widget.BuildShowMessagesUrl(), "");
        // With no address given the widget builds its own; that one is empty here, so the launcher
        // must not be called.
        widget.OpenTovarelWebPage(QString());
        EXPECT_TRUE(opened.isEmpty());
    }
}

TEST_F(TovarelTest, OpeningTheMessagePageUsesTheOldViewTime)
{
    Store("Message Server", server.Address());
    // Noon on 1 May 2020 in the test's zone, UTC, is 1588334400 seconds since 1970, and this
    // number has to appear in the page's address.
    const QDateTime viewed = QDateTime(QDate(2020, 5, 1), QTime(12, 0), Qt::LocalTime);
    Store("Last Message View Time", viewed);
    // Checked yesterday, so the weekly check is not due and the notice shows from the stored count
    // of 3 alone.
    Store("Last Message Check Time", QDateTime::currentDateTime().addDays(-1));
    Store("Last New Message Count", 3);
    QList<QUrl> opened;
    TovarelWidget::SetBrowserLauncher(
        [&](const QUrl& url)
        {
            opened.append(url);
            return true;
        });
    const QDateTime before = QDateTime::currentDateTime();
    {
        TovarelWidget widget;
        widget.CheckForNewMessages();
        ASSERT_FALSE(widget.isHidden());
        // "#" is the target of the notice's link and not a page; the widget opens the address it
        // builds itself.
        widget.OpenTovarelWebPage(QStringLiteral("#"));
        ASSERT_EQ(opened.size(), 1);
        // The address must be built before the view time moves to now. The other way round, the
        // page would be asked for messages since this moment and the new ones would be missing.
        EXPECT_EQ(opened[0].toString(), server.Address() +
                                            "/vorlundmessaging/ShowMessages.aspx?version=1.0&date=" +
                                            QString::number(viewed.toSecsSinceEpoch()) + "&35=0.0.0");
        EXPECT_TRUE(widget.isHidden());
        EXPECT_GE(widget.lastMessageViewTime, before);
        EXPECT_NE(widget.BuildShowMessagesUrl(), opened[0].toString()) << "the next page names the new view time";
        ExpectNothingSent(widget.networkAccessManager);
    }
    EXPECT_GE(Stored("Last Message View Time").toDateTime(), before);

    // From the help menu while the notice is hidden: the same page, and the notice stays hidden.
    TovarelWidget hidden;
    // The stored view time is now later than the check time, so this widget starts hidden.
    const QString address = hidden.BuildShowMessagesUrl();
    // A full address is opened as it was passed.
    hidden.OpenTovarelWebPage(address);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].toString(), address);
    EXPECT_TRUE(hidden.isHidden());
}

namespace
{

// Puts the check's time limit back when a test ends.
struct CheckTimeout
{
    // The limit is static and shared by all widgets, so it is tied to an object whose destructor
    // also runs when an ASSERT leaves the test early.
    explicit CheckTimeout(int milliseconds) { TovarelWidget::SetCheckTimeout(milliseconds); }
    ~CheckTimeout() { TovarelWidget::SetCheckTimeout(0); }
};

} // namespace

TEST_F(TovarelTest, TheCountIsTakenBetweenTheTagsInOrderFromAShortAnswerOnly)
{
    // As long as the limit by itself, so adding the 30 characters of
    // "<MessageCount>5</MessageCount>" goes over it. The last case cuts 30 blanks off and lands
    // exactly on the limit, which is still taken.
    const QByteArray padding(TovarelWidget::kMaxAnswerBytes, ' ');
    struct Case
    {
        const char* label;
        QByteArray body;
        int count; // 2 when the answer is not taken
    };
    const Case cases[] = {
        {"closing tag before the opening one", "</MessageCount><MessageCount>7", 2},
        {"closing tag only before", "</MessageCount> <MessageCount>7<x/>", 2},
        {"a closing tag after the opening one as well", "</MessageCount><MessageCount>7</MessageCount>", 7},
        {"a long answer with the count first", "<MessageCount>5</MessageCount>" + padding, 2},
        {"the count after a long answer", padding + "<MessageCount>5</MessageCount>", 2},
        {"a megabyte", "<MessageCount>5</MessageCount>" + QByteArray(1 << 20, 'x'), 2},
        {"an answer within the limit", "<MessageCount>5</MessageCount>" + padding.left(padding.size() - 30),
         5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QSettings().clear();
        Store("Message Server", server.Address());
        // The stored count of 2 doubles as the sign for an answer not taken, so no case may carry
        // a 2 in its body.
        Store("Last New Message Count", 2);
        server.body = c.body;
        TovarelWidget widget;
        CheckAndWait(widget);
        const bool taken = c.count != 2;
        EXPECT_EQ(widget.lastNewMessageCount, c.count);
        // An answer not taken changes nothing: the next opening asks again.
        EXPECT_EQ(widget.lastMessageCheckTime != TovarelWidget::EpochValue(), taken);
        EXPECT_EQ(!widget.isHidden(), taken);
    }
}

TEST_F(TovarelTest, ACheckThatGetsNoAnswerIsAbandonedAndOnlyOneIsOnItsWay)
{
    // Long enough never to run out by itself here: the test fires the check's clock once the server has the
    // request, so the order of the two never depends on how busy the machine is.
    const CheckTimeout limit(600000);
    // Reads requests and never answers. A request is counted once its head has arrived, on whichever
    // connection: the manager may send a request over a connection it already has open.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int requests = 0;
    QObject::connect(&silent, &QTcpServer::newConnection,
                     [&]
                     {
                         while (QTcpSocket* socket = silent.nextPendingConnection())
                         {
                             QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                              [socket, &requests, received = QByteArray()]() mutable
                                              {
                                                  received += socket->readAll();
                                                  // One read can bring more than one request head. The
                                                  // loop counts each complete one and leaves the
                                                  // unfinished rest for the next read.
                                                  for (qsizetype end = received.indexOf("\r\n\r\n"); end >= 0;
                                                       end = received.indexOf("\r\n\r\n"))
                                                  {
                                                      // The 4 takes the blank line's own characters away
                                                      // as well, so the same head is not found again.
                                                      received.remove(0, end + 4);
                                                      ++requests;
                                                  }
                                              });
                         }
                     });
    // Runs the event loop until the count is reached or ten seconds are over. The comparison at
    // the end is exact, so a request too many fails as well as one too few.
    const auto waitForRequests = [&](int count)
    {
        const QDeadlineTimer bound(10000);
        while (requests < count && !bound.hasExpired())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        return requests == count;
    };
    Store("Message Server", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    Store("Last New Message Count", 2);
    TovarelWidget widget;
    QSignalSpy finished(widget.networkAccessManager, &QNetworkAccessManager::finished);
    widget.CheckForNewMessages();
    // A second check while the first waits sends nothing more.
    widget.CheckForNewMessages();
    // A request on its way is a reply owned by the manager, so one child means that the second
    // check sent nothing.
    const QList<QNetworkReply*> replies = widget.networkAccessManager->findChildren<QNetworkReply*>();
    ASSERT_EQ(replies.size(), 1);
    // The clock is a child of its reply, found by name, and goes away together with it.
    auto* abandon = replies.front()->findChild<QTimer*>(QLatin1String(TovarelWidget::kAbandonTimerName));
    ASSERT_NE(abandon, nullptr);
    EXPECT_TRUE(abandon->isActive());
    EXPECT_TRUE(abandon->isSingleShot());
    EXPECT_EQ(abandon->interval(), 600000);
    ASSERT_TRUE(waitForRequests(1));

    // Starting the timer again with 0 lets it fire on the next turn of the event loop, as if the
    // ten minutes were over.
    abandon->start(0);
    ASSERT_TRUE(finished.wait(10000)) << "abandoned when its time ran out";
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(widget.lastNewMessageCount, 2);
    // The check time has not moved, so an abandoned check does not use up the interval.
    EXPECT_EQ(widget.lastMessageCheckTime, TovarelWidget::EpochValue());

    // The schedule still says a check is due: the next one goes out.
    widget.CheckForNewMessages();
    // Two in total: the abandoned request and the new one. It also shows that the abandoned check
    // no longer blocks the next.
    EXPECT_TRUE(waitForRequests(2));
}

namespace
{

// A manager that sees every delivery of data to its replies first, before anyone connected later (the widget's
// own checks) reads or abandons them, and notes the most a reply held.
class ObservingManager : public QNetworkAccessManager
{
public:
    // The largest number of unread bytes seen in a reply of this manager.
    qint64 held = 0;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        // The connection is made before the reply is handed to the caller, and slots run in the
        // order they were connected, so this one sees the bytes before the widget does.
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, data);
        connect(reply, &QNetworkReply::readyRead, this,
                [this, reply] { held = std::max(held, reply->bytesAvailable()); });
        return reply;
    }
};

} // namespace

TEST_F(TovarelTest, ALongAnswerNeverFillsTheReplyBeyondTheLimit)
{
    // The answer is taken only up to its limit: whatever the server sends, the reply holds no more than one
    // byte past it, which tells a long answer, from the first byte on. Packed answers are not asked for: a
    // few kilobytes of deflated text unpack into megabytes.
    const QByteArray answer = "<MessageCount>5</MessageCount>" + QByteArray(3 << 20, ' ');
    // qCompress puts four bytes with the unpacked length in front of the zlib data; HTTP's deflate
    // expects the data without them.
    const QByteArray deflated = qCompress(answer, 9).mid(4); // without qCompress's length prefix: a zlib stream
    // The packed body must itself be within the limit, or the second case would only repeat the
    // first.
    ASSERT_LT(deflated.size(), TovarelWidget::kMaxAnswerBytes);
    struct Case
    {
        const char* label;
        QByteArray body;
        bool sendLength;
        QByteArray headers;
    };
    const Case cases[] = {
        {"three megabytes that do not say their length", answer, false, ""},
        {"three megabytes deflated into a few kilobytes", deflated, true, "Content-Encoding: deflate\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QSettings().clear();
        Store("Message Server", server.Address());
        Store("Last New Message Count", 2);
        server.body = c.body;
        server.sendLength = c.sendLength;
        server.extraHeaders = c.headers;
        TovarelWidget widget;
        // The widget's manager, watched.
        auto* manager = new ObservingManager;
        // Replaced before the first check, while no reply is on its way. The widget's own
        // connection goes with the old manager, so the finished signal is connected again by hand
        // below.
        delete widget.networkAccessManager;
        widget.networkAccessManager = manager;
        QObject::connect(manager, &QNetworkAccessManager::finished, &widget, &TovarelWidget::MessageCheckFinished);
        // Connected after the widget's handler, so the answer has been dealt with when the wait
        // returns.
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        widget.CheckForNewMessages();
        ASSERT_TRUE(finished.wait(30000));
        // Shows that the watching manager did see data; otherwise the upper bound would hold for
        // an empty reply too.
        EXPECT_GT(manager->held, 0);
        EXPECT_LE(manager->held, TovarelWidget::kMaxAnswerBytes + 1);
        EXPECT_EQ(widget.lastNewMessageCount, 2) << "a long answer is not taken";
        EXPECT_TRUE(widget.isHidden());
        // The widget asks for an unpacked answer in both cases. The server deflates the second all
        // the same, so the limit must not depend on the server honouring the header.
        EXPECT_EQ(server.acceptedEncoding, "identity");
    }
}
