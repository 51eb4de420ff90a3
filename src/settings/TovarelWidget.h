#pragma once

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The notice of the maker's message service (Tovarel) in the filter dialog: hidden until messages wait for the
// user. Once per filter dialog, CheckForNewMessages asks the message server, on the user's schedule, how many
// new messages there are; a count above zero shows the notice. Its link, and the filter dialog's help-menu
// entry, open the message page in the web browser and hide the notice.
//
// The state lives in the settings store, group "Tovarel": the view and check times and the last count are read
// when the widget is made and written when it goes; the frequency and the prompt flag belong to the
// preferences dialog. The server's base address is the key "Message Server" of the same group: while it is
// not an http or https address no request is sent and no page is opened. GUI thread only.
class TovarelWidget : public QFrame
{
    Q_OBJECT

public:
    TovarelWidget();
    // Writes the view time, the check time and the count back; abandons a pending request.
    ~TovarelWidget() override;

    TovarelWidget(const TovarelWidget&) = delete;
    TovarelWidget& operator=(const TovarelWidget&) = delete;

    // Asks the server for the number of new messages when the schedule says so (after a question, when the
    // user wants one), and shows the notice for messages found before and not viewed since.
    void CheckForNewMessages();
    // The message page's address for the current last view time; empty without a valid server address.
    QString BuildShowMessagesUrl();

    // Opens a web page; the desktop's browser (QDesktopServices::openUrl) unless another opener was set.
    using BrowserLauncher = std::function<bool(const QUrl&)>;
    // Replaces the opener (tests); an empty one goes back to the desktop's browser.
    static void SetBrowserLauncher(BrowserLauncher launcher);

    // 1 January 1970, 00:00 local time: the times' default, and what a time in the future is reset to.
    static QDateTime EpochValue();

    // The longest answer of the check page that is read; a longer one counts as malformed. The check's reply
    // never holds more than one byte beyond it, and the answer is asked for unpacked.
    static constexpr qint64 kMaxAnswerBytes = 4096;
    // How long a check may take before it is abandoned; a failed check changes nothing, so the schedule asks
    // again at the next opening of the filter dialog.
    static constexpr int kDefaultCheckTimeoutMs = 20000;
    // Replaces that time (tests); 0 or less goes back to the default.
    static void SetCheckTimeout(int milliseconds);
    // The object name of the single-shot timer, a child of the check's reply, that abandons it.
    static constexpr const char* kAbandonTimerName = "abandonCheck";

    QNetworkAccessManager* networkAccessManager = nullptr;
    QDateTime lastMessageViewTime;
    QDateTime lastMessageCheckTime;
    int lastNewMessageCount = 0;
    // The preferences dialog's frequency index: 0 daily, 1 weekly, 2 monthly, 3 every 6 months, 4 never.
    int checkFrequency = 1;
    bool promptBeforeConnecting = false;

public slots:
    // Opens the message page with the last view time, then makes now the last view time and hides the notice.
    // The link text is not used.
    void OpenTovarelWebPage(const QString& link);
    // Takes the check page's answer: the count between "<MessageCount>" and "</MessageCount>".
    void MessageCheckFinished(QNetworkReply* reply);

private:
    // The page's address on the message server with the last view time; empty without a valid server.
    QUrl PageUrl(const QString& page) const;

    // The check on its way; one at a time.
    QPointer<QNetworkReply> pendingCheck;
};
