/*
 * Checks the memory and processor figures of the platform layer. The limit cases write a made-up
 * cgroup membership file and a made-up mount tree into a temporary directory and hand both paths
 * to the lookup, so their results don't depend on the machine. The other test calls the same
 * lookup without paths and checks that the usable memory agrees with its answer.
 */
#include "platform/SystemResources.h"

#include "platform/PlatformTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

struct CgroupCase
{
    const char* label;
    QByteArray procSelfCgroup;
    QList<QPair<QString, QByteArray>> files; // below the fake cgroup mount
    // No value means that no limit was found.
    std::optional<quint64> expected;
};

} // namespace

TEST(SystemResources, CgroupLimits)
{
    // The smallest limit on the way up to the mount's root counts: for /a/b, "max" in a/b and
    // 536870912 in a give 536870912.
    const CgroupCase cases[] = {
        {"v2 own group",
         "0::/user.slice/app\n",
         {{"user.slice/app/memory.max", "1073741824\n"}},
         1073741824ull},
        {"v2 tighter ancestor",
         "0::/a/b\n",
         {{"a/b/memory.max", "max\n"}, {"a/memory.max", "536870912\n"}, {"memory.max", "max"}},
         536870912ull},
        {"v2 no limit", "0::/a\n", {{"a/memory.max", "max\n"}}, std::nullopt},
        {"v2 container sees its group as the root",
         "0::/docker/abc\n",
         {{"memory.max", "268435456\n"}},
         268435456ull},
        {"v2 under a hybrid mount", "0::/g\n", {{"unified/g/memory.max", "4096\n"}}, 4096ull},
        {"v1 memory controller",
         "4:memory:/process_api/x\n0::/\n",
         {{"memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/process_api/x/memory.limit_in_bytes", "2147483648\n"}},
         2147483648ull},
        {"v1 shared controller line",
         "3:cpu,memory:/g\n",
         {{"memory/g/memory.limit_in_bytes", "100\n"}},
         100ull},
        {"v1 other controllers only",
         "3:cpu:/g\n",
         {{"memory/g/memory.limit_in_bytes", "100\n"}},
         std::nullopt},
        {"garbage", "nonsense\n::\n", {{"memory.max", "12abc"}}, std::nullopt},
    };
    for (const CgroupCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A new directory for each case, so that files of an earlier case can't supply a limit.
        QTemporaryDir temp;
        ASSERT_TRUE(halvo_test::WriteFile(temp.filePath("cgroup"), c.procSelfCgroup));
        for (const auto& [file, bytes] : c.files)
        {
            ASSERT_TRUE(halvo_test::WriteFile(temp.filePath("fs/" + file), bytes));
        }
        EXPECT_EQ(SystemResources::CgroupMemoryLimit(temp.filePath("cgroup"), temp.filePath("fs")),
                  c.expected);
    }
    EXPECT_EQ(SystemResources::CgroupMemoryLimit("/nonexistent/cgroup", "/nonexistent"), std::nullopt);
}

TEST(SystemResources, MachineFigures)
{
    EXPECT_GE(SystemResources::ProcessorCount(), 1);
    const quint64 physical = SystemResources::PhysicalMemoryFromSysconf();
    const quint64 usable = SystemResources::TotalPhysicalMemory();
    EXPECT_GT(physical, 0u);
    EXPECT_GT(usable, 0u);
    EXPECT_LE(usable, physical);
    // A limit above the physical memory changes nothing, hence the smaller of the two.
    if (const auto limit = SystemResources::CgroupMemoryLimit())
    {
        EXPECT_EQ(usable, std::min(*limit, physical));
    }
}
