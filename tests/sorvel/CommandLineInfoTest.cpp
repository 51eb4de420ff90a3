/*
 * Checks how CommandLineInfo turns an argument list into a shell command, a file name and, for
 * printing to a given printer, the printer, driver and port names. One test runs a table of switch
 * combinations, the other fills the positional fields.
 */
#include "sorvel/CommandLineInfo.h"

#include <gtest/gtest.h>

TEST(CommandLineInfo, SwitchTable)
{
    using C = CommandLineInfo;
    struct Case
    {
        QStringList arguments;
        C::ShellCommand command;
        QString fileName;
    };
    // Starts with a slash like a switch and contains a space, yet must be taken whole as a file
    // name.
    const QString doc = "/home/u/My Settings/Soft.f1s";
    // "p" and "dde" match in lower case only, whereas the register and unregister switches match
    // in any case. The first file name is kept when another path follows.
    const Case cases[] = {
        {{}, C::FileNew, ""},
        {{doc}, C::FileOpen, doc},
        {{"relative/Soft.f1s"}, C::FileOpen, "relative/Soft.f1s"},
        {{"Soft.f1s"}, C::FileOpen, "Soft.f1s"},
        {{"/p", doc}, C::FilePrint, doc},
        {{"-p", doc}, C::FilePrint, doc},
        {{"/P", doc}, C::FileOpen, doc}, // "p" is exact case; "P" is an unknown switch
        {{doc, "/pt", "printer"}, C::FilePrintTo, doc},
        {{"/dde"}, C::FileDDE, ""},
        {{"/DDE", doc}, C::FileOpen, doc},
        {{"/REGISTER"}, C::AppRegister, ""},
        {{"-regserverperuser", doc}, C::AppRegister, doc},
        {{"/Unregister"}, C::AppUnregister, ""},
        {{"/UnregServerPerUser"}, C::AppUnregister, ""},
        {{"/Embedding", doc}, C::FileOpen, doc},
        {{doc, "/Automation"}, C::FileOpen, doc},
        {{doc, "/whatever"}, C::FileOpen, doc},
        {{"/p", "/whatever", doc}, C::FilePrint, doc},   // an unknown switch leaves the command set
        {{"/p", "/Register", doc}, C::AppRegister, doc}, // the last command wins
        {{doc, "/other/second.f1s"}, C::FileOpen, doc},
        {{"/"}, C::FileNew, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // A new object per row keeps results from carrying over.
        CommandLineInfo info;
        info.ParseCommandLine(c.arguments);
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(info.m_strFileName, c.fileName);
    }
}

TEST(CommandLineInfo, PrintToTakesPrinterDriverAndPort)
{
    CommandLineInfo info;
    // Plain arguments fill the fields in order; "extra" finds none left and must not replace
    // "port".
    info.ParseCommandLine({"/pt", "doc.f1s", "printer", "driver", "port", "extra"});
    EXPECT_EQ(info.m_nShellCommand, CommandLineInfo::FilePrintTo);
    EXPECT_EQ(info.m_strFileName, "doc.f1s");
    EXPECT_EQ(info.m_strPrinterName, "printer");
    EXPECT_EQ(info.m_strDriverName, "driver");
    EXPECT_EQ(info.m_strPortName, "port");
}
