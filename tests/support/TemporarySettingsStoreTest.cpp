#include "support/TemporarySettingsStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::TemporarySettingsStore;

namespace
{

// Whether path lies inside folder.
bool Inside(const QString& path, const QString& folder)
{
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

} // namespace

// Settings made after a store ended go where they went before it, not into its deleted folder; a store made
// inside another gives the outer one its folder back.
TEST(TemporarySettingsStore, PutsTheSettingsFolderAndTheNamesBack)
{
    QTemporaryDir before;
    ASSERT_TRUE(before.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, before.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Earlier"));
    QCoreApplication::setApplicationName(QStringLiteral("Program"));
    QString outerFile;
    {
        TemporarySettingsStore outer;
        ASSERT_TRUE(outer.IsValid());
        outerFile = QSettings().fileName();
        EXPECT_FALSE(Inside(outerFile, before.path())) << outerFile.toStdString();
        EXPECT_TRUE(outerFile.endsWith(QStringLiteral("/Vorlund/Halvo 2.conf"))) << outerFile.toStdString();
        {
            TemporarySettingsStore inner;
            EXPECT_NE(QSettings().fileName(), outerFile);
        }
        EXPECT_EQ(QSettings().fileName(), outerFile);
        QSettings().setValue(QStringLiteral("kept"), 1);
        EXPECT_EQ(QSettings().value(QStringLiteral("kept")).toInt(), 1);
    }
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Earlier"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Program"));
    EXPECT_EQ(TemporarySettingsStore::UserSettingsFolder(), QDir::cleanPath(before.path()));
    EXPECT_TRUE(Inside(QSettings().fileName(), before.path())) << QSettings().fileName().toStdString();
}
