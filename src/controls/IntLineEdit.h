#pragma once

#include <QLineEdit>

// The editor of IntSpinBox. A plain Ctrl+Z or Ctrl+Y belongs to the dialog's undo and redo, not to the text:
// the editor lets such a key through to the dialog's shortcuts, and should one still reach it, hands it to
// the widget around its spin box. Auto-repeats stay with the editor.
class IntLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    IntLineEdit() = default;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    static bool IsUndoOrRedo(const QKeyEvent* e);
};
