/*
 * Checks that the two application data variables point below the temporary folder while the object
 * lives and return to their earlier state afterwards. The first test runs through combinations of
 * unset, empty and set variables with a folder the object makes itself. The second passes in a
 * folder and checks that it outlives the object. Inner blocks end the object's life so that the
 * checks after them see what its destructor did.
 */
#include "support/TemporaryAppDataFolders.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace
{

using Value = std::optional<QByteArray>;

Value Read(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? Value(qgetenv(name)) : std::nullopt;
}

// Puts a variable into the state a row asks for; nullopt removes it, which differs from setting it
// to an empty value.
void Write(const char* name, const Value& value)
{
    value ? qputenv(name, *value) : qunsetenv(name);
}

std::string Show(const Value& value)
{
    return value ? '"' + value->toStdString() + '"' : std::string("unset");
}

struct Before
{
    Value user;
    Value common;
};

// Unset, set but empty, and set: an empty variable must come back empty, not unset.
const Before kBefore[] = {
    {std::nullopt, std::nullopt},
    {QByteArray(""), QByteArray("/elsewhere/common")},
    {QByteArray("/old/user"), std::nullopt},
    {QByteArray("/old/user"), QByteArray("")},
};

} // namespace

TEST(TemporaryAppDataFolders, PointsBothVariablesBelowItsFolderAndPutsThemBackAsTheyWere)
{
    for (const Before& before : kBefore)
    {
        SCOPED_TRACE("user " + Show(before.user) + ", common " + Show(before.common));
        Write("HALVO_USER_APPDATA", before.user);
        Write("HALVO_COMMON_APPDATA", before.common);
        QString own;
        {
            halvo_test::TemporaryAppDataFolders folders;
            ASSERT_TRUE(folders.IsValid());
            // Taken as the parent of the user folder, since the class has no getter for it. This
            // works on the path alone, so the user folder need not exist. It is kept outside the
            // block for the check that the folder is gone.
            own = QFileInfo(folders.UserAppData()).path();
            EXPECT_TRUE(QFileInfo(own).isDir());
            EXPECT_EQ(folders.UserAppData(), QDir(own).filePath("user"));
            EXPECT_EQ(folders.CommonAppData(), QDir(own).filePath("common"));
            EXPECT_EQ(Read("HALVO_USER_APPDATA"), Value(QFile::encodeName(folders.UserAppData())));
            EXPECT_EQ(Read("HALVO_COMMON_APPDATA"), Value(QFile::encodeName(folders.CommonAppData())));
        }
        EXPECT_EQ(Read("HALVO_USER_APPDATA"), before.user);
        EXPECT_EQ(Read("HALVO_COMMON_APPDATA"), before.common);
        EXPECT_FALSE(QFileInfo::exists(own));
    }
    // The last row leaves its own values behind; later tests in this program must not see them.
    Write("HALVO_USER_APPDATA", std::nullopt);
    Write("HALVO_COMMON_APPDATA", std::nullopt);
}

TEST(TemporaryAppDataFolders, BelowAGivenFolderLeavesThatFolderToItsOwner)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Write("HALVO_USER_APPDATA", QByteArray("/old/user"));
    Write("HALVO_COMMON_APPDATA", std::nullopt);
    {
        halvo_test::TemporaryAppDataFolders folders(root.path());
        EXPECT_EQ(Read("HALVO_USER_APPDATA"), Value(QFile::encodeName(root.filePath("user"))));
        EXPECT_EQ(Read("HALVO_COMMON_APPDATA"), Value(QFile::encodeName(root.filePath("common"))));
        // The object makes neither folder itself, so one is made here to show below that its
        // contents survive too.
        ASSERT_TRUE(QDir().mkpath(folders.UserAppData()));
    }
    EXPECT_EQ(Read("HALVO_USER_APPDATA"), Value("/old/user"));
    EXPECT_EQ(Read("HALVO_COMMON_APPDATA"), std::nullopt);
    EXPECT_TRUE(QFileInfo(root.filePath("user")).isDir());
    Write("HALVO_USER_APPDATA", std::nullopt);
}
