/*
 * Exercises the steps that take a setting document from bytes on disk to a filed copy: reading and
 * decoding UTF-16, splitting and joining paths, making the destination folder, and copying or
 * unpacking the contents. The functions return 0 for success and -1 for failure and hand results
 * back through pointers, so the tests look at both the code and what is left in the outputs. Tests
 * that touch the disk use a temporary folder, and SettingDocumentTest also points HALVO_ROOT at it
 * so that product folders are made there.
 */
#include "sorvel/SettingDocument.h"

#include "sorvel/SorvelFileOperations.h"

#include "platform/PlatformTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using halvo_test::ClearRedirections;
using halvo_test::ReadFile;
using halvo_test::ScopedEnvironment;
using halvo_test::Utf16WithBom;
using halvo_test::WriteFile;

// The input needs a byte order mark and at least one whole 16-bit unit, so 4 bytes is the shortest
// that passes, and the byte count must be even. FF FE puts the low byte first and FE FF the high
// byte: after FE FF the bytes 30 42 give U+3042.
TEST(DecodeUtf16WithBom, ByteOrderMarksAndBadSizes)
{
    struct Case
    {
        const char* label;
        QByteArray bytes;
        ResultCode result;
        QString text;
    };
    // Lengths are passed along with literals that hold zero bytes, because QByteArray would
    // otherwise stop at the first zero: the "one unit" input would shrink from 4 bytes to 3 and be
    // refused.
    const Case cases[] = {
        {"little-endian",
         QByteArray("\xFF\xFE"
                    "A\0\xE9\0",
                    6),
         0, QString("A\u00e9")},
        {"big-endian", QByteArray("\xFE\xFF\0A\x30\x42", 6), 0, QString("A\u3042")},
        {"one unit", QByteArray("\xFF\xFEZ\0", 4), 0, QString("Z")},
        {"lone surrogate kept", QByteArray("\xFE\xFF\xD8\x00", 4), 0, QString(QChar(0xD800))},
        {"empty", QByteArray(), -1, QString()},
        {"three bytes", QByteArray("\xFF\xFEZ", 3), -1, QString()},
        {"mark alone", QByteArray("\xFF\xFE", 2), -1, QString()},
        {"odd length", QByteArray("\xFF\xFEZ\0Y", 5), -1, QString()},
        {"utf-8 without mark", QByteArray("<setting/>"), -1, QString()},
        {"utf-8 mark", QByteArray("\xEF\xBB\xBF<s/>"), -1, QString()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Starts with content so that a cleared output can be told from one that was never
        // touched.
        QString text = "stale";
        EXPECT_EQ(DecodeUtf16WithBom(c.bytes, &text), c.result);
        EXPECT_EQ(text, c.text); // cleared on failure
    }
}

TEST(SorvelFileOperations, PathParts)
{
    struct Case
    {
        QString path;
        ResultCode parentResult;
        QString parent;
        ResultCode nameResult;
        QString name;
    };
    // The two functions fail independently. A name without a slash has neither part, a file
    // directly under / has a name but no parent, and a path ending in a slash yields an empty name
    // that still counts as success.
    const Case cases[] = {
        {"/home/u/a.f1s", 0, "/home/u", 0, "a.f1s"},
        {"docs/a.f1s", 0, "docs", 0, "a.f1s"},
        {"a.f1s", -1, "", -1, ""},
        {"/a.f1s", -1, "", 0, "a.f1s"},
        {"/home/u/", 0, "/home/u", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.toStdString());
        QString parent;
        QString name;
        EXPECT_EQ(ParentFolder(c.path, &parent), c.parentResult);
        EXPECT_EQ(parent, c.parent);
        EXPECT_EQ(FileNamePart(c.path, &name), c.nameResult);
        EXPECT_EQ(name, c.name);
    }
    QString joined;
    // The slash goes in even when both parts are empty, and the result is still a success.
    EXPECT_EQ(JoinPath("", "", &joined), 0);
    EXPECT_EQ(joined, "/");
    EXPECT_EQ(JoinPath("/a", "b c", &joined), 0);
    EXPECT_EQ(joined, "/a/b c");
}

TEST(SorvelFileOperations, WritingAndCopying)
{
    QTemporaryDir temp;
    const QString folder = temp.path();
    QString path;
    // The flag before the output pointer says whether an existing file may be replaced. With false
    // the second write fails and "abc" stays; with true even empty contents take its place.
    EXPECT_EQ(WriteWholeFile(folder, "new", "abc", false, &path), 0);
    EXPECT_EQ(path, folder + "/new");
    EXPECT_EQ(ReadFile(path), "abc");
    EXPECT_EQ(WriteWholeFile(folder, "new", "xyz", false, &path), -1);
    EXPECT_EQ(ReadFile(path), "abc");
    EXPECT_EQ(WriteWholeFile(folder, "new", "", true, &path), 0);
    EXPECT_EQ(ReadFile(path), "");
    // The target folder has to exist already, as it is not made here. The output path is filled in
    // all the same, so callers must go by the result and not by the path.
    EXPECT_EQ(WriteWholeFile(folder + "/missing", "x", "a", true, &path), -1);
    EXPECT_EQ(path, folder + "/missing/x");

    bool exists = false;
    EXPECT_EQ(NameExistsInFolder(folder, "new", &exists), 0);
    EXPECT_TRUE(exists);
    // Joined to the folder, an empty name would point at the folder itself, which does exist; it
    // must still be reported as absent.
    EXPECT_EQ(NameExistsInFolder(folder, "", &exists), 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(NameExistsInFolder(folder, "none", &exists), 0);
    EXPECT_FALSE(exists);

    // A read-only source gives a writable copy with the source's other permissions.
    ASSERT_TRUE(WriteFile(folder + "/src/doc.f1s", "payload"));
    ASSERT_TRUE(QFile::setPermissions(folder + "/src/doc.f1s", QFile::ReadOwner | QFile::ReadGroup));
    ASSERT_TRUE(QDir().mkpath(folder + "/dst"));
    QString copied;
    EXPECT_EQ(CopyIntoFolder(folder + "/src/doc.f1s", folder + "/dst", true, &copied), 0);
    EXPECT_EQ(copied, folder + "/dst/doc.f1s");
    EXPECT_EQ(ReadFile(copied), "payload");
    // The mask limits the comparison to these five bits, because Qt may also report flags for the
    // current user. Owner write is the one bit added to the source's permissions; group write and
    // read for others stay off.
    EXPECT_EQ(QFile::permissions(copied) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::WriteGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // The copy made above is still there, so without leave to replace it this call has to fail.
    EXPECT_EQ(CopyIntoFolder(folder + "/src/doc.f1s", folder + "/dst", false, &copied), -1);
    // A bare file name has no parent or name part by the rules in PathParts, and it fails like a
    // source that does not exist.
    EXPECT_EQ(CopyIntoFolder("doc.f1s", folder + "/dst", true, &copied), -1);
    EXPECT_EQ(CopyIntoFolder(folder + "/src/none.f1s", folder + "/dst", true, &copied), -1);
}

// Settings documents are read whole, up to 256 MiB; a larger file is refused before anything is allocated
// for it. The files are sparse, so the test costs no disk.
TEST(SorvelFileOperations, ReadsFilesUpTo256MiB)
{
    QTemporaryDir temp;
    // The limit is inclusive: 268435456 bytes are read, while 268435457 are refused.
    const qint64 cap = 256ll * 1024 * 1024;
    const struct
    {
        qint64 size;
        int expected;
    } cases[] = {{0, 0}, {3, 0}, {cap, 0}, {cap + 1, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        const QString path = temp.filePath(QString::number(c.size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        // Nine bytes long, so the size check below also shows that a refused read leaves the
        // caller's buffer as it was.
        QByteArray bytes("untouched");
        EXPECT_EQ(ReadWholeFile(path, &bytes), c.expected);
        EXPECT_EQ(bytes.size(), c.expected == 0 ? c.size : 9);
        QFile::remove(path);
    }
    QByteArray bytes;
    // Reading a folder fails like reading a missing file.
    EXPECT_EQ(ReadWholeFile(temp.path(), &bytes), -1);
    EXPECT_EQ(ReadWholeFile(temp.filePath("missing"), &bytes), -1);
}

// A replacement is written beside the old file and renamed over it: the old file's contents are never
// overwritten in place, so another name for them (a hard link) still holds them afterwards.
TEST(SorvelFileOperations, ReplacingWritesANewFile)
{
    QTemporaryDir temp;
    QString path;
    ASSERT_EQ(WriteWholeFile(temp.path(), "doc.f1s", "old contents", false, &path), 0);
    // Both names now lead to the same file data. Writing in place would change what both of them
    // show, whereas a rename over doc.f1s leaves this name on the old data.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(temp.filePath("other name")).constData()),
              0);
    ASSERT_EQ(WriteWholeFile(temp.path(), "doc.f1s", "new", true, &path), 0);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(temp.filePath("other name")), "old contents");
    // Nothing is left behind beside the document.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);

    // A write that fails part-way (at a file-size limit, which binds root too) keeps the old document.
    int result = 0;
    {
        // The limit object lives only in this block, and the result is carried out of it, so the
        // checks that follow run after the limit object is gone. The 20 bytes to be written are
        // well above the limit.
        const halvo_test::FileSizeLimit limit(2);
        ASSERT_TRUE(limit.Applied());
        result = WriteWholeFile(temp.path(), "doc.f1s", "much longer contents", true, &path);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

namespace
{

// Gives each test its own root. The environment member is declared after the temporary folder and
// is therefore destroyed first, while the folder it refers to still exists.
class SettingDocumentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ClearRedirections(m_environment);
        m_environment.Set("HALVO_ROOT", m_temp.path());
    }

    // Writes to the same path on each call, so a new document replaces the one before it; use the
    // returned path before calling again. The check is EXPECT_TRUE because gtest's fatal ASSERT
    // macros cannot be used in a function that returns a value.
    QString Document(const QString& text, bool bigEndian = false)
    {
        const QString path = m_temp.path() + "/docs/doc.f1s";
        EXPECT_TRUE(WriteFile(path, Utf16WithBom(text, bigEndian)));
        return path;
    }

    QTemporaryDir m_temp;
    ScopedEnvironment m_environment;
};

} // namespace

TEST_F(SettingDocumentTest, DecodeFindsTheDestinationAndMakesIt)
{
    QString destination, name, set, filter;
    // Both flags start as true so that the false results below must have been written by the call.
    bool oldStyle = true;
    bool needsFolder = true;
    const QString path = Document(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<setting set=\"Halvo 2\" filter=\"Halvo\" "
        "vlxml_version=\"1\"><languages/><parameters><param keyid=\"1214606701\">5</param></parameters>"
        "</setting>",
        true);
    // The folder is built as UserAppData/Vorlund, then the set, then the filter. Decoding already
    // makes it on disk, so a caller that stops here leaves empty folders behind.
    ASSERT_EQ(DecodeSettingDocument(path, &destination, &name, &set, &filter, &oldStyle, &needsFolder), 0);
    EXPECT_EQ(destination, m_temp.path() + "/UserAppData/Vorlund/Halvo 2/Halvo");
    EXPECT_TRUE(QFileInfo(destination).isDir());
    EXPECT_EQ(set, "Halvo 2");
    EXPECT_EQ(filter, "Halvo");
    EXPECT_FALSE(oldStyle);
    EXPECT_FALSE(needsFolder);

    // For the set "Prismel 4000" the destination is left for the user to choose: needsFolder comes
    // back true, no path is given and no folder is made. Clearing the earlier path first keeps it
    // from being mistaken for a result of this call.
    destination.clear();
    ASSERT_EQ(DecodeSettingDocument(Document("<setting set='Prismel 4000' filter='Grain'/>"), &destination,
                                    &name, &set, &filter, &oldStyle, &needsFolder),
              0);
    EXPECT_TRUE(needsFolder);
    EXPECT_TRUE(destination.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + "/UserAppData/Vorlund/Prismel 4000"));
}

// The set, filter and name attributes turn into folder and file names, so each has to be one plain
// path part. Dots, both kinds of slash and a drive such as C: are refused, also where Linux would
// allow the characters. The values are judged after the XML parser has resolved references, so
// &#x2F; counts as a slash.
TEST_F(SettingDocumentTest, DecodeRefusesWhatCannotBeFiledSafely)
{
    const char* documents[] = {
        "<setting set=\"Halvo 2\" filter=\"Halvo\">",                       // not well-formed
        "<settings set=\"Halvo 2\" filter=\"Halvo\"/>",                     // other root
        "<Setting set=\"Halvo 2\" filter=\"Halvo\"/>",                      // root names match case
        "<setting filter=\"Halvo\"/>",                                      // no set
        "<setting set=\"Halvo 2\"/>",                                       // no filter
        "<setting set=\"..\" filter=\"Halvo\"/>",                           // leaves the Vorlund folder
        "<setting set=\"Halvo 2\" filter=\".\"/>",                          //
        "<setting set=\"Halvo 2\" filter=\"a/b\"/>",                        //
        "<setting set=\"Halvo 2\" filter=\"a&#x2F;b\"/>",                   // a separator as a reference
        "<setting set=\"Halvo 2\" filter=\"a\\b\"/>",                       //
        "<setting set=\"C:\" filter=\"Halvo\"/>",                           //
        "<setting set=\"Prismel 4000\" filter=\"../x\"/>",                  // the picker road too
        "<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"..\"/>", //
        "<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"a\\b.f1s\"/>", //
        "<setting set=\"Halvo 2\" filter=\"Halvo\"/><setting/>",                  // two roots
    };
    for (const char* text : documents)
    {
        SCOPED_TRACE(text);
        QString destination, name, set, filter;
        bool oldStyle = false;
        bool needsFolder = false;
        EXPECT_EQ(DecodeSettingDocument(Document(text), &destination, &name, &set, &filter, &oldStyle,
                                        &needsFolder),
                  -1);
    }
    // Nothing was made beside the product folders.
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + "/UserAppData/x"));
    // Had "a/b" been taken as a path, its first level would have appeared here.
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + "/UserAppData/Vorlund/Halvo 2/a"));
}

