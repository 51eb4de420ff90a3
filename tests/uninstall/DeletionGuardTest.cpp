/*
 * Pins down what the uninstaller may delete, through three checks: whether a product name is
 * plain, whether a path may be removed, and whether a plug-in path belongs to the product. The
 * tests that deal with paths first clear the redirections and then point HALVO_ROOT into a
 * temporary folder. They only ask for verdicts and delete nothing through the guard.
 */
#include "uninstall/DeletionGuard.h"

#include "platform/PlatformTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;

// Spaces around a name and a dot inside it are accepted. Names that are nothing but dots are
// refused, as are both kinds of slash and the wildcards, since such a name could reach beyond one
// entry once it is put into a path or pattern.
TEST(DeletionGuard, PlainProductNames)
{
    struct Case
    {
        QString name;
        bool plain;
    };
    const Case cases[] = {
        {"Halvo 2", true}, {" Halvo 2 ", true}, {"Prismel 4000", true}, {"Halvo.2", true}, {"", false},
        {".", false},      {"..", false},       {"../Halvo 2", false},  {"a/b", false},    {"/", false},
        {"a\\b", false},   {"*", false},        {"Halvo?", false},      {"Halvo*", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(DeletionGuard::IsPlainProductName(c.name), c.plain);
    }
}

TEST(DeletionGuard, RemovablePaths)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    const QString root = temp.path() + "/root";
    environment.Set("HALVO_ROOT", root);
    environment.Set("HOME", temp.path() + "/home");
    ASSERT_TRUE(QDir().mkpath(root + "/Hosts/Editor/Plug-ins"));
    ASSERT_TRUE(QDir().mkpath(temp.path() + "/home"));
    // The two links give protected folders a second, harmless-looking spelling: rootlink/usr is
    // really /usr, and halvoroot/ProgramFiles is the ProgramFiles folder under the root. A check
    // of the text alone would accept both.
    ASSERT_TRUE(QFile::link("/", temp.path() + "/rootlink"));
    ASSERT_TRUE(QFile::link(root, temp.path() + "/halvoroot"));

    struct Case
    {
        QString path;
        bool removable;
    };
    // Most of the accepted paths are never created, so a path need not exist to be removable.
    // Refused are relative paths, entries directly below "/", the home folder and what contains
    // it, the root with its standard folders, and the vendor folders other products may share.
    // Paths with "." or ".." parts are refused as written, even where they would lead to a
    // harmless place.
    const Case cases[] = {
        {root + "/Hosts/Editor/Plug-ins/Halvo 2.so", true},
        {root + "/Hosts/Editor/Plug-ins/Vorlund Halvo 2/", true},
        {temp.path() + "/home/.local/lib/Halvo 2.so", true},
        {root + "/UserAppData/Adobe/x", true},
        {"relative/Halvo 2.so", false},
        {"", false},
        {"/", false},
        {"/usr", false},
        {"/Halvo 2", false},
        {temp.path() + "/home", false},
        {temp.path(), false}, // holds the home folder
        {root, false},
        {root + "/CommonAppData", false},
        {root + "/CommonAppData/Vorlund", false},
        {root + "/ProgramFiles/Vorlund/", false},
        {root + "/UserAppData", false},
        {root + "/Registry", false},
        {root + "/Hosts/../UserAppData", false},
        {root + "/Hosts/./Editor", false},
        {temp.path() + "/rootlink/usr", false}, // a linked parent leads to a top-level folder
        {temp.path() + "/halvoroot/ProgramFiles", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(DeletionGuard::IsRemovablePath(c.path), c.removable);
    }
}

// The product name may stand anywhere in the last path component and in any letter case, so
// "Vorlund HALVO 2" matches "Halvo 2".
TEST(DeletionGuard, PluginPathsMustNameTheProduct)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_ROOT", temp.path() + "/root");
    // None of these files is created, so the verdicts cannot depend on what is on disk.
    const QString plugins = temp.path() + "/Hosts/Plug-ins/";
    EXPECT_TRUE(DeletionGuard::IsProductPluginPath(plugins + "Halvo 2.so", "Halvo 2"));
    EXPECT_TRUE(DeletionGuard::IsProductPluginPath(plugins + "Vorlund HALVO 2", "Halvo 2"));
    EXPECT_FALSE(DeletionGuard::IsProductPluginPath(plugins + "Ombrel 3.so", "Halvo 2"));
    // The plug-in folder itself does not carry the product's name, so it is not taken for the
    // product's plug-in.
    EXPECT_FALSE(DeletionGuard::IsProductPluginPath(temp.path() + "/Hosts/Plug-ins", "Halvo 2"));
    // The right file name is not enough; a relative path is refused.
    EXPECT_FALSE(DeletionGuard::IsProductPluginPath("Halvo 2.so", "Halvo 2"));
    EXPECT_FALSE(DeletionGuard::IsProductPluginPath(plugins + "x.so", ""));
}
