#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts a program for the settings browser's "Send By E-Mail" without waiting for it: the desktop's mail
// program must outlive the dialog. True when the program started. The arguments reach the program one by one,
// never through a shell.
using MailLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// The launcher in use: QProcess::startDetached unless another one was set. GUI thread only.
const MailLauncher& CurrentMailLauncher();

// Replaces the launcher (tests); an empty one goes back to QProcess::startDetached.
void SetMailLauncher(MailLauncher launcher);