TEST_F(SettingDocumentTest, MakeProductSettingsFolderLevels)
{
    QString folder;
    // An empty set or filter would drop a level and put settings in a parent folder, so both are
    // refused.
    EXPECT_EQ(MakeProductSettingsFolder("Halvo 2", "", &folder), -1);
    EXPECT_EQ(MakeProductSettingsFolder("", "Halvo", &folder), -1);
    // A file in place of a level counts as found; the next level then cannot be made.
    ASSERT_TRUE(WriteFile(m_temp.path() + "/UserAppData/Vorlund/Blocked", "x"));
    EXPECT_EQ(MakeProductSettingsFolder("Blocked", "Halvo", &folder), -1);
    ASSERT_EQ(MakeProductSettingsFolder("Ombrel 3", "Ombrel", &folder), 0);
    EXPECT_EQ(folder, m_temp.path() + "/UserAppData/Vorlund/Ombrel 3/Ombrel");
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // With all three variables gone there is no base folder to build on, and the call must fail
    // rather than pick some other place.
    m_environment.Unset("HALVO_ROOT");
    m_environment.Unset("HOME");
    m_environment.Unset("XDG_DATA_HOME");
    EXPECT_EQ(MakeProductSettingsFolder("Halvo 2", "Halvo", &folder), -1);
}

