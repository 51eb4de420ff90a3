/*
 * Converts a parameter map to a byte stream and back, and keeps that stream in a handle on the
 * host's record. Writing runs from WriteRepeatParameters through EncodeParameterStream to
 * PutEntries and PutVariant, which call each other for nested maps. Reading runs from
 * ReadRepeatParameters through DecodeParameterStream to a StreamReader that moves one position
 * forward through the bytes. The two paths must agree byte for byte, since entries carry no total
 * length by which a reader could skip one. Both ends work on gFilterRecord and do nothing when it
 * is null.
 */
#include "plugin/RepeatParameters.h"

#include "plugin/FilterRecordAccess.h"
#include "plugin/PluginMain.h"

#include <QVariantMap>

#include <cstring>
#include <vector>

namespace
{
// Type numbers of the framework's variants in streams of version 4.6.
enum StreamType : std::uint32_t
{
    // These numbers are part of the stored bytes: changing one would make streams the host already
    // holds unreadable.
    kBool = 1,
    kInt = 2,
    kDouble = 6,
    kMap = 8,
    kString = 10,
};

void Put32(QByteArray& out, std::uint32_t v)
{
    // Shifting puts the high byte first on any machine: 10 becomes 00 00 00 0A.
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void PutString(QByteArray& out, const QString& text)
{
    // A null text is marked by an all-ones length, which keeps it distinct from an empty text of
    // length 0.
    if (text.isNull())
    {
        Put32(out, 0xFFFFFFFFu);
        return;
    }
    // The length counts bytes, not UTF-16 units: "ab" is written as 4, then 00 61 00 62.
    Put32(out, std::uint32_t(text.size()) * 2);
    for (QChar c : text)
    {
        const char16_t unit = c.unicode();
        out.append(char(unit >> 8));
        out.append(char(unit & 0xFF));
    }
}

// Must accept exactly the types PutVariant has a case for. PutEntries counts and writes a key for
// each value accepted here, so one that PutVariant then skipped would leave a key without a value
// and misalign everything after it.
bool Writable(const QVariant& value)
{
    switch (value.typeId())
    {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QVariantMap:
        return true;
    default:
        return false;
    }
}

void PutVariant(QByteArray& out, const QVariant& value);

// Serves both the outer map and nested ones; putKey covers the difference in key type. The entries
// are gathered first because their count precedes them and must leave out the unwritable ones.
template <typename Map>
void PutEntries(QByteArray& out, const Map& map, void (*putKey)(QByteArray&, const typename Map::key_type&))
{
    std::vector<typename Map::const_iterator> entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
    {
        if (Writable(it.value()))
        {
            entries.push_back(it);
        }
    }
    Put32(out, std::uint32_t(entries.size()));
    // From the highest key down, as the stream format's first writer put maps.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        putKey(out, (*it).key());
        PutVariant(out, (*it).value());
    }
}

void PutVariant(QByteArray& out, const QVariant& value)
{
    switch (value.typeId())
    {
    case QMetaType::Bool:
        Put32(out, kBool);
        out.append('\0');
        out.append(value.toBool() ? '\1' : '\0');
        break;
    case QMetaType::Int:
        Put32(out, kInt);
        out.append('\0');
        // The cast keeps the bit pattern, so -1 travels as FFFFFFFF and GetVariant turns it back
        // into -1.
        Put32(out, std::uint32_t(value.toInt()));
        break;
    case QMetaType::Double:
    {
        Put32(out, kDouble);
        out.append('\0');
        const double d = value.toDouble();
        std::uint64_t raw;
        // Copies the bits rather than converting the number: 1.0 gives the halves 3FF00000 and
        // 00000000, high half first.
        std::memcpy(&raw, &d, 8);
        Put32(out, std::uint32_t(raw >> 32));
        Put32(out, std::uint32_t(raw));
        break;
    }
    case QMetaType::QString:
        Put32(out, kString);
        out.append('\0');
        PutString(out, value.toString());
        break;
    case QMetaType::QVariantMap:
        Put32(out, kMap);
        out.append('\0');
        // The temporary map lives until the call returns, so the iterators PutEntries collects
        // stay valid.
        PutEntries(out, value.toMap(), +[](QByteArray& o, const QString& key) { PutString(o, key); });
        break;
    default:
        break;
    }
}

// Holds a reference, so the byte array must outlive the reader. Each read checks the remaining
// bytes before it advances, which keeps the position within the array.
class StreamReader
{
public:
    explicit StreamReader(const QByteArray& bytes) : bytes(bytes) {}

