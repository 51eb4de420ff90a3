/*
 * Adds a run button to the main window and ties its visibility to the base window's states. A
 * click and the start-up timer both end in Run(0).
 */
#include "standalone/Halvo2MainWindow.h"

#include "image/app/BaseGraphicsApplication.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

Halvo2MainWindow::Halvo2MainWindow(StandaloneHostAdapter* hostAdapter) : MainWindow(hostAdapter)
{
    setWindowIcon(BaseGraphicsApplication::ApplicationIcon());
    runButton = new QPushButton(tr("Run Halvo"), centralWidget());
    runButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    runButton->setMinimumWidth(150);
    centralWidget()->layout()->addWidget(runButton);
    centralWidget()->layout()->setAlignment(runButton, Qt::AlignHCenter);
    connect(runButton, &QPushButton::clicked, this, &Halvo2MainWindow::OnRunHalvoSelected);
    idleState->assignProperty(runButton, "visible", true);
    dialogState->assignProperty(runButton, "visible", false);
    processingState->assignProperty(runButton, "visible", false);
    // With this as context, the timer does not fire into a destroyed window.
    QTimer::singleShot(800, this, &Halvo2MainWindow::autorunIfAutomated);
}

Halvo2MainWindow::~Halvo2MainWindow() = default;

void Halvo2MainWindow::AddedFilesFromCommandLine()
{
    // Changing the idle state keeps the button hidden when that state is entered again; hide()
    // covers the present moment.
    idleState->assignProperty(runButton, "visible", false);
    runButton->hide();
    MainWindow::AddedFilesFromCommandLine();
}

void Halvo2MainWindow::OnRunHalvoSelected()
{
    Run(0);
}

void Halvo2MainWindow::autorunIfAutomated()
{
    // Tested when the timer fires, not at construction.
    if (IsAutomated())
    {
        Run(0);
    }
}
