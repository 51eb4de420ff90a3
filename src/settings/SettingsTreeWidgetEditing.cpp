/*
 * Writes user settings to disk, changes them and deletes them, keeping the tree's items in step
 * with the files. Saving and editing take the same route: the dialog supplies name, category and
 * description, a file path is derived from them, a clash is confirmed, the map gets its identity
 * and the file is written, and only then do tree items change. Both end by leaving a request in
 * the pending fields, which a short timer hands to SelectASetting. Editing and deleting work on
 * contextItem and test it again once their first dialog has closed.
 */
#include "settings/SettingsTreeWidget.h"

#include "filter/SettingFileName.h"
#include "filter/SettingsDocument.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "settings/EditSettingsDlg.h"
#include "settings/SettingsPrompt.h"
#include "settings/SettingsTreeWidgetInternals.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

// SettingsTreeWidget: saving the current parameters as a user setting, and editing and deleting one.

using namespace halvo::settingstree;

// An empty result means there is no live filter or no settings folder; the callers report that
// like a failed write. The file name comes from category and name together, so a clash between
// settings shows up as an existing file.
QString SettingsTreeWidget::SettingFilePath(const QString& category, const QString& name)
{
    GeneralFilter* live = LiveFilter();
    if (live == nullptr)
    {
        return QString();
    }
    const QString folder = SettingsFolderUnder(live->GetUserSettingsFolder(), LiveShortName());
    if (folder.isEmpty())
    {
        return QString();
    }
    return folder + QLatin1Char('/') + halvo::SettingFileName(category, name);
}

bool SettingsTreeWidget::ConfirmReplaceSetting(const QString& path, const QString& name)
{
    // An empty path passes without a question because both callers refuse it themselves just
    // before writing.
    if (path.isEmpty() || !QFileInfo::exists(path))
    {
        return true;
    }
    const QString text = QStringLiteral(" '") + name + QStringLiteral("' ") +
                         tr("already exists. Would you like to replace it? This operation cannot be undone");
    return SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(), text, PromptIcon::None,
                                           PromptButtons::YesNo, PromptAnswer::Yes) != PromptAnswer::No;
}

// True means that nothing is left at the path, also when nothing was there to begin with, so the
// caller may drop the item. False comes only after the user has been told.
bool SettingsTreeWidget::DeleteSettingFile(const QString& path)
{
    // A link is removed itself, never followed; exists() would follow it.
    const QFileInfo file(path);
    // A link whose target is gone gives exists() false but isSymLink() true, so it goes on to be
    // removed.
    if (path.isEmpty() || (!file.exists() && !file.isSymLink()))
    {
        return true;
    }
    if (QFile::remove(path))
    {
        return true;
    }
    const QString text = tr("The file ") + QLatin1Char('"') + path + QLatin1Char('"') +
                         tr("could not be deleted.\n Please make sure it is writable and that is not opened by "
                            "another process.");
    ShowCritical(this, text);
    return false;
}

// The three strings go in as the dialog's starting values and are assigned here only after it is
// accepted. On false the caller stops.
bool SettingsTreeWidget::RunEditSettingsDialog(QString& name, QString& category, QString& description)
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        // A setting at the top level has no children and so is not offered as a category.
        if (IsCategoryItem(topLevelItem(i)))
        {
            categories.append(topLevelItem(i)->text(0));
        }
    }
    // QString compares by character code, so "Zoo" comes before "art".
    std::stable_sort(categories.begin(), categories.end());

    EditSettingsDlg dialog(this, name, category, categories, description);
    if (dialog.exec() != QDialog::Accepted)
    {
        return false;
    }
    // An empty category stands for the top level of the tree; it is also the result when no button
    // is checked.
    if (dialog.noneButton->isChecked())
    {
        category.clear();
    }
    else if (dialog.existingButton->isChecked())
    {
        category = dialog.categoryList->currentText();
    }
    else if (dialog.newButton->isChecked())
    {
        category = dialog.newCategoryEdit->text();
    }
    else
    {
        category.clear();
    }
    name = dialog.nameEdit->text();
    description = dialog.descriptionEdit->toPlainText().trimmed();
    return true;
}

// Stores the identity in two forms: the plain name and category, and maps from language to text.
// Which of the two branches runs decides whether texts in other languages survive.
void SettingsTreeWidget::SetSettingMetadata(ParameterMap& map, const QString& name, const QString& category,
                                            const QString& description)
{
    const QString locale = CurrentLocaleName();
    // A map that names its setting in no language (the factory defaults, say) gets the current language,
    // or its document would name no setting and could never be listed.
    const bool identityChanged = map.value(SettingNameKey).toString() != name ||
                                 map.value(SettingCategoryKey).toString() != category ||
                                 map.value(SettingNamesKey).toMap().isEmpty();
    // A new identity replaces the language maps whole, since their other entries would still name
    // the old setting. A setting called "Warm" in en_US and de_DE that is renamed "Cold" under
    // en_US keeps the single entry en_US: "Cold".
    if (identityChanged)
    {
        map.insert(SettingNameKey, name);
        map.insert(SettingCategoryKey, category);
        map.insert(SettingNamesKey, QVariantMap{{locale, name}});
        map.insert(SettingCategoriesKey, QVariantMap{{locale, category}});
        map.insert(SettingDescriptionsKey, QVariantMap{{locale, description}});
        return;
    }
    // With the same identity only the current language's description changes. toMap() returns a
    // copy, so the map has to be inserted again.
    QVariantMap descriptions = map.value(SettingDescriptionsKey).toMap();
    descriptions.insert(locale, description);
    map.insert(SettingDescriptionsKey, descriptions);
}

