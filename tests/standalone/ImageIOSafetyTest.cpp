// Saving never harms the user's file, and damaged or hostile files fail cleanly.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/TestImageFiles.h"
#include "standalone/XmpException.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testfiles;
using namespace imageiotest;
using halvo_test::FileSizeLimit;

namespace
{

// Runs ImageIO against files it must refuse or replace without loss, inside a temporary folder.
// The save tests follow one path: write a small JPEG or TIFF, load it, put a buffer in
// pixelsToSave, save, then check the disk. Failures are identified by their message, so the two
// strings shared here must match what ImageIO reports. The last tests turn to loading, first with
// real camera samples and then with forged headers built byte by byte.
const QString kWriteFailed =
    QStringLiteral("Unable to write image. Please make sure it is not open in another application.");
const QString kCorrupt = QStringLiteral("The image may be corrupt.");

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder,
// which is deleted with the fixture.
class ImageIOSafetyTest : public testing::Test
{
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }

    // Hidden names are included so that a leftover dot file shows up too, and sorting by name lets
    // two listings be compared directly.
    QStringList Entries() const
    {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder;
};

struct SaveFailure
{
    const char* name;
    // Prepares the loaded image (and the folder) for a save that must fail.
    std::function<void(ImageIO& image, const QString& path)> arrange;
    // When set, the test creates the size limit only after arrange has run, so loading and
    // preparing the file are not restricted.
    bool underSizeLimit;
    QString message;
};

// Whatever makes a save fail, the file on disk stays byte for byte what it was and nothing is left
// beside it.
TEST_F(ImageIOSafetyTest, FailedSaveLeavesTheFileAsItWas)
{
    const SaveFailure failures[] = {
        {"disk full",
         [](ImageIO& image, const QString&) { image.pixelsToSave = CopyOf(*image.loadedPixels); }, true,
         kWriteFailed},
        {"file replaced by garbage",
         [](ImageIO& image, const QString& path)
         {
             // A buffer is set even though the file is about to be spoilt; without one the save
             // would fail for lack of pixels instead.
             image.pixelsToSave = CopyOf(*image.loadedPixels);
             WriteAll(path, "not an image any more");
         },
         false, kCorrupt},
        {"file removed",
         [](ImageIO& image, const QString& path)
         {
             image.pixelsToSave = CopyOf(*image.loadedPixels);
             QFile::remove(path);
         },
         false, kWriteFailed},
        {"4-byte samples",
         [](ImageIO& image, const QString&)
         { image.pixelsToSave = std::make_shared<VlImageBuffer>(image.loadedPixels->rect, 4, 3); },
         false, QStringLiteral("Unsupported Bit Depth.")},
        {"no pixels to save", [](ImageIO&, const QString&) {}, false, QStringLiteral("Image IO Error.")},
    };
    for (const char* name : {"photo.jpg", "scan.tif"})
    {
        for (const SaveFailure& failure : failures)
        {
            SCOPED_TRACE(std::string(name) + ": " + failure.name);
            const QString path = Path(QString::fromLatin1(name));
            if (QString::fromLatin1(name).endsWith(QLatin1String(".jpg")))
            {
                JpegRecipe recipe;
                recipe.width = 64;
                recipe.height = 64;
                WriteJpeg(path, recipe);
            }
            else
            {
                TiffRecipe recipe;
                recipe.width = 64;
                recipe.height = 64;
                WriteTiff(path, recipe);
            }
            ImageIO image;
            image.Load(path);
            failure.arrange(image, path);
            // The baseline is taken after arrange, which may have changed the file: the garbage
            // must survive as it is, and a removed file must not reappear.
            const bool existed = QFile::exists(path);
            const QByteArray before = existed ? ReadAll(path) : QByteArray();
            const QStringList entries = Entries();
            {
                // The inner scope ends the limit before the checks below run.
                std::unique_ptr<FileSizeLimit> limit;
                if (failure.underSizeLimit)
                {
                    // A quarter of the current size is too little for a rewrite of the same
                    // picture: a 12000-byte file would give a limit of 3000.
                    limit = std::make_unique<FileSizeLimit>(before.size() / 4);
                }
                EXPECT_TRUE(FailsWith([&] { image.Save(path); }, failure.message));
            }
            EXPECT_EQ(QFile::exists(path), existed);
            if (existed)
            {
                EXPECT_EQ(ReadAll(path), before);
            }
            EXPECT_EQ(Entries(), entries);
            QFile::remove(path);
        }
    }
}

// The buffer keeps the loaded rectangle and three channels, so its two bytes per sample are the
// only reason to refuse it. The expected text differs in capitals from the one for 4-byte samples.
TEST_F(ImageIOSafetyTest, SixteenBitPixelsCannotBeSavedAsJpeg)
{
    const QString path = Path(QStringLiteral("photo.jpg"));
    WriteJpeg(path, {});
    const QByteArray before = ReadAll(path);
    ImageIO image;
    image.Load(path);
    image.pixelsToSave = std::make_shared<VlImageBuffer>(image.loadedPixels->rect, 2, 3);
    EXPECT_TRUE(FailsWith([&] { image.Save(path); }, QStringLiteral("Unsupported bit depth.")));
    EXPECT_EQ(ReadAll(path), before);
}

// The new file replaces the old one under its name: same permissions, and a link keeps pointing at it.
TEST_F(ImageIOSafetyTest, SaveKeepsPermissionsAndLinks)
{
    const QString real = Path(QStringLiteral("real.tif"));
    const QString link = Path(QStringLiteral("link.tif"));
    WriteTiff(real, {});
    // This is mode 0640, which differs from the usual 0644 of a new file, so a replacement that
    // merely took default permissions would be noticed.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(real, permissions));
    // The link target is relative and resolves beside the link; symLinkTarget() returns it as an
    // absolute path, which is why it can be compared with real below.
    ASSERT_TRUE(QFile::link(QStringLiteral("real.tif"), link));
    const QByteArray before = ReadAll(real);

    ImageIO image;
    image.Load(link);
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    // One changed sample proves that the new pixels reached the file behind the link.
    SetSample(*image.pixelsToSave, 0, 0, 0, 200);
    image.Save(link);

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
    EXPECT_NE(ReadAll(real), before);
    EXPECT_EQ(ReadTiff(real).samples[0], 200);
    // The mask keeps the owner, group and other digits and drops the user digit. Here 0x6040 was
    // set and may read back as 0x6640; both become 0x6040.
    const int ownerGroupOther = 0x7077; // Qt adds "user" flags for the reading user
    EXPECT_EQ(QFile::permissions(real) & ownerGroupOther, permissions & ownerGroupOther);
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("link.tif"), QStringLiteral("real.tif")}));
}

