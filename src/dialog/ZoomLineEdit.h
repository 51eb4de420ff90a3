#pragma once

#include <QLineEdit>
#include <QSet>

// The editable field of the dialog's zoom box. It takes numbers and the full stop (and editing keys), reads
// its text as a percentage when it is left or an entry is chosen, and shows the zoom the preview reports.
// Ctrl+Z and Ctrl+Y go to the dialog's undo and redo instead of the field's own.
class ZoomLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ZoomLineEdit(QWidget* parent = nullptr);

    // The zoom last shown (1.0 is 100 %).
    double zoom = 1.0;
    // Keys that pass the key filter besides number characters (low 16 bits of the key codes).
    QSet<quint16> acceptedKeys;
    // The text last shown or last evaluated.
    QString lastText;

signals:
    void NewZoomLevel(double zoom);

public slots:
    void textModified();
    void newZoomValue(double zoom);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
};
