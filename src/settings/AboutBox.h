#pragma once

#include <QDialog>
#include <QString>

class AboutBoxLabel;

// The about box: the product's logo and version, the framework's version, the credits, and the maker's logo
// with the copyright line, in a frameless window that closes (accepted) on any left click. The filter dialog
// runs it modally from its help menu.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent);

    // "Product Version: <b>" + the version + " x64" + " Release" + "</b>", with "?.?.?" for an empty
    // version.
    static QString ProductVersionLine(const QString& version);
    // The credits: "AppData:AboutBox/Credits.txt" when it can be read, else the built-in ":/credits.txt",
    // as UTF-8 up to a first zero byte; empty when neither opens.
    static QString CreditsText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed = false;
    AboutBoxLabel* productLogo = nullptr;
    AboutBoxLabel* makerLogo = nullptr;
};