// Saving goes through a file beside the photo only, never through a copy in the shared temporary folder.
TEST_F(ImageIOSafetyTest, NoCopyGoesToTheTemporaryFolder)
{
    QTemporaryDir shared;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    const QString path = Path(QStringLiteral("photo.jpg"));
    WriteJpeg(path, {});
    ImageIO image;
    image.Load(path);
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that follow.
    qputenv("TMPDIR", previous);
    EXPECT_TRUE(QDir(shared.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("photo.jpg")});
}

// The real camera files of the goexif package, including its deliberately damaged ones: each one either
// loads and saves, or fails with a clean error.
TEST_F(ImageIOSafetyTest, SampleCameraFilesLoadAndSaveOrFailCleanly)
{
    if (GoexifFolder().isEmpty())
    {
        GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev is not installed";
    }
    const QDir samples(GoexifFolder() + QStringLiteral("/samples"));
    QStringList files;
    for (const QString& name : samples.entryList({QStringLiteral("*.jpg")}, QDir::Files))
    {
        files << samples.filePath(name);
    }
    // Guards against an empty or changed samples folder, with which the loop would pass without
    // testing anything.
    ASSERT_GT(files.size(), 20);
    int saved = 0;
    for (const QString& file : files)
    {
        SCOPED_TRACE(file.toStdString());
        const QString path = Path(QStringLiteral("sample.jpg"));
        // QFile::copy refuses to overwrite, so the previous round's file has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(file, path));
        // The copy takes over the permissions of the installed file, which may be read-only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ImageIO image;
        // Only the load may fail here. An exception from the save below is not caught and fails
        // the test.
        try
        {
            image.Load(path);
        }
        catch (const ImageIOException& exception)
        {
            // The package's "-sep-" files hold only the Exif header of a photo.
            EXPECT_EQ(exception.message, kCorrupt);
            continue;
        }
        image.pixelsToSave = CopyOf(*image.loadedPixels);
        image.Save(path);
        ImageIO again;
        again.Load(path);
        // Only the rectangle is compared, because JPEG compression may alter the sample values.
        EXPECT_EQ(again.loadedPixels->rect, image.loadedPixels->rect);
        ++saved;
    }
    // Without a minimum, the test would also pass if every sample were rejected as corrupt.
    EXPECT_GE(saved, 8);

    struct Damaged
    {
        const char* name;
        bool toolkitError;
    };
    // Two are cut off inside their Exif segment; one has an Exif directory pointing outside itself, which
    // the XMP toolkit rejects while the picture is fine.
    const Damaged damaged[] = {
        {"huge_tag_exif.jpg", false}, {"max_uint32_exif.jpg", false}, {"infinite_loop_exif.jpg", true}};
    for (const Damaged& file : damaged)
    {
        SCOPED_TRACE(file.name);
        ImageIO image;
        const QString path = GoexifFolder() + QStringLiteral("/corrupt/") + QString::fromLatin1(file.name);
        if (file.toolkitError)
        {
            EXPECT_THROW(image.Load(path), XmpException);
        }
        else
        {
            EXPECT_TRUE(FailsWith([&] { image.Load(path); }, kCorrupt));
        }
    }
}

