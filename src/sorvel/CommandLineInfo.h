#pragma once

#include <QString>
#include <QStringList>

// Sorvel's command line, read by the rules of the application framework's standard parser: switches
// set the command (the last one wins), the first plain argument is the file name, and a file name with
// no command makes it the open command.
class CommandLineInfo
{
public:
    enum ShellCommand
    {
        FileNew, // no command set: nothing given, or only switches that set none
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing,
    };

    // Parses the arguments after the program's name.
    void ParseCommandLine(const QStringList& arguments);

    // Whether an argument is a switch. "-" marks one; "/" does too (the switch form of the desktop's
    // file associations), but only when no further "/" follows it, since an absolute path also begins
    // with "/".
    static bool IsSwitch(const QString& argument);

    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    QString m_strPrinterName;
    QString m_strDriverName;
    QString m_strPortName;

private:
    void ParseParam(const QString& param, bool isSwitch);
};
