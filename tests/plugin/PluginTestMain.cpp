// Entry point of the plug-in's in-process tests. Unlike the other test programs it makes no application
// object: the plug-in makes its own for each run, as it does inside an editor. Data folders and the settings
// store point into a temporary folder. Each test starts from what a fresh process knows, so that the program
// also passes when run whole.
#include "plugin/FilterRecordAccess.h"
#include "plugin/FilterStart.h"

#include "image/AllocatePixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
// Puts back the process-wide state an earlier test left: the source of pixel memory and what the library
// learnt of its host.
class FreshStart : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        UseHeapPixelMemory();
        ForgetColorConversionProbe();
        ForgetNewLayerSupport();
    }
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStart);
    std::string pattern = (std::filesystem::temp_directory_path() / "halvo-plugin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        return 2;
    }
    setenv("HALVO_ROOT", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    if (getenv("QT_QPA_PLATFORM") == nullptr)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(pattern);
    return result;
}