// Stores the value lowest byte first, so 60000 (0xEA60) becomes 60 EA 00 00. The four bytes at
// offset must already exist in the array.
void PutLong(QByteArray& bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
    }
}

// A little-endian TIFF whose directory claims width x height RGB pixels in one uncompressed strip of 16
// bytes.
QByteArray ForgedTiff(std::uint32_t width, std::uint32_t height)
{
    // Mirrors the 12-byte directory entry of TIFF; value holds the data itself if it fits in four
    // bytes, otherwise its offset in the file.
    struct Entry
    {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
    };
    const int entries = 9;
    // Header, entry count, nine entries and the next-directory offset give 8 + 2 + 108 + 4 = 122.
    // The three 16-bit sample depths take 6 bytes more, so the pixel data starts at 128.
    const int bitsOffset = 8 + 2 + entries * 12 + 4;
    const int dataOffset = bitsOffset + 6;
    // TIFF wants the entries in ascending tag order. Rows per strip equals the height, which makes
    // a single strip, while its byte count stays 16 whatever size is claimed.
    const Entry directory[entries] = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, std::uint32_t(bitsOffset)},
        {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, std::uint32_t(dataOffset)},
        {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, 16},
    };
    // The explicit length keeps the zero byte that is part of the signature.
    QByteArray bytes("II*\0", 4);
    bytes.append(4, '\0');
    PutLong(bytes, 4, 8);
    bytes.append(char(entries)).append('\0');
    for (const Entry& entry : directory)
    {
        const int at = bytes.size();
        bytes.append(12, '\0');
        bytes[at] = char(entry.tag & 0xFF);
        bytes[at + 1] = char(entry.tag >> 8);
        bytes[at + 2] = char(entry.type);
        PutLong(bytes, at + 4, entry.count);
        // Little-endian order also suits the 16-bit entries: their value lands in the first two
        // bytes and the rest stay zero.
        PutLong(bytes, at + 8, entry.value);
    }
    // A zero offset marks this directory as the last one.
    bytes.append(4, '\0');
    bytes.append("\x08\0\x08\0\x08\0", 6);
    bytes.append(16, '\x7F');
    return bytes;
}

// Sizes taken from a forged header fail as out of memory or as a corrupt image, never by overflowing an
// allocation size or decoding for minutes.
TEST_F(ImageIOSafetyTest, ForgedHugeSizesFailCleanly)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    const QString small = Path(QStringLiteral("small.jpg"));
    WriteJpeg(small, recipe);
    QByteArray hugeJpeg = ReadAll(small);
    const qsizetype frame = hugeJpeg.indexOf("\xFF\xC0");
    // indexOf returns -1 if the frame marker is missing, and the writes below would then hit the
    // wrong bytes.
    ASSERT_GT(frame, 0);
    // Height and width follow the marker (2 bytes), the segment length (2) and the precision (1),
    // each stored high byte first.
    hugeJpeg[frame + 5] = '\xFF'; // height 65500 (0xFFDC)
    hugeJpeg[frame + 6] = '\xDC';
    hugeJpeg[frame + 7] = '\xFF'; // width 65500
    hugeJpeg[frame + 8] = '\xDC';
    // The sizes cover the largest signed 32-bit value, one that turns into -1 if read as signed,
    // and 60000 x 60000 x 3 = 10.8 billion bytes, where each side looks harmless but the product
    // exceeds 32 bits.
    const Case cases[] = {
        {"huge.jpg", hugeJpeg},
        {"widest.tif", ForgedTiff(0x7FFFFFFF, 0x7FFFFFFF)},
        {"overflow.tif", ForgedTiff(0xFFFFFFFF, 0xFFFFFFFF)},
        {"large.tif", ForgedTiff(60000, 60000)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const QString path = Path(QString::fromLatin1(test.name));
        WriteAll(path, test.bytes);
        ImageIO image;
        // Either a corrupt-image error or bad_alloc is accepted; any other exception escapes and
        // fails the test.
        try
        {
            image.Load(path);
            ADD_FAILURE() << "loaded";
        }
        catch (const ImageIOException& exception)
        {
            EXPECT_EQ(exception.message, kCorrupt);
        }
        catch (const std::bad_alloc&)
        {
        }
    }
}

} // namespace
