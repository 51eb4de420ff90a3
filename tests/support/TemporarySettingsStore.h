#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace halvo_test
{

// Points the product's settings store ("Vorlund", "Halvo 2") at an empty temporary folder for the lifetime of
// the object, and puts the application names and the settings folder back afterwards, so tests never read or
// write the user's own preferences and settings made after it never land in a deleted folder.
class TemporarySettingsStore
{
public:
    TemporarySettingsStore()
        : oldOrganization(QCoreApplication::organizationName()),
          oldApplication(QCoreApplication::applicationName()), oldFolder(UserSettingsFolder())
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vorlund"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvo 2"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
    }

    ~TemporarySettingsStore()
    {
        QSettings().clear();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, oldFolder);
        QCoreApplication::setOrganizationName(oldOrganization);
        QCoreApplication::setApplicationName(oldApplication);
    }

    TemporarySettingsStore(const TemporarySettingsStore&) = delete;
    TemporarySettingsStore& operator=(const TemporarySettingsStore&) = delete;

    bool IsValid() const { return folder.isValid(); }

    // The folder that user-scope settings in the native format go to now. Qt offers no getter for it, but a
    // settings object's file name is "<folder>/<organization>/<application>.conf"; nothing is written.
    static QString UserSettingsFolder()
    {
        const QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("organization"),
                              QStringLiteral("application"));
        return QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
    }

private:
    QTemporaryDir folder;
    QString oldOrganization;
    QString oldApplication;
    QString oldFolder;
};

} // namespace halvo_test
