/*
 * Lays out the form and fills it from the values passed in; nothing is stored here. The three
 * radio buttons decide which category control is usable, and each toggle recomputes that from the
 * current state. OK goes through an overridden accept that keeps the window open while the name is
 * empty, and Cancel rejects at once. The result is the state of the widgets, where the checked
 * radio button tells which category control counts.
 */
#include "settings/EditSettingsDlg.h"

#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "settings/SettingsPrompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

namespace
{

constexpr int kDescriptionMaximumHeight = 70;

} // namespace

EditSettingsDlg::EditSettingsDlg(QWidget* parent, const QString& name, const QString& category,
                                 const QStringList& categories, const QString& description)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Settings Properties"));

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    nameEdit = new QLineEdit(name, this);
    nameEdit->setToolTip(tr("You can edit the setting name here.\nThe setting name is displayed on the Settings tab."));
    grid->addWidget(new QLabel(tr("Setting Name:    "), this), 0, 0);
    grid->addWidget(nameEdit, 0, 2, 1, 3);

    auto* categoryBox = new QGroupBox(tr("Category"), this);
    categoryBox->setToolTip(tr("You can change the category using these controls. You can select\nNone, use one "
                               "of the existing categories or create a new one."));
    auto* categoryGrid = new QGridLayout(categoryBox);
    // The shared parent makes the three radio buttons exclusive: checking one unchecks the others.
    noneButton = new QRadioButton(tr("None"), categoryBox);
    existingButton = new QRadioButton(tr("Existing"), categoryBox);
    newButton = new QRadioButton(tr("New"), categoryBox);
    categoryList = new QComboBox(categoryBox);
    categoryList->addItems(categories);
    newCategoryEdit = new QLineEdit(categoryBox);
    categoryGrid->addWidget(noneButton, 0, 0);
    categoryGrid->addWidget(existingButton, 1, 0);
    categoryGrid->addWidget(categoryList, 1, 1, 1, 3);
    categoryGrid->addWidget(newButton, 2, 0);
    categoryGrid->addWidget(newCategoryEdit, 2, 1, 1, 3);
    grid->addWidget(categoryBox, 1, 0, 1, 5);

    descriptionEdit = new QTextEdit(this);
    // Pasted formatting is dropped, as the description is handled as plain text.
    descriptionEdit->setAcceptRichText(false);
    descriptionEdit->setPlainText(description);
    descriptionEdit->setMaximumHeight(kDescriptionMaximumHeight);
    descriptionEdit->setToolTip(tr("Enter the description of your setting here. It will be displayed as a "
                                   "tooltip\nwhen you hover your mouse over the setting on the Settings tab."));
    grid->addWidget(new QLabel(tr("Description:     "), this), 5, 0);
    grid->addWidget(descriptionEdit, 5, 2, 1, 3);

    auto* okButton = new QPushButton(tr("OK"), this);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    grid->addWidget(okButton, 7, 3);
    grid->addWidget(cancelButton, 7, 4);
    connect(okButton, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &EditSettingsDlg::reject);

    // Connected before the first button is checked below, and after the list and the field exist,
    // because the slot touches both.
    for (QRadioButton* button : {noneButton, existingButton, newButton})
    {
        connect(button, &QRadioButton::toggled, this, &EditSettingsDlg::UpdateCategoryControls);
    }

    // With the categories "A" and "B", "B" gives 1 and selects Existing, while "C" gives -1 and
    // selects New with "C" in the field. An empty category is handled first and means None,
    // whatever the list holds.
    const int existing = category.isEmpty() ? -1 : int(categories.indexOf(category));
    if (category.isEmpty())
    {
        noneButton->setChecked(true);
        categoryList->setCurrentIndex(0);
    }
    else if (existing >= 0)
    {
        existingButton->setChecked(true);
        categoryList->setCurrentIndex(existing);
    }
    else
    {
        newButton->setChecked(true);
        newCategoryEdit->setText(category);
    }
    // Sets the final state without relying on which toggles fired above.
    UpdateCategoryControls();

    nameEdit->setFocus();
    nameEdit->selectAll();
    // Hosts may show the dialog behind their own window; take the focus once it is up.
    QTimer::singleShot(0, this, &EditSettingsDlg::grabFocus);
}

void EditSettingsDlg::UpdateCategoryControls()
{
    // Without categories the Existing button itself is disabled, so the user cannot choose an
    // entry from an empty list.
    const bool haveCategories = categoryList->count() > 0;
    categoryList->setEnabled(haveCategories && existingButton->isChecked());
    existingButton->setEnabled(haveCategories);
    newCategoryEdit->setEnabled(newButton->isChecked());
}

void EditSettingsDlg::accept()
{
    if (nameEdit->text().isEmpty())
    {
        SettingsPrompt().ShowMessageFor(this, BaseGraphicsApplication::ProductName(),
                                        tr("The Name cannot be empty"), PromptIcon::Critical, PromptButtons::Ok,
                                        PromptAnswer::Ok);
        // Returning without calling QDialog::accept leaves the dialog open with everything the
        // user typed.
        return;
    }
    QDialog::accept();
}

// The constructor's zero timer calls this from the event loop, so the window is activated after
// the constructor has returned.
void EditSettingsDlg::grabFocus()
{
    activateWindow();
    nameEdit->setFocus();
}
