/*
 * Turns a settings document into a destination folder and, for old-style documents, into the file
 * it carries. Both public entry points for documents run the same path: read the bytes, decode
 * UTF-16, walk the XML once, and collect the root's attributes and first CDATA section.
 * DecodeSettingDocument then checks the names and makes the folder, while ExtractOldStyleSetting
 * parses the file again and writes the payload. No state is kept between the two calls.
 */
#include "sorvel/SettingDocument.h"

#include "platform/SpecialFolders.h"
#include "sorvel/SettingDocumentVocabulary.h"
#include "sorvel/SorvelFileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace
{

namespace vocabulary = SettingDocumentVocabulary;

// Attributes missing from the root are left as empty strings, so callers must deal with empty
// names themselves.
struct ParsedDocument
{
    QString rootName;
    QString set;
    QString filter;
    QString name;
    QString payload; // the first CDATA child of the root, as written in the file
};

// Finds the raw text of a CDATA section that the reader has just read. The reader reports the section's
// text with its line breaks normalised and its end position exactly; walking back from the end over the
// normalised text recovers the section's start and so its raw text. Anything unexpected (a section that
// came from an entity, say) falls back to the normalised text.
QString RawCData(const QString& document, qint64 end, const QString& normalised)
{
    // The end offset lies just past "]]>". Take "<![CDATA[a\r\nb]]>" at offset 0, where end is 16
    // and position starts at 13. Matching "b" moves it to 12, the line break to 10 and "a" to 9.
    // The opening mark is then found at 0, and the four units from 9 are returned, "\r" included.
    const QLatin1String opening("<![CDATA[");
    const QLatin1String closing("]]>");
    qint64 position = end - closing.size();
    if (position < 0 || QStringView(document).mid(position, closing.size()) != closing)
    {
        return normalised;
    }
    for (qsizetype i = normalised.size() - 1; i >= 0; --i)
    {
        if (position <= 0)
        {
            return normalised;
        }
        const QChar raw = document[position - 1];
        // The pair must be tested before the plain match. Otherwise "\n" alone would be consumed,
        // the "\r" would meet the wrong character, and the raw text would be given up.
        if (normalised[i] == QLatin1Char('\n') && raw == QLatin1Char('\n') && position >= 2 &&
            document[position - 2] == QLatin1Char('\r'))
        {
            position -= 2;
        }
        else if (normalised[i] == QLatin1Char('\n') && raw == QLatin1Char('\r'))
        {
            position -= 1;
        }
        else if (normalised[i] == raw)
        {
            position -= 1;
        }
        else
        {
            return normalised;
        }
    }
    // Finding the opening mark exactly here confirms that the walk covered the whole section.
    const qint64 start = position - opening.size();
    if (start < 0 || QStringView(document).mid(start, opening.size()) != opening)
    {
        return normalised;
    }
    return document.mid(position, end - closing.size() - position);
}

// Reads a whole document: it must be well-formed XML with one root element.
ResultCode ParseDocument(const QString& path, ParsedDocument* parsed)
{
    QByteArray bytes;
    QString text;
    if (ReadWholeFile(path, &bytes) != kResultSuccess || DecodeUtf16WithBom(bytes, &text) != kResultSuccess)
    {
        return kResultFailure;
    }
    // The reader gets the same string that RawCData indexes, so its character offsets can be used
    // as positions in it.
    QXmlStreamReader reader(text);
    // 0 outside the root and 1 directly inside it. A CDATA section within a child element is read
    // at depth 2 or more and so is passed over.
    int depth = 0;
    bool payloadFound = false;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::StartElement:
            if (depth == 0)
            {
                const QXmlStreamAttributes attributes = reader.attributes();
                parsed->rootName = reader.qualifiedName().toString();
                parsed->set = attributes.value(vocabulary::kSetAttribute).toString();
                parsed->filter = attributes.value(vocabulary::kFilterAttribute).toString();
                parsed->name = attributes.value(vocabulary::kNameAttribute).toString();
            }
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth == 1 && reader.isCDATA() && !payloadFound)
            {
                payloadFound = true;
                parsed->payload = RawCData(text, reader.characterOffset(), reader.text().toString());
            }
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so the error is checked here. A malformed tail rejects
    // the document even when its root and payload were already read.
    if (reader.hasError() || parsed->rootName.isEmpty())
    {
        return kResultFailure;
    }
    return kResultSuccess;
}

} // namespace

