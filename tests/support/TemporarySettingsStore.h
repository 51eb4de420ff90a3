#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace halvo_test
{

// Points the product's settings store ("Vorlund", "Halvo 2") at an empty temporary folder for the lifetime of
// the object, and puts the application names back afterwards, so tests never read or write the user's own
// preferences.
class TemporarySettingsStore
{
public:
    TemporarySettingsStore()
        : oldOrganization(QCoreApplication::organizationName()),
          oldApplication(QCoreApplication::applicationName())
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vorlund"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvo 2"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
    }

    ~TemporarySettingsStore()
    {
        QSettings().clear();
        QCoreApplication::setOrganizationName(oldOrganization);
        QCoreApplication::setApplicationName(oldApplication);
    }

    TemporarySettingsStore(const TemporarySettingsStore&) = delete;
    TemporarySettingsStore& operator=(const TemporarySettingsStore&) = delete;

    bool IsValid() const { return folder.isValid(); }

private:
    QTemporaryDir folder;
    QString oldOrganization;
    QString oldApplication;
};

} // namespace halvo_test
