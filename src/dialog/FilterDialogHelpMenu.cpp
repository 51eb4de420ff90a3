/*
 * Builds the tool bar's help button with its drop-down menu and carries out most of the menu's
 * entries. The web page and manual slots each work out an address and pass it to OpenOrWarn, which
 * is the one place that decides how it is opened and how a failure is reported. Tovarel messages
 * go through the Tovarel widget instead, and the about box is run here directly. The opener set by
 * SetDesktopOpener is shared by all dialogs of the process, so replacing it affects every one of
 * them.
 */
#include "dialog/FilterDialog.h"

#include "dialog/FilterDialogInternals.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/DesktopLauncher.h"
#include "platform/IPrompt.h"
#include "settings/AboutBox.h"
#include "settings/SettingsPrompt.h"
#include "settings/TovarelWidget.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

// FilterDialog: the help menu, whose entries open the manual, web pages, the preferences and the about box.

namespace
{

// A function-local static is constructed on first use, so it can be set or read at any time
// without depending on the order of static initialization.
FilterDialog::DesktopOpener& Opener()
{
    static FilterDialog::DesktopOpener opener;
    return opener;
}

} // namespace

using namespace halvo::filterdialog;

// filterHelpAction and preferencesAction must exist before this runs, because the menu takes them
// over as they are. The dialog owns the menu, but the button is returned without a parent, so the
// caller has to place or own it.
QToolButton* FilterDialog::CreateHelpButton()
{
    auto* helpMenu = new QMenu(tr("Help"), this);
    helpMenu->addAction(filterHelpAction);
    const auto entry = [&](const QString& text, void (FilterDialog::*slot)())
    {
        QAction* action = helpMenu->addAction(text);
        action->setShortcut(QKeySequence());
        connect(action, &QAction::triggered, this, slot);
    };
    entry(tr("Video Tutorials..."), &FilterDialog::OnHelpMenuVideoTutorials);
    helpMenu->addSeparator();
    entry(tr("Vorlund Home Page..."), &FilterDialog::OnHelpMenuVorlundHomePage);
    entry(tr("%1 Home Page...").arg(BaseGraphicsApplication::ProductName()),
          &FilterDialog::OnHelpMenuProductHomePage);
    entry(tr("Vorlund Forums..."), &FilterDialog::OnHelpMenuOnlineForum);
    entry(tr("Support..."), &FilterDialog::OnHelpMenuSupportWebPage);
    entry(tr("Tovarel Messages..."), &FilterDialog::OnHelpMenuOpenTovarelMessages);
    helpMenu->addSeparator();
    helpMenu->addAction(preferencesAction);
    entry(tr("About %1...").arg(BaseGraphicsApplication::ProductName()), &FilterDialog::OnHelpMenuAbout);

    auto* help = new QToolButton;
    // The style sheet below selects the button by this name; change both together or the padding
    // is lost.
    help->setObjectName(QStringLiteral("toolbarHelpButton"));
    // A click leaves the keyboard focus in the control being edited.
    help->setFocusPolicy(Qt::NoFocus);
    help->setPopupMode(QToolButton::InstantPopup);
    help->setIcon(ToolIcon(":/icons/help_24_normal.png", ":/icons/help_24_active.png"));
    help->setToolTip(tr("Configuration and help options."));
    help->setMenu(helpMenu);
    help->setStyleSheet(QStringLiteral("QToolButton#toolbarHelpButton {padding-left:9px;padding-right:9px;"
                                       "padding-top:3px;padding-bottom:3px;}"));
    return help;
}

void FilterDialog::SetDesktopOpener(DesktopOpener opener)
{
    Opener() = std::move(opener);
}

void FilterDialog::OpenOrWarn(const QUrl& url, const QString& shown)
{
    // Captures the text by value, since the launcher's answer can call this after OpenOrWarn has
    // returned.
    const auto warn = [this, shown]
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("Unable to open '%1'.").arg(shown), PromptIcon::Warning,
                                        PromptButtons::Ok, PromptAnswer::Ok);
    };
    // A missing file is caught here, before any program is asked to open it.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
    {
        warn();
        return;
    }
    // A replaced opener answers at once, so its failure is reported here and no launcher is
    // started.
    if (const DesktopOpener& opener = Opener())
    {
        if (!opener(url))
        {
            warn();
        }
        return;
    }
    // The answer comes when xdg-open has ended; the dialog stays usable meanwhile, and a launcher still
    // running when the dialog closes goes with it without a word.
    DesktopLauncher* launcher = DesktopLauncher::Open(url, this);
    // With the dialog as context object, the connection ends when the dialog is destroyed, so warn
    // never runs on a dead dialog.
    connect(launcher, &DesktopLauncher::Finished, this,
            [warn](bool opened)
            {
                if (!opened)
                {
                    warn();
                }
            });
}

void FilterDialog::OnHelpMenuAbout()
{
    AboutBox box(this);
    box.exec();
}

void FilterDialog::OnHelpMenuVorlundHomePage()
{
    const QString address = tr("https://www.vorlund.com");
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuVideoTutorials()
{
    const QString address = BaseGraphicsApplication::TutorialsPageUrl();
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuProductHomePage()
{
    const QString address = BaseGraphicsApplication::HomePageUrl();
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuOnlineForum()
{
    const QString address = tr("https://www.vorlund.com/forum");
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuSupportWebPage()
{
    const QString address = tr("https://www.vorlund.com/support");
    OpenOrWarn(QUrl(address), address);
}

void FilterDialog::OnHelpMenuOpenTovarelMessages()
{
    // Without the widget the entry does nothing.
    if (tovarelWidget != nullptr)
    {
        tovarelWidget->OpenTovarelWebPage(tovarelWidget->BuildShowMessagesUrl());
    }
}

void FilterDialog::Help()
{
    const QString path = BaseGraphicsApplication::CommonAppDataFolder() + QStringLiteral("/Vorlund/") +
                         BaseGraphicsApplication::ProductName() + QStringLiteral("/") +
                         BaseGraphicsApplication::ManualFileName();
    // fromLocalFile gives the URL the file scheme. QUrl(path) on a plain path such as /a/b.pdf
    // would have none, so isLocalFile would be false and the check for a missing manual would be
    // skipped.
    OpenOrWarn(QUrl::fromLocalFile(path), path);
}
