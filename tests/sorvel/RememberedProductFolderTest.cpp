/*
 * Checks that a product folder written to the per-user registry key comes back through both
 * readers. GetRememberedProductFolder reports failure and leaves its output alone when nothing is
 * stored, while BrowseCallbackProc answers with an empty string. The steps share one temporary
 * root and build on each other, so their order matters.
 */
#include "sorvel/RememberedProductFolder.h"

#include "platform/PlatformTestSupport.h"
#include "platform/Registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;

TEST(RememberedProductFolder, RoundTripAndBufferLimit)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_ROOT", temp.path());

    QString folder = "unchanged";
    EXPECT_FALSE(Registry::KeyExists(RegistryHive::CurrentUser, "Software\\Vorlund\\Sorvel\\1.0"));
    EXPECT_FALSE(GetRememberedProductFolder(&folder));
    EXPECT_EQ(folder, "unchanged");
    // Looking creates the key.
    EXPECT_TRUE(Registry::KeyExists(RegistryHive::CurrentUser, "Software\\Vorlund\\Sorvel\\1.0"));
    EXPECT_EQ(BrowseCallbackProc(), "");

    RememberProductFolder("/opt/Prismel 4000");
    EXPECT_TRUE(GetRememberedProductFolder(&folder));
    EXPECT_EQ(folder, "/opt/Prismel 4000");
    EXPECT_EQ(BrowseCallbackProc(), "/opt/Prismel 4000");
    // The raw value is read as well, which pins its type and exact bytes and not just what the two
    // readers make of them.
    RegistryValue value;
    ASSERT_EQ(Registry::QueryValue(RegistryHive::CurrentUser, "Software\\Vorlund\\Sorvel\\1.0",
                                   "Prismel 4000 Folder", &value),
              RegistryResult::Success);
    EXPECT_EQ(value.type, RegSz);
    EXPECT_EQ(value.data, Registry::StringData("/opt/Prismel 4000"));

    // A slash and 258 letters make 259 characters, which still come back whole. One more, 260, is
    // reported as not remembered rather than cut short.
    const QString longest = "/" + QString(258, 'a');
    RememberProductFolder(longest);
    EXPECT_EQ(BrowseCallbackProc(), longest);
    RememberProductFolder(longest + "b");
    EXPECT_FALSE(GetRememberedProductFolder(&folder));
    EXPECT_EQ(BrowseCallbackProc(), "");

    // Whatever its type, the value is read as text up to its first NUL.
    Registry::SetValue(RegistryHive::CurrentUser, "Software\\Vorlund\\Sorvel\\1.0", "Prismel 4000 Folder",
                       RegBinary, QByteArray("/\0x\0\0\0y\0", 8));
    EXPECT_TRUE(GetRememberedProductFolder(&folder));
    EXPECT_EQ(folder, "/x");
}
