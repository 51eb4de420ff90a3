// The standalone program's start, end to end: a start-up that fails shows the failure box and ends with -1,
// reached through a window that cannot be made (the shipped program has no switch for it). A program of its
// own, since the program makes and ends its own application objects.
#include "platform/ScriptedPrompt.h"
#include "standalone/MainWindow.h"
#include "standalone/StandaloneProgram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every folder of the program, and its scripted answers, in a temporary folder.
class ProgramStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile answers(folder.filePath("answers.txt"));
        ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
        answers.write("ok\n");
        answers.close();
        QDir().mkpath(folder.filePath("runtime"));
        QFile::setPermissions(folder.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HALVO_ROOT", folder.filePath("root").toUtf8());
        qputenv("HALVO_RUNTIME_DIR", folder.filePath("runtime").toUtf8());
        qputenv("XDG_RUNTIME_DIR", folder.filePath("runtime").toUtf8());
        qputenv("HALVO_PROMPT_SCRIPT", folder.filePath("answers.txt").toUtf8());
        qputenv("HALVO_PROMPT_LOG", Log().toUtf8());
    }

    QString Log() const { return folder.filePath("prompts.jsonl"); }
    QByteArray Shown() const { return ReadAll(Log()); }

    int Run(const StandaloneProgram::WindowFactory& makeWindow)
    {
        char name[] = "halvo2";
        char* arguments[] = {name, nullptr};
        int count = 1;
        return StandaloneProgram::Run(count, arguments, makeWindow);
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(ProgramStart, AFailureShowsTheBoxAndEndsWithMinusOne)
{
    bool asked = false;
    const int code = Run(
        [&](StandaloneHostAdapter*) -> std::unique_ptr<MainWindow>
        {
            asked = true;
            throw std::runtime_error("no window");
        });
    EXPECT_TRUE(asked);
    EXPECT_EQ(code, -1);
    const QByteArray shown = Shown();
    EXPECT_TRUE(shown.contains("\"title\":\"Vorlund\"")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        "A general error occurred while starting the application.  Reinstalling may fix the problem."));
    EXPECT_TRUE(shown.contains("\"icon\":\"critical\""));
    EXPECT_TRUE(shown.contains("\"buttons\":\"ok\""));
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the box's own application object is gone again";
}

TEST_F(ProgramStart, WithoutAFailureTheWindowRunsUntilItCloses)
{
    const int code = Run(
        [](StandaloneHostAdapter* adapter)
        {
            auto window = std::make_unique<MainWindow>(adapter);
            QTimer::singleShot(0, window.get(), &QWidget::close);
            return window;
        });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Shown(), QByteArray());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
