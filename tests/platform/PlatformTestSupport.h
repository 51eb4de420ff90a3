#pragma once

// Helpers for tests that run against a temporary root: environment changes that undo themselves, file
// helpers, and a runner that starts one of our programs with scripted prompt answers and reads back
// what it showed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace halvo_test
{

// Sets and clears environment variables for one test and restores them afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved)
        {
            if (value)
            {
                qputenv(name.c_str(), *value);
            }
            else
            {
                qunsetenv(name.c_str());
            }
        }
    }

    void Set(const char* name, const QString& value)
    {
        Save(name);
        qputenv(name, value.toUtf8());
    }

    void Unset(const char* name)
    {
        Save(name);
        qunsetenv(name);
    }

private:
    void Save(const char* name)
    {
        if (m_saved.count(name) == 0)
        {
            m_saved[name] =
                qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        }
    }

    std::map<std::string, std::optional<QByteArray>> m_saved;
};

// The variables that move every root of the folder map and the registry; a test clears them all and
// then sets what it needs, so that nothing of the machine running the tests leaks in.
inline void ClearRedirections(ScopedEnvironment& environment)
{
    for (const char* name :
         {"HALVO_ROOT", "HALVO_USER_APPDATA", "HALVO_COMMON_APPDATA", "HALVO_PROGRAM_FILES",
          "HALVO_PROGRAM_FILES_X86", "HALVO_REGISTRY_DIR", "HALVO_RUNTIME_DIR", "HALVO_PREFIX", "HALVO_WOW64",
          "HALVO_PROMPT_SCRIPT", "HALVO_PROMPT_LOG"})
    {
        environment.Unset(name);
    }
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// UTF-16 with a byte-order mark, little- or big-endian.
inline QByteArray Utf16WithBom(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    bytes.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar unit : text)
    {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1000;
    QByteArray standardError;
    QList<QJsonObject> prompts; // every box and picker shown, in order
};

// Runs a program to its end with the given environment, scripted answers and arguments. The prompt log
// and answers live in a private temporary folder.
inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             QProcessEnvironment environment, const QStringList& answers,
                             const QString& workingFolder = QString())
{
    ProgramRun run;
    QTemporaryDir scratch;
    const QString script = scratch.filePath(QStringLiteral("answers.txt"));
    const QString log = scratch.filePath(QStringLiteral("prompts.jsonl"));
    WriteFile(script, answers.join(QLatin1Char('\n')).toUtf8());
    environment.insert(QStringLiteral("HALVO_PROMPT_SCRIPT"), script);
    environment.insert(QStringLiteral("HALVO_PROMPT_LOG"), log);

    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
    {
        process.setWorkingDirectory(workingFolder);
    }
    process.start(program, arguments);
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
    {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
    run.standardError = process.readAllStandardError();
    for (const QByteArray& line : ReadFile(log).split('\n'))
    {
        if (!line.isEmpty())
        {
            run.prompts.append(QJsonDocument::fromJson(line).object());
        }
    }
    return run;
}

} // namespace halvo_test