// An empty text passes. MakeProductSettingsFolder and WriteWholeFile refuse empty names on their
// own.
bool IsSingleName(const QString& text)
{
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) &&
           !text.contains(QLatin1Char(':')) && text != QLatin1String(".") && text != QLatin1String("..");
}

// The bytes FF FE 41 00 select little-endian and give one unit, 0x0041. The text is cleared first,
// so it is empty after a failure.
ResultCode DecodeUtf16WithBom(const QByteArray& bytes, QString* text)
{
    text->clear();
    if (bytes.size() < 4)
    {
        return kResultFailure;
    }
    const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    bool bigEndian;
    if (byteAt(0) == 0xFE && byteAt(1) == 0xFF)
    {
        bigEndian = true;
    }
    else if (byteAt(0) == 0xFF && byteAt(1) == 0xFE)
    {
        bigEndian = false;
    }
    else
    {
        return kResultFailure;
    }
    if (bytes.size() % 2 != 0)
    {
        return kResultFailure;
    }
    // The length excludes the mark. Leaving the units uninitialised is fine because the loop sets
    // each of them.
    QString decoded(static_cast<qsizetype>((bytes.size() - 2) / 2), Qt::Uninitialized);
    QChar* units = decoded.data();
    for (qsizetype i = 2; i < bytes.size(); i += 2)
    {
        const unsigned first = byteAt(i);
        const unsigned second = byteAt(i + 1);
        units[(i - 2) / 2] =
            QChar(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    *text = decoded;
    return kResultSuccess;
}

ResultCode MakeProductSettingsFolder(const QString& set, const QString& filter, QString* folder)
{
    const QString appData = SpecialFolders::Path(SpecialFolder::UserAppData, true);
    if (appData.isEmpty())
    {
        return kResultFailure;
    }
    QString level = appData;
    for (const QString& part : {QStringLiteral("Vorlund"), set, filter})
    {
        JoinPath(level, part, &level);
        // A level ending in the separator (an empty name) is no folder.
        if (part.isEmpty())
        {
            return kResultFailure;
        }
        // mkdir makes a single level and fails on one that exists, hence the check first and the
        // walk from the top down. Levels made before a failure stay.
        const QFileInfo entry(level);
        if (!entry.exists() && !QDir().mkdir(level))
        {
            return kResultFailure;
        }
    }
    *folder = level;
    return kResultSuccess;
}

// The names and the style are filled in before the checks, so the outputs mean something only on
// success.
ResultCode DecodeSettingDocument(const QString& path, QString* destination, QString* name, QString* set,
                                 QString* filter, bool* oldStyle, bool* needsProductFolder)
{
    *needsProductFolder = false;
    ParsedDocument parsed;
    if (ParseDocument(path, &parsed) != kResultSuccess)
    {
        return kResultFailure;
    }
    if (parsed.rootName == vocabulary::kOldStyleRoot)
    {
        *oldStyle = true;
    }
    else if (parsed.rootName == vocabulary::kNewStyleRoot)
    {
        *oldStyle = false;
    }
    else
    {
        return kResultFailure;
    }
    *set = parsed.set;
    *filter = parsed.filter;
    *name = parsed.name;
    // The names come from the document and end up in paths: none may lead out of its folder.
    if (!IsSingleName(parsed.set) || !IsSingleName(parsed.filter) ||
        (*oldStyle && !IsSingleName(parsed.name)))
    {
        return kResultFailure;
    }
    // The names are checked before this branch because the caller also builds a path from the
    // filter. The destination is not touched here.
    if (parsed.set == vocabulary::kPrismelProduct)
    {
        *needsProductFolder = true;
        return kResultSuccess;
    }
    return MakeProductSettingsFolder(parsed.set, parsed.filter, destination);
}

// The root and name are checked again because the file is parsed afresh and may be called for
// without a prior decode.
ResultCode ExtractOldStyleSetting(const QString& path, const QString& destination, QString* newPath)
{
    ParsedDocument parsed;
    if (ParseDocument(path, &parsed) != kResultSuccess || parsed.rootName != vocabulary::kOldStyleRoot ||
        !IsSingleName(parsed.name))
    {
        return kResultFailure;
    }
    // One byte per unit: U+00E9 becomes E9, and U+0141 keeps only 41. The payload must be the raw
    // text, since a normalised line break would lose a byte.
    QByteArray bytes(parsed.payload.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < parsed.payload.size(); ++i)
    {
        bytes[i] = static_cast<char>(parsed.payload[i].unicode() & 0xFF);
    }
    // Replaces without asking; ImportSetting has already obtained the user's consent.
    return WriteWholeFile(destination, parsed.name, bytes, true, newPath);
}