// XML parsers turn CR LF and a lone CR into LF, but the payload is a file in its own right and
// must come out with its line breaks unchanged. Each 16-bit unit yields one byte, its low half:
// U+0141 gives 41, U+00FF gives FF and U+3042 gives 42.
TEST_F(SettingDocumentTest, OldStylePayloadIsUnpackedByteForByte)
{
    struct Case
    {
        const char* label;
        QString document;
        QByteArray expected;
    };
    const QString head =
        "<?xml version=\"1.0\"?>\r\n<oldstyle_setting set=\"Halvo 2\" filter=\"Halvo\" name=\"Old.f1s\">";
    // A section ends at the first ]]>, so an opening mark inside it is plain text. Sections that
    // follow, or that sit in a child element, are ignored. Without any section the result is an
    // empty file and still a success.
    const Case cases[] = {
        {"line breaks survive", head + "<![CDATA[a\r\nb\rc\nd\r\r\n]]></oldstyle_setting>",
         QByteArray("a\r\nb\rc\nd\r\r\n")},
        {"units above 255 keep their low byte",
         head + QString("<![CDATA[\u0141\u00ff\u3042]]></oldstyle_setting>"), QByteArray("\x41\xFF\x42")},
        {"markup-like text inside", head + "<![CDATA[<![CDATA[x]]><![CDATA[second]]></oldstyle_setting>",
         QByteArray("<![CDATA[x")},
        {"first CDATA child of the root only",
         head + "<inner><![CDATA[deep]]></inner>\r\n<![CDATA[top]]></oldstyle_setting>", QByteArray("top")},
        {"no CDATA", head + "text only</oldstyle_setting>", QByteArray()},
        {"empty CDATA", head + "<![CDATA[]]></oldstyle_setting>", QByteArray()},
        {"CDATA from an entity",
         "<!DOCTYPE oldstyle_setting [<!ENTITY e \"<![CDATA[ent]]>\">]><oldstyle_setting set=\"Halvo 2\" "
         "filter=\"Halvo\" name=\"Old.f1s\">&e;</oldstyle_setting>",
         QByteArray("ent")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QString newPath;
        // All cases unpack to the same Old.f1s, so this function replaces an existing file without
        // asking. Whoever calls it has to put the question to the user beforehand.
        ASSERT_EQ(ExtractOldStyleSetting(Document(c.document), m_temp.path(), &newPath), 0);
        EXPECT_EQ(newPath, m_temp.path() + "/Old.f1s");
        EXPECT_EQ(ReadFile(newPath), c.expected);
    }

    QString newPath;
    // A new-style root is refused here even though it carries a name, since there is no payload to
    // unpack.
    EXPECT_EQ(ExtractOldStyleSetting(Document("<setting set=\"a\" filter=\"b\" name=\"x\"/>"), m_temp.path(),
                                     &newPath),
              -1);
    // The payload is complete but the root is never closed, and a document that is not well-formed
    // must fail as a whole.
    EXPECT_EQ(ExtractOldStyleSetting(Document("<oldstyle_setting name=\"x\"><![CDATA[a]]>"), m_temp.path(),
                                     &newPath),
              -1);
    EXPECT_EQ(ExtractOldStyleSetting(Document("<oldstyle_setting name=\"\"><![CDATA[a]]></oldstyle_setting>"),
                                     m_temp.path(), &newPath),
              -1);
}
