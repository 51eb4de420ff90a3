/*
 * Keeps the replacement launcher in a function-local static, created on first use; an empty one
 * counts as not set.
 */
#include "settings/MailLauncher.h"

#include <QProcess>

namespace
{

MailLauncher& Replacement()
{
    static MailLauncher launcher;
    return launcher;
}

bool StartDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace

const MailLauncher& CurrentMailLauncher()
{
    // Static, because the caller receives a reference to it.
    static const MailLauncher detached = StartDetached;
    return Replacement() ? Replacement() : detached;
}

void SetMailLauncher(MailLauncher launcher)
{
    Replacement() = std::move(launcher);
}
