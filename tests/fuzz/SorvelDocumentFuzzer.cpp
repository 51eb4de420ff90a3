// Settings documents as Sorvel files them: any file decodes without harm; a decoded text encodes back to
// the same bytes; a document that is accepted names a folder inside the product folders and nowhere else,
// and an old-style document unpacks into the folder it is given under its own single name.

#include "sorvel/SettingDocument.h"

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

QString AppDataFolder()
{
    return fuzz::ScratchFolder().filePath(QStringLiteral("appdata"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every folder the documents make goes below the scratch folder.
    QDir().mkpath(AppDataFolder());
    qputenv("HALVO_USER_APPDATA", QFile::encodeName(AppDataFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    QString text;
    if (DecodeUtf16WithBom(bytes, &text) == kResultSuccess)
    {
        const bool bigEndian = bytes.startsWith("\xfe\xff");
        QByteArray encoded = bytes.left(2);
        for (const QChar unit : text)
        {
            const char high = char(unit.unicode() >> 8);
            const char low = char(unit.unicode() & 0xff);
            encoded.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        FUZZ_CHECK(encoded == bytes);
    }

    const QString path = fuzz::ScratchFolder().filePath(QStringLiteral("document.f1s"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();

    QString destination, name, set, filter;
    bool oldStyle = false;
    bool needsProductFolder = false;
    if (DecodeSettingDocument(path, &destination, &name, &set, &filter, &oldStyle, &needsProductFolder) !=
        kResultSuccess)
    {
        return 0;
    }
    FUZZ_CHECK(IsSingleName(set) && IsSingleName(filter));
    if (!needsProductFolder)
    {
        FUZZ_CHECK(destination ==
                   AppDataFolder() + QStringLiteral("/Vorlund/") + set + QLatin1Char('/') + filter);
        FUZZ_CHECK(QFileInfo(destination).isDir());
    }
    if (oldStyle)
    {
        FUZZ_CHECK(IsSingleName(name));
        const QString unpacked = fuzz::ScratchFolder().filePath(QStringLiteral("unpacked"));
        QDir(unpacked).removeRecursively();
        FUZZ_CHECK(QDir().mkpath(unpacked));
        QString newPath;
        if (ExtractOldStyleSetting(path, unpacked, &newPath) == kResultSuccess)
        {
            FUZZ_CHECK(newPath == unpacked + QLatin1Char('/') + name);
            FUZZ_CHECK(
                QDir(unpacked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 1);
        }
    }
    return 0;
}
