/*
 * Asks a message server at intervals whether there are new messages and shows a small panel with a
 * link while some are unread. CheckForNewMessages compares the stored times with the clock and
 * sends the request, MessageCheckFinished takes the count from the answer, and a click on the link
 * opens the message page, records the view time and hides the panel. The times and the count are
 * loaded in the constructor and saved in the destructor. pendingCheck marks a request on its way,
 * so that one runs at a time.
 */
#include "settings/TovarelWidget.h"

#include "image/SettingsKeys.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "settings/SettingsPrompt.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

namespace
{

// These are keys in the user's settings store under the TovarelGroupKey group; with a changed key
// the value already stored is no longer found.
const char kLastViewTimeKey[] = "Last Message View Time";
const char kLastCheckTimeKey[] = "Last Message Check Time";
const char kLastCountKey[] = "Last New Message Count";
const char kMessageServerKey[] = "Message Server";

constexpr qint64 kSecondsPerDay = 86400;
constexpr int kNever = 4;

// The wait between checks for a frequency index; none for "Never". "Monthly" and "Every 6 months" wait the
// days their names say.
std::optional<qint64> CheckInterval(int frequency)
{
    // Index 0 and values outside 1 to 4 fall to the default of one day. Index 1 gives 7 * 86400 =
    // 604800 seconds.
    switch (frequency)
    {
    case 1:
        return 7 * kSecondsPerDay;
    case 2:
        return 30 * kSecondsPerDay;
    case 3:
        return 182 * kSecondsPerDay;
    case kNever:
        return std::nullopt;
    default:
        return kSecondsPerDay;
    }
}

// Seconds since 1970-01-01 00:00 UTC as the server expects them: a time before that goes out as
// 4294967295, the unsigned form of -1.
QString ServerSeconds(const QDateTime& time)
{
    const qint64 seconds = time.toSecsSinceEpoch();
    // EpochValue is midnight in local time, so it can lie before the UTC epoch: at UTC+1 it is
    // -3600 and goes out as 4294967295, while at UTC-5 it is 18000 and goes out as such.
    return seconds < 0 ? QStringLiteral("4294967295") : QString::number(seconds);
}

// One launcher serves all widgets and is created on first use. While it is empty, the desktop
// opens the page.
TovarelWidget::BrowserLauncher& ReplacementLauncher()
{
    static TovarelWidget::BrowserLauncher launcher;
    return launcher;
}

// Shared by all widgets and read when a request starts, so a change does not affect a request
// already running.
int checkTimeoutMs = TovarelWidget::kDefaultCheckTimeoutMs;

} // namespace

// Stands for "never": so far back that every interval has long passed and a check is due at once.
QDateTime TovarelWidget::EpochValue()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

void TovarelWidget::SetBrowserLauncher(BrowserLauncher launcher)
{
    ReplacementLauncher() = std::move(launcher);
}

void TovarelWidget::SetCheckTimeout(int milliseconds)
{
    checkTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultCheckTimeoutMs;
}

// Restores the stored state and builds the row, but sends nothing; the owner starts a check
// through CheckForNewMessages.
TovarelWidget::TovarelWidget() : QFrame(nullptr)
{
    networkAccessManager = new QNetworkAccessManager(this);

    QSettings store;
    store.beginGroup(QLatin1String(TovarelGroupKey));
    lastMessageViewTime = store.value(QLatin1String(kLastViewTimeKey), EpochValue()).toDateTime();
    lastMessageCheckTime = store.value(QLatin1String(kLastCheckTimeKey), EpochValue()).toDateTime();
    lastNewMessageCount = store.value(QLatin1String(kLastCountKey), 0).toInt();
    // Without a stored choice the check is weekly, index 1.
    checkFrequency = store.value(QLatin1String(MessageCheckFrequencyKey), 1).toInt();
    promptBeforeConnecting = store.value(QLatin1String(PromptBeforeConnectingKey), false).toBool();
    // A stored value that is no time counts as never.
    if (!lastMessageViewTime.isValid())
    {
        lastMessageViewTime = EpochValue();
    }
    if (!lastMessageCheckTime.isValid())
    {
        lastMessageCheckTime = EpochValue();
    }

    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Plain);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/envelope_24_normal.png")));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* link = new QLabel(this);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The "#" only makes the label emit linkActivated. The real address is built at the click,
    // because it carries the view time of that moment.
    link->setText(QStringLiteral("<a href=\"#\">") + tr("Click here for new messages from Vorlund") +
                  QStringLiteral("</a>"));
    link->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    row->addWidget(icon);
    row->addWidget(link);
    connect(link, &QLabel::linkActivated, this, &TovarelWidget::OpenTovarelWebPage);

    // The manager also emits finished for aborted replies, so a timeout or an overlong answer ends
    // in the same handler as a good one.
    connect(networkAccessManager, &QNetworkAccessManager::finished, this, &TovarelWidget::MessageCheckFinished);
    hide();
}

