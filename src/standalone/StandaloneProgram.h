#pragma once

#include <functional>
#include <memory>

class MainWindow;
class StandaloneHostAdapter;

// The standalone program from start to end: the application object, the main window with the files named
// on the command line, the hand-over to an instance that still collects files, the run, and the box that
// reports a start-up that failed.
class StandaloneProgram
{
public:
    // Makes the program's main window for the adapter; the program's own is a Halvo2MainWindow.
    using WindowFactory = std::function<std::unique_ptr<MainWindow>(StandaloneHostAdapter* adapter)>;

    // Runs the program and returns its exit code: 0 after a run or a hand-over, -1 after a failure that
    // reached the start-up failure box. makeWindow replaces the window the program makes (tests reach the
    // failure path through it).
    static int Run(int& argc, char** argv, const WindowFactory& makeWindow = {});
};
