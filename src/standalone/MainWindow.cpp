#include "standalone/MainWindow.h"

#include "image/app/BaseGraphicsApplication.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

MainWindow::MainWindow(StandaloneHostAdapter* hostAdapter) : QMainWindow(nullptr), hostAdapter(hostAdapter)
{
    setWindowTitle(BaseGraphicsApplication::ProductName());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    fileCounterLabel = new QLabel(central);
    fileCounterBar = new QProgressBar(central);
    fileCounterBar->setTextVisible(false);
    fileCounterBar->setRange(0, 1);
    perFileLabel = new QLabel(central);
    perFileBar = new QProgressBar(central);
    perFileBar->setTextVisible(false);

    layout->addWidget(fileCounterLabel, 0);
    layout->addWidget(fileCounterBar, 0);
    layout->addWidget(perFileLabel, 0);
    layout->addWidget(perFileBar, 0);
    setCentralWidget(central);

    // Shown only while a batch runs, and the counter only for more than one file.
    fileCounterLabel->setVisible(false);
    fileCounterBar->setVisible(false);
    perFileLabel->setVisible(false);
    perFileBar->setVisible(false);
}

MainWindow::~MainWindow() = default;
