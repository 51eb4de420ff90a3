#pragma once

// Shared by the libFuzzer targets: a property check that stops the run with a message, the two ways an
// input becomes a text, and a scratch folder for targets that read files.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A property that failed is a finding like a crash: print it and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace fuzz
{

// The first byte chooses the encoding of the rest: even, UTF-8 (what files and the settings store hold);
// odd, raw UTF-16 code units in the machine's order (reaching texts no UTF-8 can spell, such as a lone
// surrogate).
inline QString TextFromBytes(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return QString();
    }
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype restSize = qsizetype(size - 1);
    if ((data[0] & 1) == 0)
    {
        return QString::fromUtf8(rest, restSize);
    }
    QString text(restSize / 2, Qt::Uninitialized);
    std::memcpy(text.data(), rest, std::size_t(text.size()) * sizeof(QChar)); // the bytes need not be aligned
    return text;
}

// One folder for the whole run, removed at exit.
inline const QTemporaryDir& ScratchFolder()
{
    static const QTemporaryDir folder;
    if (!folder.isValid())
    {
        std::fprintf(stderr, "no scratch folder\n");
        std::abort();
    }
    return folder;
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
