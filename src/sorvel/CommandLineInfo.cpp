/*
 * Sorts each argument into switch or plain text and updates the command or the names from it, in
 * the order given. The choice of the open command waits until the end, because it depends on no
 * switch having set another command.
 */
#include "sorvel/CommandLineInfo.h"

// "/p" is a switch, while "/home/a.f1s" has a second "/" and counts as a path.
bool CommandLineInfo::IsSwitch(const QString& argument)
{
    if (argument.startsWith(QLatin1Char('-')))
    {
        return true;
    }
    return argument.startsWith(QLatin1Char('/')) && argument.indexOf(QLatin1Char('/'), 1) < 0;
}

void CommandLineInfo::ParseCommandLine(const QStringList& arguments)
{
    for (const QString& argument : arguments)
    {
        const bool isSwitch = IsSwitch(argument);
        ParseParam(isSwitch ? argument.mid(1) : argument, isSwitch);
    }
    // Done after the loop so that a command switch works before or after the file name.
    if (m_nShellCommand == FileNew && !m_strFileName.isEmpty())
    {
        m_nShellCommand = FileOpen;
    }
}

void CommandLineInfo::ParseParam(const QString& param, bool isSwitch)
{
    if (isSwitch)
    {
        const auto anyCase = [&](std::initializer_list<const char*> names)
        {
            for (const char* name : names)
            {
                if (param.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                {
                    return true;
                }
            }
            return false;
        };
        // The print and DDE switches match in lower case only, so "P" sets nothing; the register
        // switches match in any case.
        if (param == QLatin1String("p"))
        {
            m_nShellCommand = FilePrint;
        }
        else if (param == QLatin1String("pt"))
        {
            m_nShellCommand = FilePrintTo;
        }
        else if (param == QLatin1String("dde"))
        {
            m_nShellCommand = FileDDE;
        }
        else if (anyCase({"Register", "Regserver", "RegisterPerUser", "RegserverPerUser"}))
        {
            m_nShellCommand = AppRegister;
        }
        else if (anyCase({"Unregister", "Unregserver", "UnregisterPerUser", "UnregserverPerUser"}))
        {
            m_nShellCommand = AppUnregister;
        }
        // "Embedding", "Automation" and any other switch set no command and leave the one set.
        return;
    }
    if (m_strFileName.isEmpty())
    {
        m_strFileName = param;
    }
    else if (m_nShellCommand == FilePrintTo)
    {
        // After "pt" the plain arguments fill file, printer, driver and port in turn. Without it,
        // those after the file name are dropped.
        if (m_strPrinterName.isEmpty())
        {
            m_strPrinterName = param;
        }
        else if (m_strDriverName.isEmpty())
        {
            m_strDriverName = param;
        }
        else if (m_strPortName.isEmpty())
        {
            m_strPortName = param;
        }
    }
}
