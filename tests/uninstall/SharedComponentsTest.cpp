/*
 * Checks that uninstalling one product removes shared files only when no other product still needs
 * them. Sorvel's users are values of one registry key, each named after a product and holding the
 * path, while Stratic's files are listed in one subkey per product. The tests fill the registry
 * and create real files under a temporary folder, run a removal and then look at both. A last test
 * covers the Lightroom preset, which is a plain file per product.
 */
#include "uninstall/SharedComponents.h"

#include "uninstall/LightroomHost.h"
#include "uninstall/SystemOperations.h"

#include "platform/PlatformTestSupport.h"
#include "platform/Registry.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;
using halvo_test::WriteFile;

namespace
{

const RegistryHive HKCU = RegistryHive::CurrentUser;
const RegistryHive HKLM = RegistryHive::LocalMachine;

class SharedComponentsTest : public testing::Test
{
protected:
    // The redirections are cleared first, so that only the HALVO_ROOT set here is in force when a
    // test touches the registry.
    void SetUp() override
    {
        ClearRedirections(m_environment);
        m_environment.Set("HALVO_ROOT", m_temp.path() + "/root");
    }

    QString File(const QString& name)
    {
        const QString path = m_temp.path() + "/Shared/" + name;
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(WriteFile(path, "x"));
        return path;
    }

    static void SetText(RegistryHive hive, const QString& key, const QString& name, const QString& text,
                        RegistryView view = RegistryView::Own)
    {
        // The key is created before its value is set, and creating it again for a second value
        // must also return 0, as several tests add values to one key.
        ASSERT_EQ(Registry::CreateKey(hive, key, view), 0);
        ASSERT_EQ(Registry::SetValue(hive, key, name, RegSz, Registry::StringData(text), view), 0);
    }

    // Members are destroyed in reverse order, so the environment object goes before the folder
    // that HALVO_ROOT names.
    QTemporaryDir m_temp;
    ScopedEnvironment m_environment;
};

} // namespace

TEST_F(SharedComponentsTest, SorvelGoesWithItsLastUser)
{
    const QString sorvel = File("Sorvel/sorvel");
    const QString key = SorvelComponentKeyPath();
    SetText(HKLM, key, "Halvo 2", sorvel);
    SetText(HKLM, key, "Ombrel 3", sorvel);
    // The additional subkey shows later that removing the last user also clears what lies below
    // the key.
    ASSERT_EQ(Registry::CreateKey(HKLM, key + "\\Extra"), 0);

    // Two products are registered, so this call takes away only the Halvo 2 value and leaves the
    // file.
    EXPECT_EQ(RemoveSorvelComponent("Halvo 2"), 0);
    EXPECT_EQ(EnumRegistryValueNames(HKLM, key), QStringList{"Ombrel 3"});
    EXPECT_TRUE(QFileInfo::exists(sorvel));

    // Another product's single value: Sorvel stays, and P's absent value is simply not found.
    EXPECT_EQ(RemoveSorvelComponent("Halvo 2"), 0);
    EXPECT_EQ(EnumRegistryValueNames(HKLM, key), QStringList{"Ombrel 3"});
    // The name compares with its letter case in the last-user test.
    EXPECT_EQ(RemoveSorvelComponent("OMBREL 3"), 0);
    EXPECT_TRUE(QFileInfo::exists(sorvel));
    // Written again so that the next call finds the value, whatever the differently cased call did
    // to it.
    SetText(HKLM, key, "Ombrel 3", sorvel);

    EXPECT_EQ(RemoveSorvelComponent("Ombrel 3"), 0);
    EXPECT_FALSE(QFileInfo::exists(sorvel));
    // The key itself stays, emptied of its values and of the Extra subkey.
    EXPECT_TRUE(Registry::KeyExists(HKLM, key));
    QStringList subkeys;
    ASSERT_EQ(Registry::EnumSubkeys(HKLM, key, &subkeys), 0);
    EXPECT_TRUE(subkeys.isEmpty());
    EXPECT_TRUE(EnumRegistryValueNames(HKLM, key).isEmpty());
}

