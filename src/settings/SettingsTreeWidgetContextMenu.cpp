/*
 * Offers the user tree's setting menu and carries out two of its four commands, mailing a
 * setting's document and copying it to a chosen folder. The menu runs modally: the chosen slot
 * finishes inside exec(), and contextItem carries the clicked item to it. Both commands work on
 * the document file on disk and change neither the tree nor that item. Export also keeps its last
 * folder in QSettings, in a group per filter.
 */
#include "settings/SettingsTreeWidget.h"

#include "image/SettingsKeys.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "settings/MailLauncher.h"
#include "settings/SettingsPrompt.h"
#include "settings/SettingsTreeWidgetInternals.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

// SettingsTreeWidget: the user tree's context menu of a setting, and its e-mail and export; its delete and
// edit are in SettingsTreeWidgetEditing.cpp.

using namespace halvo::settingstree;

void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!userTree)
    {
        return;
    }
    // From here on contextItem is either null or a setting item; blank space and category headings
    // are turned back into null before the early return.
    contextItem = itemAt(event->pos());
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        contextItem = nullptr;
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("Delete"), this, &SettingsTreeWidget::onDeleteSetting);
    menu.addAction(tr("Send By E-Mail"), this, &SettingsTreeWidget::onEmailSetting);
    menu.addAction(tr("Export"), this, &SettingsTreeWidget::onExportSetting);
    menu.addSeparator();
    menu.addAction(tr("Edit Name, Category, or Comment"), this, &SettingsTreeWidget::onEditSetting);
    menu.exec(event->globalPos());
    // Cleared only after exec() has returned, because the slots read it while the menu is running.
    // A command may have removed the item by now, so the pointer is dropped without being read.
    contextItem = nullptr;
}

void SettingsTreeWidget::onEmailSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    // The desktop's mail program, through xdg-email; the document goes as one argument, never through a shell.
    const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (mailer.isEmpty())
    {
        ShowCritical(this, tr("Unable to send mail.  The system was not able to load a required library. "
                              "(xdg-email)"));
        return;
    }
    // Made absolute so that the path does not depend on the working directory of the program
    // started.
    const QString document = QFileInfo(contextItem->data(0, kPathRole).toString()).absoluteFilePath();
    const QStringList arguments = {QStringLiteral("--utf8"), QStringLiteral("--attach"), document};
    if (!CurrentMailLauncher()(mailer, arguments))
    {
        // The launcher's result is tested only for success or failure, so the number shown is
        // always -1.
        ShowCritical(this, tr("There was an error while attempting to send mail using the default mail "
                              "program. (MAPI error %1)")
                               .arg(-1));
    }
}

void SettingsTreeWidget::onExportSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    // Path and name are copied out before any prompt opens, so the later steps no longer need the
    // item.
    const QString source = contextItem->data(0, kPathRole).toString();
    const QString name = contextItem->text(0);

    QSettings store;
    store.beginGroup(QLatin1String(FilterDialogGroupKey));
    store.beginGroup(shortName);
    QString folder = store.value(QLatin1String(ExportFolderKey)).toString();
    if (folder.isEmpty())
    {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    QString chosen;
    if (!SettingsPrompt().ChooseFolderFor(this, QString(), [folder] { return folder; }, &chosen) ||
        chosen.isEmpty())
    {
        return;
    }
    // Remembered as soon as a folder is picked, so it stays the next starting folder even if the
    // user then declines to replace a file or the copy fails.
    store.setValue(QLatin1String(ExportFolderKey), chosen);
    store.sync();

    // The document keeps its file name: "a.x" exported to "/tmp/out" becomes "/tmp/out/a.x".
    const QString target = chosen + QLatin1Char('/') + QFileInfo(source).fileName();
    if (QFileInfo::exists(target) &&
        SettingsPrompt().ShowMessageFor(
            this, BaseGraphicsApplication::ProductName(),
            QStringLiteral(" '") + name + QStringLiteral("' ") +
                tr("already exists. Would you like to replace it? This operation cannot be undone"),
            PromptIcon::None, PromptButtons::YesNo, PromptAnswer::Yes) == PromptAnswer::No)
    {
        return;
    }

    // The copy replaces an existing file in a single rename, so a failed copy leaves it whole. The flush
    // comes first because commit renames even when its own last flush fails.
    bool copied = false;
    QFile input(source);
    if (input.open(QIODevice::ReadOnly))
    {
        const QByteArray bytes = input.readAll();
        QSaveFile output(target);
        // The checks run left to right and stop at the first failure. The read error is tested
        // first because readAll() can return partial data without any other sign. Without commit()
        // the QSaveFile discards its temporary file when it goes out of scope.
        copied = input.error() == QFileDevice::NoError && output.open(QIODevice::WriteOnly) &&
                 output.write(bytes) == bytes.size() && output.flush() && output.commit();
    }
    if (copied)
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("The setting file was exported successfully."), PromptIcon::Information,
                                        PromptButtons::Ok, PromptAnswer::Ok);
    }
    else
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("The setting file could not be exported."), PromptIcon::Warning,
                                        PromptButtons::Ok, PromptAnswer::Ok);
    }
}
