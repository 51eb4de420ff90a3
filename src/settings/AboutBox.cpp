/*
 * Builds the about window once, in the constructor, as a column of clickable labels, and closes it
 * as accepted on a left click. A click on a label arrives through its clicked signal, while a
 * click on the bare area around the labels goes through the window's own press and release
 * handlers. The version line and the credits come from two static functions that need no window.
 */
#include "settings/AboutBox.h"

#include "image/app/BaseGraphicsApplication.h"
#include "settings/AboutBoxLabel.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

#ifndef HALVO_PRODUCT_VERSION
// With no version defined, the empty text reaches ProductVersionLine, which shows "?.?.?" for it.
#define HALVO_PRODUCT_VERSION ""
#endif

namespace
{

constexpr int kSpacing = 2;
constexpr int kCopyrightMargin = 20;

QByteArray ReadUpToZero(QFile& file)
{
    QByteArray bytes = file.readAll();
    // For the bytes "ab", 0, "cd" the index is 2 and "ab" remains; without a zero byte it is -1
    // and the whole content is kept.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
    {
        bytes.truncate(zero);
    }
    return bytes;
}

} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    // A frame without title, buttons or resizing: the box closes on a click.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setStyleSheet(QStringLiteral("QLabel { padding: 0 0 0 0; }"));
    setObjectName(QStringLiteral("AboutBox"));

    auto* top = new QVBoxLayout;
    top->setSpacing(kSpacing);
    // A label handles the mouse events itself and does not pass them on to the dialog, so a label
    // that is not connected here would swallow the click.
    auto closeOnClick = [this](AboutBoxLabel* label)
    { connect(label, &AboutBoxLabel::clicked, this, &AboutBox::accept); };

    productLogo = new AboutBoxLabel(this);
    productLogo->setPixmap(QPixmap(QStringLiteral(":/product_logo.png")));
    productLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    closeOnClick(productLogo);
    top->addWidget(productLogo, 0, Qt::AlignHCenter);

    auto* version = new AboutBoxLabel(ProductVersionLine(QStringLiteral(HALVO_PRODUCT_VERSION)), this);
    closeOnClick(version);
    top->addWidget(version);

    // The framework actually running, which the original's fixed number would misstate here.
    auto* framework = new AboutBoxLabel(tr("Qt Version: <b>%1</b>").arg(QString::fromLatin1(qVersion())), this);
    closeOnClick(framework);
    top->addWidget(framework);

    auto* credits = new AboutBoxLabel(CreditsText(), this);
    closeOnClick(credits);
    top->addWidget(credits, 0, Qt::AlignHCenter);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(kSpacing);
    makerLogo = new AboutBoxLabel(this);
    makerLogo->setPixmap(QPixmap(QStringLiteral(":/vorlund_logo.png")));
    makerLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    closeOnClick(makerLogo);
    bottom->addWidget(makerLogo);
    auto* copyright = new AboutBoxLabel(BaseGraphicsApplication::CopyrightText(), this);
    copyright->setWordWrap(true);
    copyright->setMargin(kCopyrightMargin);
    closeOnClick(copyright);
    bottom->addWidget(copyright, 0, Qt::AlignBottom);

    // The window keeps to the layout's size hint, so it grows with the credits and cannot be
    // resized.
    top->setSizeConstraint(QLayout::SetFixedSize);
    setSizeGripEnabled(false);
    top->addLayout(bottom);
    setLayout(top);
}

QString AboutBox::ProductVersionLine(const QString& version)
{
    // The version "1.2" gives "Product Version: <b>1.2 x64 Release</b>".
    return tr("Product Version: <b>") + (version.isEmpty() ? QStringLiteral("?.?.?") : version) + tr(" x64") +
           tr(" Release") + QStringLiteral("</b>");
}

QString AboutBox::CreditsText()
{
    QFile installed(QStringLiteral("AppData:AboutBox/Credits.txt"));
    // The first file that opens decides: an installed file without content gives empty credits,
    // not the built-in ones.
    if (installed.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        return QString::fromUtf8(ReadUpToZero(installed));
    }
    QFile builtIn(QStringLiteral(":/credits.txt"));
    if (builtIn.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        return QString::fromUtf8(ReadUpToZero(builtIn));
    }
    return QString();
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        pressed = true;
    }
}

void AboutBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Needs an earlier left press on the window itself; other buttons neither set nor use the
    // flag.
    if (event->button() == Qt::LeftButton && pressed)
    {
        accept();
        pressed = false;
    }
}