// The same value is stored in both registry views, so what is left afterwards shows which view the
// removal worked on.
TEST_F(SharedComponentsTest, SorvelKeyIsReadInTheOwnViewUnderWow64)
{
    const QString sorvel = File("Sorvel/sorvel");
    const QString key = SorvelComponentKeyPath();
    SetText(HKLM, key, "Halvo 2", sorvel, RegistryView::Bits32);
    SetText(HKLM, key, "Halvo 2", sorvel, RegistryView::Bits64);
    // Set only after both values are written. From here on the own view is the 32-bit one, so the
    // 32-bit value goes and the 64-bit one stays.
    m_environment.Set("HALVO_WOW64", "1");
    RemoveSorvelComponent("Halvo 2");
    // The value left in the 64-bit view does not count as another user, so the file is deleted.
    EXPECT_FALSE(QFileInfo::exists(sorvel));
    QList<RegistryValue> values;
    ASSERT_EQ(Registry::EnumValues(HKLM, key, &values, RegistryView::Bits32), 0);
    EXPECT_TRUE(values.isEmpty());
    ASSERT_EQ(Registry::EnumValues(HKLM, key, &values, RegistryView::Bits64), 0);
    EXPECT_EQ(values.size(), 1);
}

TEST_F(SharedComponentsTest, SorvelPathFromTheRegistryMustBeRemovable)
{
    const QString key = SorvelComponentKeyPath();
    const QString precious = File("keep/precious");
    // The paths are the file system's root, the redirected root, a path with a ".." part and a
    // relative one. The third resolves to the folder that holds the precious file, so following it
    // would delete that file.
    for (const QString& hostile : {QString("/"), m_temp.path() + "/root",
                                   m_temp.path() + "/Shared/keep/../keep", QString("Shared/keep")})
    {
        SCOPED_TRACE(hostile.toStdString());
        SetText(HKLM, key, "Halvo 2", hostile);
        RemoveSorvelComponent("Halvo 2");
        EXPECT_TRUE(QFileInfo::exists(precious));
        // The product's value goes even when its path is refused, so a bad path does not keep the
        // product registered.
        EXPECT_TRUE(EnumRegistryValueNames(HKLM, key).isEmpty());
    }
}

// A file is removed when the product lists it and no other product does. Here shared.dll is listed
// by both and stays, while own.dll and Other.dll go.
TEST_F(SharedComponentsTest, StraticFilesGoWhenNoOtherProductListsThem)
{
    const QString key = StraticComponentKeyPath();
    const QString shared = File("Stratic/shared.dll");
    const QString own = File("Stratic/own.dll");
    const QString otherCase = File("Stratic/Other.dll");
    const QString folder = m_temp.path() + "/Shared/Stratic/folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    SetText(HKCU, key + "\\Halvo 2", "a", shared);
    SetText(HKCU, key + "\\Halvo 2", "b", own);
    SetText(HKCU, key + "\\Halvo 2", "c", otherCase);
    SetText(HKCU, key + "\\Halvo 2", "d", folder);
    SetText(HKCU, key + "\\Halvo 2", "e", "");
    SetText(HKCU, key + "\\Ombrel 3", "x", shared);
    // Paths compare with their letter case, so this entry does not protect Other.dll.
    SetText(HKCU, key + "\\Ombrel 3", "y", m_temp.path() + "/Shared/Stratic/other.dll"); // case differs

    // The list keeps the order in which the values were written, and it takes in the folder:
    // sorting out what is not a file is left to the removal.
    EXPECT_EQ(GetProductFileList("Halvo 2"), (QStringList{shared, own, otherCase, folder, ""}));
    EXPECT_EQ(GetOtherProductsFileList("Halvo 2"),
              (QStringList{shared, m_temp.path() + "/Shared/Stratic/other.dll"}));

    EXPECT_EQ(RemoveStraticComponent("Halvo 2"), 0);
    EXPECT_TRUE(QFileInfo::exists(shared));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_FALSE(QFileInfo::exists(otherCase));
    EXPECT_TRUE(QFileInfo(folder).isDir()); // files only
    // The product's subkey goes as a whole, including the entries whose files were kept.
    EXPECT_FALSE(Registry::KeyExists(HKCU, key + "\\Halvo 2"));
    EXPECT_TRUE(Registry::KeyExists(HKCU, key + "\\Ombrel 3"));

    // The last product takes every file it lists.
    EXPECT_EQ(RemoveStraticComponent("Ombrel 3"), 0);
    // With Halvo 2's subkey gone, nothing else lists shared.dll. The call returned 0 although
    // Ombrel 3's other entry names a file that no longer exists or never did, so a missing file is
    // not an error.
    EXPECT_FALSE(QFileInfo::exists(shared));
    EXPECT_NE(RemoveStraticComponent("Ombrel 3"), 0); // its subkey is gone
}

