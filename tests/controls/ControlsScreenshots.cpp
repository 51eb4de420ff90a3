// Writes pictures of the parameter controls as a real X server draws them, for a person to look at:
// a panel with one control of each kind, enabled on the left and disabled on the right.
#include "controls/CheckboxControl.h"
#include "controls/IntSliderControl.h"
#include "controls/RadioGroupControl.h"
#include "controls/RotationControl.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace
{

// Builds one column with its controls set to sample values. The layout makes the group box the
// parent of every control, but the box itself has no parent yet, so the caller must put it in a
// layout or delete it.
QWidget* MakeColumn(bool enabled)
{
    auto* column = new QGroupBox(enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    auto* layout = new QVBoxLayout(column);

    auto* check = new CheckboxControl(1, QStringLiteral("Show Mask"), QString());
    check->SetValueWithKey(1, true);
    layout->addWidget(check);

    auto* amount = new IntSliderControl(2, QStringLiteral("Amount"), QString(), 0, 100);
    amount->SetValueWithKey(2, 65);
    layout->addWidget(amount);

    auto* balance = new IntSliderControl(3, QStringLiteral("Curvature"), QString(), -100, 100);
    balance->SetValueWithKey(3, 30);
    layout->addWidget(balance);

    auto* intensity = new IntSliderControl(4, QStringLiteral("Overall Intensity"), QString(), 20, 100);
    intensity->SetValueWithKey(4, 100);
    layout->addWidget(intensity);

    auto* rotation = new RotationControl(5, QStringLiteral("Rotation"), QString());
    rotation->SetValueWithKey(5, 30);
    layout->addWidget(rotation);

    auto* radio = new RadioGroupControl(6, QStringLiteral("Vignette"), QString(), 1, 3);
    // The buttons go in before the value, so that 11 finds its button, "Normal", already there.
    radio->AddButton(10, QStringLiteral("Round"));
    radio->AddButton(11, QStringLiteral("Normal"));
    radio->AddButton(12, QStringLiteral("Upward"));
    radio->SetValueWithKey(6, 11);
    layout->addWidget(radio);
    layout->addStretch();

    // Disabling the box disables the controls in it, so both columns can be built by the same
    // steps.
    column->setEnabled(enabled);
    return column;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    // Created after the application object and so destroyed before it, as Qt needs for widgets.
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Parameter controls"));
    auto* row = new QHBoxLayout(&panel);
    row->addWidget(MakeColumn(true));
    row->addWidget(MakeColumn(false));
    panel.resize(620, 480);
    panel.show();

    // Stays 1 unless the picture is saved, so the exit code also tells of a folder that cannot be
    // written. The timer's lambda sets it by reference while exec() below keeps main() and its
    // locals alive.
    int status = 1;
    // Grab from the screen once the window manager-less X server has drawn the window.
    QTimer::singleShot(300, [&]() {
        const QString path = folder + QStringLiteral("/controls-panel.png");
        // Grabbed from the screen and not rendered by the widget, so the picture has what the X
        // server shows in the window's place.
        const QPixmap shot = panel.screen()->grabWindow(panel.winId());
        status = shot.save(path) ? 0 : 1;
        std::printf("%s\n", qPrintable(path));
        app.quit();
    });
    app.exec();
    return status;
}