TovarelWidget::~TovarelWidget()
{
    QSettings store;
    store.beginGroup(QLatin1String(TovarelGroupKey));
    store.setValue(QLatin1String(kLastViewTimeKey), lastMessageViewTime);
    store.setValue(QLatin1String(kLastCheckTimeKey), lastMessageCheckTime);
    store.setValue(QLatin1String(kLastCountKey), lastNewMessageCount);
    store.endGroup();
    store.sync();
    // Deleted here while the widget's members still exist; left to the QObject parent, the manager
    // would outlive them. Unfinished replies are its children and go with it.
    delete networkAccessManager;
    networkAccessManager = nullptr;
}

// Reads the server from the store at each call, so a new address counts from the next request on.
// A base path of /app/ gives /app/vorlundmessaging/ followed by the page name.
QUrl TovarelWidget::PageUrl(const QString& page) const
{
    QSettings store;
    const QUrl base(store.value(QLatin1String(TovarelGroupKey) + QLatin1Char('/') + QLatin1String(kMessageServerKey))
                        .toString(),
                    QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    // An entry without a scheme, such as a bare host name, is refused here. The empty QUrl tells
    // the callers to send or open nothing.
    if (!base.isValid() || base.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    {
        return QUrl();
    }
    QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    url.setPath(url.path() + QStringLiteral("/vorlundmessaging/") + page);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0"));
    query.addQueryItem(QStringLiteral("date"), ServerSeconds(lastMessageViewTime));
    // The product number is the name of the query item, not its value: product 12 would give
    // 12=0.0.0.
    query.addQueryItem(QString::number(BaseGraphicsApplication::ProductNumber()), QStringLiteral("0.0.0"));
    url.setQuery(query);
    return url;
}

void TovarelWidget::CheckForNewMessages()
{
    // No interval means no request, but a stored count can still show the panel further down. The
    // comparison is strict: exactly 604800 seconds after a weekly check, the next is not yet due.
    const std::optional<qint64> interval = CheckInterval(checkFrequency);
    const QDateTime now = QDateTime::currentDateTime();
    // A stored time in the future, as after the clock was set back, would give a negative wait and
    // hold up checks until the clock caught up.
    if (now < lastMessageCheckTime)
    {
        lastMessageCheckTime = EpochValue();
    }
    if (now < lastMessageViewTime)
    {
        lastMessageViewTime = EpochValue();
    }

    // While a check is on its way its answer decides; no second request is sent.
    if (interval && lastMessageCheckTime.secsTo(now) > *interval && !pendingCheck)
    {
        bool check = true;
        if (promptBeforeConnecting)
        {
            check = SettingsPrompt().ShowMessageFor(
                        this, BaseGraphicsApplication::ProductName(),
                        tr("Would you like to check for new Tovarel messages from Vorlund?  You can turn off this "
                           "warning and change other Tovarel settings by accessing the preferences dialog."),
                        PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::Yes) == PromptAnswer::Yes;
        }
        if (check)
        {
            const QUrl url = PageUrl(QStringLiteral("CheckMessages.aspx"));
            // Without a usable server the check time stays as it was, so the next call tries
            // again.
            if (url.isValid() && !url.isEmpty())
            {
                QNetworkRequest request(url);
                // Not packed: a few bytes of a packed answer may unpack into megabytes inside the reply.
                request.setRawHeader("Accept-Encoding", "identity");
                QNetworkReply* reply = networkAccessManager->get(request);
                // Set before any data arrives: the reply holds at most one byte more than is ever read, which
                // tells a longer answer, and reads no further from the server.
                reply->setReadBufferSize(kMaxAnswerBytes + 1);
                pendingCheck = reply;
                // The answer is a few bytes: a longer one, or one that does not come, is abandoned.
                const auto abandonWhenLong = [reply]
                {
                    // A declared length stops a long answer before its body arrives. Without that
                    // header the value is 0 and the bytes received decide.
                    if (reply->bytesAvailable() > kMaxAnswerBytes ||
                        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxAnswerBytes)
                    {
                        reply->abort();
                    }
                };
                connect(reply, &QNetworkReply::metaDataChanged, reply, abandonWhenLong);
                connect(reply, &QNetworkReply::readyRead, reply, abandonWhenLong);
                // The clock lives on the reply and goes with it.
                auto* abandon = new QTimer(reply);
                abandon->setObjectName(QLatin1String(kAbandonTimerName));
                abandon->setSingleShot(true);
                // The abort makes the manager emit finished, which is what clears pendingCheck
                // after a timeout.
                connect(abandon, &QTimer::timeout, reply, &QNetworkReply::abort);
                abandon->start(checkTimeoutMs);
                // From here the answer decides about showing the panel; the stored count is not
                // used in this call.
                return;
            }
        }
        else
        {
            // A refusal counts as a check, so the question does not return before the interval has
            // passed again.
            lastMessageCheckTime = now;
        }
    }

    // The last check came after the last view and found something, so those messages are still
    // unread, even from an earlier session.
    if (lastMessageViewTime < lastMessageCheckTime && lastNewMessageCount > 0)
    {
        show();
    }
}

void TovarelWidget::MessageCheckFinished(QNetworkReply* reply)
{
    if (reply == nullptr)
    {
        return;
    }
    // Cleared before the error is looked at, because a failed check would otherwise block all
    // later ones.
    if (reply == pendingCheck)
    {
        pendingCheck = nullptr;
    }
    // On an error the check time and count stay as they were, so the check remains due.
    if (reply->error() == QNetworkReply::NoError)
    {
        // One byte more than allowed is read to tell a full answer from an overlong one. The
        // length is judged before the cut at a zero byte, so an early zero cannot make a long
        // answer pass.
        QByteArray body = reply->read(kMaxAnswerBytes + 1);
        const bool tooLong = body.size() > kMaxAnswerBytes;
        const qsizetype zero = body.indexOf('\0');
        if (zero >= 0)
        {
            body.truncate(zero);
        }
        const QString text = QString::fromLatin1(body);
        static const QString kOpen = QStringLiteral("<MessageCount>");
        static const QString kClose = QStringLiteral("</MessageCount>");
        // The count lies between an opening tag and the closing tag after it.
        const qsizetype open = text.indexOf(kOpen);
        // Without an opening tag this value means nothing, but it is not used: close is then -1 as
        // well.
        const qsizetype start = open + kOpen.size();
        const qsizetype close = open >= 0 ? text.indexOf(kClose, start) : -1;
        if (!tooLong && close >= 0)
        {
            lastMessageCheckTime = QDateTime::currentDateTime();
            bool isNumber = false;
            // With the opening tag at 0, start is 14; a closing tag at 17 leaves three characters,
            // and " 3 " gives 3. Text that is no number gives 0 but still counts as a completed
            // check.
            const int count = text.mid(start, close - start).trimmed().toInt(&isNumber);
            lastNewMessageCount = isNumber ? count : 0;
            if (lastNewMessageCount > 0)
            {
                show();
            }
        }
    }
    // The reply may still be in use by the signal that led here, so it is deleted later from the
    // event loop, together with its timer.
    reply->deleteLater();
}

// Fully encoded, so that the strict parse in OpenTovarelWebPage accepts it; empty when no server
// is usable.
QString TovarelWidget::BuildShowMessagesUrl()
{
    return PageUrl(QStringLiteral("ShowMessages.aspx")).toString(QUrl::FullyEncoded);
}

void TovarelWidget::OpenTovarelWebPage(const QString& link)
{
    static_cast<void>(link);
    // Must come before lastMessageViewTime is updated: the address carries the previous view time,
    // and after the update it would carry the time of the click.
    const QString address = BuildShowMessagesUrl();
    if (!address.isEmpty())
    {
        const BrowserLauncher& replacement = ReplacementLauncher();
        const QUrl url(address, QUrl::StrictMode);
        if (replacement)
        {
            replacement(url);
        }
        else
        {
            QDesktopServices::openUrl(url);
        }
    }
    // A view time later than the check time keeps CheckForNewMessages from showing the panel again
    // for the same count. This happens even when no page could be opened.
    lastMessageViewTime = QDateTime::currentDateTime();
    hide();
}