// Values placed directly under the component key, not in a product's subkey, are moved to the
// Tonvale 3 subkey during a removal, even one for another product.
TEST_F(SharedComponentsTest, OldLayoutValuesBelongToTonvale)
{
    const QString key = StraticComponentKeyPath();
    const QString tonvaleOnly = File("Stratic/tonvale.dll");
    const QString shared = File("Stratic/shared.dll");
    SetText(HKCU, key, "1", tonvaleOnly);
    SetText(HKCU, key, "2", shared);
    // A number is moved as well and appears in the file list as its decimal text, "7".
    ASSERT_EQ(Registry::SetValue(HKCU, key, "3", RegDword, Registry::DwordData(7)), 0);
    ASSERT_EQ(Registry::SetValue(HKCU, key, "skip", RegNone, QByteArray()), 0);
    SetText(HKCU, key + "\\Halvo 2", "a", shared);

    // The old values have to be moved before the other products' files are gathered. In the
    // opposite order shared.dll would seem to belong to Halvo 2 alone and would be deleted.
    RemoveStraticComponent("Halvo 2");
    EXPECT_TRUE(QFileInfo::exists(shared)); // Tonvale 3 lists it in the same run
    EXPECT_TRUE(QFileInfo::exists(tonvaleOnly));
    // The list is empty although the "skip" value is still there, as the last check shows:
    // EnumRegistryValueNames leaves out values of type REG_NONE.
    EXPECT_EQ(EnumRegistryValueNames(HKCU, key), QStringList());
    EXPECT_EQ(GetProductFileList("Tonvale 3"), (QStringList{tonvaleOnly, shared, "7"}));
    RegistryValue none;
    EXPECT_EQ(Registry::QueryValue(HKCU, key, "skip", &none), 0); // REG_NONE is not a file entry
}

TEST_F(SharedComponentsTest, LightroomPreset)
{
    // Asked before the presets folder exists, so the host counts as absent. Deleting a preset then
    // gives 1168, which differs from the 2 returned below when the host is there but the preset is
    // not.
    LightroomHost absent;
    EXPECT_FALSE(absent.IsPresent());
    EXPECT_EQ(absent.GetPath(3), "");
    EXPECT_EQ(DeleteLightroomPreset("Halvo 2"), 1168);

    const QString presets = m_temp.path() + "/root/UserAppData/Adobe/Lightroom/External Editor Presets";
    ASSERT_TRUE(WriteFile(presets + "/Halvo 2.lrtemplate", "s = {}"));
    ASSERT_TRUE(WriteFile(presets + "/Ombrel 3.lrtemplate", "s = {}"));
    // The preset is made read-only to check that this does not keep it from being deleted.
    ASSERT_TRUE(QFile::setPermissions(presets + "/Halvo 2.lrtemplate", QFile::ReadOwner));

    // A new object is made now that the folder exists, rather than asking the earlier one again.
    LightroomHost host;
    EXPECT_TRUE(host.IsPresent());
    EXPECT_EQ(host.GetDisplayName(), "Adobe Lightroom");
    EXPECT_EQ(host.GetPath(3), presets);
    EXPECT_EQ(host.GetPath(0), "");
    EXPECT_FALSE(host.HostsFilterPlugins());
    EXPECT_FALSE(host.HostsAutomationPlugins());
    EXPECT_FALSE(host.IsWow64());
    EXPECT_EQ(host.GetPresetText(1), "");
    // The comparison is exact, tabs and runs of spaces included. The four %s places stand for the
    // id, the internal name, the title and the editor's full path, in that order.
    EXPECT_EQ(host.GetPresetText(0),
              "s = {\tid = \"%s\",\n        internalName = \"%s\",\n        title = \"%s\",\n        type = "
              "\"ExternalEditor\",\n        value = {\n          externalEditingFormat = "
              "\"TIFF_None_16_AdobeRGB\",\n"
              "          externalEditingFormat_dpi = 240,\n          externalEditorFullPath  = \"%s\",\n     "
              "   },\n"
              "        version = 0,\n    }");

    EXPECT_EQ(DeleteLightroomPreset("Halvo 2"), 0);
    EXPECT_FALSE(QFileInfo::exists(presets + "/Halvo 2.lrtemplate"));
    // Another product's preset in the same folder must survive.
    EXPECT_TRUE(QFileInfo::exists(presets + "/Ombrel 3.lrtemplate"));
    EXPECT_EQ(DeleteLightroomPreset("Halvo 2"), 2);

    m_environment.Set("HALVO_WOW64", "1");
    // A fresh host sees the variable just set; the one above answered false before that.
    EXPECT_TRUE(LightroomHost().IsWow64());
}
