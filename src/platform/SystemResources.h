#pragma once

#include <QString>

#include <optional>

// What the machine offers the render: processor count and physical memory.
class SystemResources
{
public:
    // Worker threads worth running: QThread::idealThreadCount(), at least 1.
    static int ProcessorCount();

    // Physical memory in bytes as this process can use it: sysconf pages times the page size, capped by
    // the memory limit of the process's control group (v2 or v1) when one is set, since a container's
    // limit, not the host's memory, decides when we run out.
    static quint64 TotalPhysicalMemory();

    // sysconf(_SC_PHYS_PAGES) × sysconf(_SC_PAGESIZE); 0 when unknown.
    static quint64 PhysicalMemoryFromSysconf();

    // The tightest memory limit set on the control group described by cgroupFile (the text of
    // /proc/self/cgroup) or on any of its ancestors, looked up below cgroupRoot (the cgroup mount,
    // /sys/fs/cgroup). cgroup v2 reads memory.max ("max" means none), v1 memory.limit_in_bytes. When the
    // group's own folder is not visible (a container sees its group as the mount's root), the limits
    // found at the mount's root count. Nothing when no limit is set.
    static std::optional<quint64>
    CgroupMemoryLimit(const QString& cgroupFile = QStringLiteral("/proc/self/cgroup"),
                      const QString& cgroupRoot = QStringLiteral("/sys/fs/cgroup"));
};
