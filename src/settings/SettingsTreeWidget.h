#pragma once

#include "image/ParameterMap.h"

#include <QPoint>
#include <QString>
#include <QTreeWidget>

class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;
class QTreeWidgetItem;

// One tab of the settings browser: the stored settings documents of the product's factory folder (the factory
// tree) or of the user's folder (the user tree). Selecting a setting reads its document and applies it to the
// live filter (CurrentGeneralFilter), which makes the filter dialog refresh its controls; the tree then emits
// AddUndoStep(). The user tree also saves the current parameters as a new setting, edits, deletes, mails and
// exports its settings through its context menu, and takes settings dragged from either tree.
//
// Items: a setting item holds the setting's name as its text, the full path of its document in data role
// Qt::UserRole and its description (or its name) as tooltip; a category item is a top-level item whose
// children are the settings of that category. The two kinds are told apart only by whether the item has
// children, so a category item never stays empty. The top level lists the settings without category first,
// then the category items; each group, and the settings within a category, ascend in plain string order
// (UTF-16 code units, case-sensitive). The texts shown come from inside the documents; file names are never
// read back.
//
// Only one filter dialog exists at a time, so each kind of tree is one at a time too: UserSettingsTree and
// FactorySettingsTree point at them while they live. GUI thread only.
class SettingsTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    // Lists the folder of its kind at once; the user tree makes its folder when missing.
    explicit SettingsTreeWidget(bool userTree);
    ~SettingsTreeWidget() override;

    SettingsTreeWidget(const SettingsTreeWidget&) = delete;
    SettingsTreeWidget& operator=(const SettingsTreeWidget&) = delete;

    // The drag data of a setting item: type "vorlund/setting", the UTF-8 of origin ("Factory" or "User"),
    // category (a blank for none), name and document path joined by "*!*". Null for a category item.
    QMimeData* MakeDragData(QTreeWidgetItem* item) const;

    // Whether the tree lists the setting. A category must match one category item exactly; an empty
    // category matches any top-level item of that text.
    bool HasSetting(const QString& category, const QString& name);
    // Selects the setting 10 ms from now (SelectASetting); apply reads and applies its document,
    // clearSelection leaves nothing selected afterwards. A later request inside the 10 ms wins.
    void RequestSelectSetting(const QString& category, const QString& name, bool apply, bool clearSelection);

    // A description as a tooltip: texts of 40 characters or more are broken after the blank that ends a line
    // longer than 40 characters.
    static QString WrapToolTipText(const QString& text);
    // Adds a setting item at its place in the order (making its category item when needed) and returns it.
    QTreeWidgetItem* InsertSettingItem(const QString& name, const QString& category, const QString& path,
                                       const QString& description);
    // Puts a top-level item at its place in the order.
    void InsertTopLevelSorted(QTreeWidgetItem* item);
    // Takes out and destroys the first item of that setting, and its category item when that is left empty.
    void RemoveSettingItem(const QString& category, const QString& name);
    // Takes out and destroys a setting item, and its category item when that is left empty.
    void TakeSettingItem(QTreeWidgetItem* item);

    // The document path of a user setting: the user's settings folder, "/", the filter's short name, "/" and
    // the setting's file name (halvo::SettingFileName). Empty text without a live filter or a user folder.
    static QString SettingFilePath(const QString& category, const QString& name);
    // True when nothing exists at the path, or when the user agrees to replace it.
    bool ConfirmReplaceSetting(const QString& path, const QString& name);
    // True when no file is left at the path; tells the user when one could not be removed.
    bool DeleteSettingFile(const QString& path);
    // Runs the "Settings Properties" dialog on the values; true, with the values edited, when it was
    // accepted.
    bool RunEditSettingsDialog(QString& name, QString& category, QString& description);
    // Writes the setting's identity into the map. A new name or category makes the setting a new one in the
    // current language alone; otherwise only the description of the current language changes.
    static void SetSettingMetadata(ParameterMap& map, const QString& name, const QString& category,
                                   const QString& description);

    // True for the user tree; an int, as the tree has always kept it.
    int userTree = 0;
    // The folder listed: the filter's factory or user settings folder, "/" and the short name; empty when
    // that folder does not exist or cannot be made.
    QString settingsFolder;
    // The live filter's short name, which a listed document's "filter" attribute must match.
    QString shortName;
    // The setting item under the open context menu; null otherwise.
    QTreeWidgetItem* contextItem = nullptr;
    // The item last selected; where keyboard navigation starts when there is no current item.
    QTreeWidgetItem* lastSelectedItem = nullptr;
    // Where the left button went down, and whether it is still held.
    QPoint pressPosition;
    bool leftButtonDown = false;
    // The next selection of a setting item only selects it, without reading and applying its document.
    bool suppressApply = false;
    // The setting SelectASetting looks for, and what it does once it found it.
    QString pendingCategory;
    QString pendingName;
    bool pendingApply = false;
    bool pendingClearSelection = false;
    // A drag started by this tree is running.
    bool dragging = false;

protected:
    // A left press remembers where a drag may start; a right press changes nothing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Starts dragging the setting item under the press once the pointer moved far enough.
    void mouseMoveEvent(QMouseEvent* event) override;
    // The user tree's menu of a setting item: delete, e-mail, export, edit.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Only the user tree takes dropped settings: a factory setting is copied, a user setting moved to the
    // category under the drop position.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    // A setting item was selected and handled (its document applied, or tried).
    void AddUndoStep();

public slots:
    // Lists the folder afresh; false, with the tree empty, when the folder does not exist.
    bool PopulateList();
    // Applies the selected setting; connected to the tree's own itemSelectionChanged().
    void NewItemSelected();
    // Saves the current parameters as a user setting under a name, category and description the user
    // chooses. Does nothing in the factory tree. True only when a document was written.
    bool onSaveCurrentSetting();
    // Select the next or the previous setting, without wrapping around; in the factory tree they act on the
    // user tree while that has the keyboard focus.
    void movetoNextSetting();
    void movetoPreviousSetting();

private slots:
    // Delete and edit the setting of contextItem.
    void onDeleteSetting();
    // Hands the document of contextItem to the desktop's mail program.
    void onEmailSetting();
    // Copies the document of contextItem into a folder the user picks, which is remembered.
    void onExportSetting();
    void onEditSetting();
    // Selects the pending setting (RequestSelectSetting).
    void SelectASetting();

private:
    // Empties the tree and forgets the items that pointed into it.
    void ClearItems();
    // Destroys an item taken out of the tree, forgetting it where it was remembered.
    void DestroyTakenItem(QTreeWidgetItem* item);
    // The category a dropped setting would go to: that of the item at position (viewport coordinates), or
    // with no item there the dragged setting's own category for a factory setting and none for a user one.
    QString DropCategory(const QPoint& position, const QString& origin, const QString& draggedCategory) const;
    // Takes out the setting item of the document at path, if the tree lists it.
    void TakeItemWithPath(const QString& path);
    // The setting item whose document is this existing file (compared with links resolved); null for none.
    QTreeWidgetItem* ItemWithDocument(const QString& canonicalPath);
    // Makes a setting item; not yet in a tree.
    static QTreeWidgetItem* MakeSettingItem(const QString& name, const QString& path, const QString& description);
    // Clears the current item and so the selection.
    void ClearCurrentItem();
};

// The user tree and the factory tree while they live; null otherwise.
inline SettingsTreeWidget* UserSettingsTree = nullptr;
inline SettingsTreeWidget* FactorySettingsTree = nullptr;