// Returns true only when the file is written and its item inserted. Only the user tree saves; the
// factory tree returns false at once.
bool SettingsTreeWidget::onSaveCurrentSetting()
{
    GeneralFilter* live = LiveFilter();
    if (!userTree || live == nullptr)
    {
        return false;
    }
    ParameterMap map;
    VlResult result = VlResult::Success;
    // This snapshot is both the source of the dialog's starting values and the content of the new
    // document.
    live->GetParameters(result, map);
    QString name = map.value(SettingNameKey).toString();
    QString category = map.value(SettingCategoryKey).toString();
    QString description = DescriptionOf(map);

    if (!RunEditSettingsDialog(name, category, description))
    {
        return false;
    }
    const QString path = SettingFilePath(category, name);
    if (!ConfirmReplaceSetting(path, name))
    {
        return false;
    }
    ClearCurrentItem();

    // The new document replaces the old one in a single rename, so a failed write leaves the old document
    // and its item as they were.
    SetSettingMetadata(map, name, category, description);
    if (path.isEmpty() || !WriteSettingFile(path, map))
    {
        ClearCurrentItem();
        ShowCritical(this, tr("The file could not be written"));
        return false;
    }
    // The item of the document just replaced, and no other setting that merely shares its name.
    TakeItemWithPath(path);
    {
        // The parameters take the new identity without the dialog refreshing its controls.
        const QSignalBlocker blocker(live);
        live->SetParameters(result, map);
    }
    InsertSettingItem(name, category, path, description);
    // The live filter already holds these parameters, so the coming selection only marks the new
    // item and must not load the file again.
    pendingApply = false;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    // The pending fields are read when the timer fires, so they must be set by then. With this
    // widget as context, the call is dropped if the widget is destroyed first.
    QTimer::singleShot(kSelectDelayMs, this, &SettingsTreeWidget::SelectASetting);
    return true;
}

// Works on the parameters read from the item's own document, not on the live ones, so an edit
// changes only how the setting is named, filed and described.
void SettingsTreeWidget::onEditSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    QString name = contextItem->text(0);
    // A setting at the top level has no parent and starts with an empty category.
    QString category = contextItem->parent() != nullptr ? contextItem->parent()->text(0) : QString();
    const QString oldPath = contextItem->data(0, kPathRole).toString();

    ParameterMap map;
    if (!ReadSettingFile(oldPath, map))
    {
        return;
    }
    QString description = DescriptionOf(map);
    // The dialog runs its own event loop, in which the tree can change, hence the second test of
    // contextItem.
    if (!RunEditSettingsDialog(name, category, description) || contextItem == nullptr)
    {
        return;
    }

    const QString newPath = SettingFilePath(category, name);
    // Editing only the description gives the same path. Then there is nothing to confirm, and the
    // old file must not be deleted, because it is the one just written.
    const bool moves = newPath != oldPath;
    if (moves && !ConfirmReplaceSetting(newPath, name))
    {
        return;
    }

    // The edited document is written before the old one goes, so a failed write loses nothing.
    SetSettingMetadata(map, name, category, description);
    if (newPath.isEmpty() || !WriteSettingFile(newPath, map))
    {
        ShowCritical(this, tr("The file could not be written"));
        return;
    }
    // An old document that cannot be removed keeps its item: the tree lists exactly the documents there are.
    const bool oldRemoved = !moves || DeleteSettingFile(oldPath);
    if (oldRemoved)
    {
        TakeSettingItem(contextItem);
    }
    // If the move replaced another setting, that setting's item still points to newPath; left in
    // place, two items would stand for one file.
    TakeItemWithPath(newPath);
    InsertSettingItem(name, category, newPath, description);
    // Unlike after a save, the live filter may hold something else, so selecting the item also
    // applies the edited document.
    pendingApply = true;
    pendingClearSelection = false;
    pendingCategory = category;
    pendingName = name;
    QTimer::singleShot(kSelectDelayMs, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::onDeleteSetting()
{
    if (contextItem == nullptr || IsCategoryItem(contextItem))
    {
        return;
    }
    const QString text = tr("Are you sure you want to delete '") + contextItem->text(0) +
                         tr("'? This operation cannot be undone");
    if (SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(), text, PromptIcon::None,
                                        PromptButtons::YesNo, PromptAnswer::Yes) != PromptAnswer::Yes)
    {
        return;
    }
    // The item goes only once its file is gone; after a failed removal it stays and can be tried
    // again.
    if (contextItem != nullptr && DeleteSettingFile(contextItem->data(0, kPathRole).toString()))
    {
        TakeSettingItem(contextItem);
    }
}