    bool Get32(std::uint32_t& v)
    {
        if (bytes.size() - at < 4)
        {
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        v = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        at += 4;
        return true;
    }
    bool Get8(std::uint8_t& v)
    {
        if (bytes.size() - at < 1)
        {
            return false;
        }
        v = static_cast<std::uint8_t>(bytes[at++]);
        return true;
    }
    bool GetString(QString& text)
    {
        std::uint32_t length = 0;
        if (!Get32(length))
        {
            return false;
        }
        if (length == 0xFFFFFFFFu)
        {
            text = QString();
            return true;
        }
        // An odd length cannot be whole UTF-16 units. The length is compared with the remaining
        // bytes before the resize, so a false one cannot cause a large allocation.
        if (length % 2 != 0 || std::uint64_t(bytes.size() - at) < length)
        {
            return false;
        }
        text.resize(qsizetype(length / 2));
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        for (qsizetype i = 0; i < text.size(); ++i)
        {
            text[i] = QChar(char16_t((p[2 * i] << 8) | p[2 * i + 1]));
        }
        at += length;
        return true;
    }
    // Maps nest only one level in parameter maps; deeper streams are refused rather than followed.
    bool GetVariant(QVariant& value, int depth)
    {
        std::uint32_t type = 0;
        std::uint8_t isNull = 0;
        // The null flag is read only to step past it; the data is read whatever the flag says.
        if (!Get32(type) || !Get8(isNull))
        {
            return false;
        }
        switch (type)
        {
        case kBool:
        {
            std::uint8_t v = 0;
            if (!Get8(v))
            {
                return false;
            }
            value = bool(v != 0);
            return true;
        }
        case kInt:
        {
            std::uint32_t v = 0;
            if (!Get32(v))
            {
                return false;
            }
            value = int(std::int32_t(v));
            return true;
        }
        case kDouble:
        {
            std::uint32_t high = 0;
            std::uint32_t low = 0;
            if (!Get32(high) || !Get32(low))
            {
                return false;
            }
            const std::uint64_t raw = (std::uint64_t(high) << 32) | low;
            double d;
            std::memcpy(&d, &raw, 8);
            value = d;
            return true;
        }
        case kString:
        {
            QString text;
            if (!GetString(text))
            {
                return false;
            }
            value = text;
            return true;
        }
        case kMap:
        {
            // Values of the outer map have depth 0, so maps at depths 0 to 4 are read and one at
            // depth 5 fails the whole stream. This bounds the recursion.
            if (depth > 4)
            {
                return false;
            }
            std::uint32_t count = 0;
            if (!Get32(count))
            {
                return false;
            }
            QVariantMap map;
            // The count needs no check of its own: each entry consumes bytes, so an excessive
            // count fails once they run out.
            for (std::uint32_t i = 0; i < count; ++i)
            {
                QString key;
                QVariant inner;
                if (!GetString(key) || !GetVariant(inner, depth + 1))
                {
                    return false;
                }
                map.insert(key, inner);
            }
            value = map;
            return true;
        }
        default:
            // The size of an unknown type's data is not known, so reading cannot resume after it.
            return false;
        }
    }

private:
    const QByteArray& bytes;
    qsizetype at = 0;
};
} // namespace

QByteArray EncodeParameterStream(const ParameterMap& map)
{
    QByteArray out;
    PutEntries(out, map, +[](QByteArray& o, const int& key) { Put32(o, std::uint32_t(key)); });
    return out;
}

bool DecodeParameterStream(const QByteArray& stream, ParameterMap& map)
{
    StreamReader reader(stream);
    std::uint32_t count = 0;
    if (!reader.Get32(count))
    {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t key = 0;
        QVariant value;
        if (!reader.Get32(key) || !reader.GetVariant(value, 0))
        {
            return false;
        }
        map.insert(int(key), value);
    }
    return true;
}

void WriteRepeatParameters(const ParameterMap& map)
{
    // Without the handle procedures the writing is skipped: the old handle can be neither replaced nor given
    // back, and dropping it would lose it for the host. The size of the new handle must be known too, as it
    // is for reading it back.
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord->handleProcs, newProc) ||
        !VL_HAS_PROC(gFilterRecord->handleProcs, disposeProc) ||
        !VL_HAS_PROC(gFilterRecord->handleProcs, getSizeProc))
    {
        return;
    }
    // Encoding comes before the old handle is disposed of, so running out of memory here leaves
    // the old parameters in place.
    const QByteArray stream = EncodeParameterStream(map);
    // Leaves room for the four count bytes within the signed 32-bit handle size.
    if (stream.size() > INT32_MAX - 4)
    {
        return;
    }
    const std::int32_t size = std::int32_t(stream.size()) + 4;
    DisposeHostHandle(gFilterRecord->parameters);
    // The old parameters are already gone, so a failed allocation stores none.
    gFilterRecord->parameters = NewHostHandle(size);
    if (gFilterRecord->parameters == nullptr || *gFilterRecord->parameters == nullptr)
    {
        return;
    }
    // A host that hands out less than asked gets its handle back rather than bytes past its end.
    if (HostHandleSize(gFilterRecord->parameters) < size)
    {
        DisposeHostHandle(gFilterRecord->parameters);
        gFilterRecord->parameters = nullptr;
        return;
    }
    // The count excludes its own four bytes: an empty map encodes to 4 bytes, giving n = 4 in a
    // handle of at least 8.
    const std::uint32_t n = std::uint32_t(stream.size());
    std::memcpy(*gFilterRecord->parameters, &n, 4);
    std::memcpy(*gFilterRecord->parameters + 4, stream.constData(), std::size_t(stream.size()));
}

void ReadRepeatParameters(ParameterMap& map)
{
    if (gFilterRecord == nullptr || gFilterRecord->parameters == nullptr || *gFilterRecord->parameters == nullptr)
    {
        return;
    }
    // A handle shorter than its count says is not read: the count comes from outside.
    const std::int32_t size = HostHandleSize(gFilterRecord->parameters);
    if (size < 4)
    {
        return;
    }
    std::uint32_t n = 0;
    std::memcpy(&n, *gFilterRecord->parameters, 4);
    // Subtracting from size, known to be at least 4, avoids the wrap that n + 4 could have in 32
    // bits. A 24-byte handle allows n up to 20.
    if (std::uint64_t(n) > std::uint64_t(size) - 4)
    {
        return;
    }
    const QByteArray stream(*gFilterRecord->parameters + 4, qsizetype(n));
    // The result is not used: entries decoded before a failure stay in map.
    DecodeParameterStream(stream, map);
}
