/*
 * Works out how many threads and how much memory the process can use. The memory figure joins two
 * sources: the physical size from sysconf, and the smallest limit found in the control group
 * folders named by the process's cgroup lines, each walked up to the mount's root. The limit
 * replaces the physical size only where it is the smaller one. Nothing is cached, so each call
 * reads the files again.
 */
#include "platform/SystemResources.h"

#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <unistd.h>

namespace
{

std::optional<quint64> ReadLimit(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
    {
        return std::nullopt;
    }
    // A 64-bit number has at most 20 digits, so 64 bytes hold any limit together with its newline.
    const QByteArray text = input.read(64).trimmed();
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok)
    {
        return std::nullopt; // "max", or nothing readable
    }
    return value;
}

// The limits on a group and its ancestors: <base><group>/<file>, then each parent folder up to <base>.
std::optional<quint64> TightestOnPath(const QString& base, const QString& group, const QString& file)
{
    std::optional<quint64> tightest;
    QStringList parts = group.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For the group "/a/b" this reads the file in <base>/a/b, then <base>/a, then <base>. The exit
    // test comes after the read, so the base itself is read too, and for the group "/" it is the
    // only folder.
    while (true)
    {
        const QString folder =
            parts.isEmpty() ? base : base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        if (const auto limit = ReadLimit(folder + QLatin1Char('/') + file))
        {
            tightest = tightest ? std::min(*tightest, *limit) : *limit;
        }
        if (parts.isEmpty())
        {
            break;
        }
        parts.removeLast();
    }
    return tightest;
}

} // namespace

int SystemResources::ProcessorCount()
{
    return std::max(1, QThread::idealThreadCount());
}

quint64 SystemResources::PhysicalMemoryFromSysconf()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it fails; cast to unsigned, that would become an enormous size.
    if (pages <= 0 || pageSize <= 0)
    {
        return 0;
    }
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
}

std::optional<quint64> SystemResources::CgroupMemoryLimit(const QString& cgroupFile,
                                                          const QString& cgroupRoot)
{
    QFile input(cgroupFile);
    if (!input.open(QIODevice::ReadOnly))
    {
        return std::nullopt;
    }
    std::optional<quint64> tightest;
    const auto consider = [&](const std::optional<quint64>& limit)
    {
        if (limit)
        {
            tightest = tightest ? std::min(*tightest, *limit) : *limit;
        }
    };
    // Lines are "id:controllers:path"; v2 has id 0 and no controllers.
    const QList<QByteArray> lines = input.readAll().split('\n');
    for (const QByteArray& line : lines)
    {
        const qsizetype first = line.indexOf(':');
        // Only the first two colons separate fields, so a path may hold colons itself.
        // "4:memory:/a" gives the controllers "memory" and the group "/a".
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
        {
            continue;
        }
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString group = QString::fromUtf8(line.mid(second + 1));
        if (controllers.isEmpty())
        {
            // v2 is looked for at the root itself and below "unified", where systems that mount v1
            // and v2 side by side keep it. Folders that do not exist simply add no limit.
            consider(TightestOnPath(cgroupRoot, group, QStringLiteral("memory.max")));
            consider(
                TightestOnPath(cgroupRoot + QStringLiteral("/unified"), group, QStringLiteral("memory.max")));
        }
        else if (controllers.split(',').contains("memory"))
        {
            consider(TightestOnPath(cgroupRoot + QStringLiteral("/memory"), group,
                                    QStringLiteral("memory.limit_in_bytes")));
        }
    }
    return tightest;
}

quint64 SystemResources::TotalPhysicalMemory()
{
    const quint64 physical = PhysicalMemoryFromSysconf();
    const auto limit = CgroupMemoryLimit();
    // A limit of 0 is ignored, and an unknown physical size gives way to any other limit. With 8
    // GiB of memory, a limit of 2 GiB is returned and one of 16 GiB is not.
    if (limit && *limit > 0 && (physical == 0 || *limit < physical))
    {
        return *limit;
    }
    return physical;
}
