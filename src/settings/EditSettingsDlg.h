#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

// "Settings Properties": the name, category and description of a setting being saved or edited. The category
// is none, one of the existing categories or a new one. The widgets are public so that the settings tree reads
// the choice after the dialog was accepted; they are the dialog's children.
class EditSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // categories: the existing categories, shown in this order.
    EditSettingsDlg(QWidget* parent, const QString& name, const QString& category, const QStringList& categories,
                    const QString& description);

    QRadioButton* noneButton = nullptr;
    QRadioButton* existingButton = nullptr;
    QRadioButton* newButton = nullptr;
    QComboBox* categoryList = nullptr;
    QLineEdit* newCategoryEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QTextEdit* descriptionEdit = nullptr;

public slots:
    // Closes the dialog as accepted unless the name is empty, which the user is told.
    void accept() override;
    // Activates the dialog and puts the keyboard focus into the name.
    void grabFocus();

private:
    // Enables the category list and the new-category field for the chosen radio button.
    void UpdateCategoryControls();
};
