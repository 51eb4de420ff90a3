// An editor that unloads the plug-in and loads it again. Qt stays loaded after the plug-in's unload (the
// plug-in brought it in) and keeps pointers into the plug-in's file; the test host holds the old addresses of
// a file that went away, so that a reload lands elsewhere and every such pointer faults at once. Runs after a
// reload must work and give exactly what the same runs give without the unloads.
#include "PnmImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::vector<std::string> Steps(const std::string& play)
{
    std::vector<std::string> steps;
    std::stringstream stream(play);
    std::string step;
    while (std::getline(stream, step, ','))
    {
        steps.push_back(step);
    }
    return steps;
}

// One program run of the plug-in file: what it printed, how it ended, and the document after each step but
// unload, in order, then at the end.
struct ProgramRun
{
    std::string output;
    std::string ending;
    std::vector<std::string> documents;
};

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Plays play on the textured picture in a folder of its own, silently, with the extra options.
ProgramRun Play(const std::filesystem::path& folder, const std::string& play, const std::string& options)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path report = folder / "report.txt";
    const std::string command = Quoted(TESTHOST_PROGRAM) + " " + Quoted(PLUGIN_FILE) + " " +
                                Quoted(PLUGIN_PICTURES "/TestPictureTextured.ppm") + " " +
                                Quoted((folder / "final.ppm").string()) + " --play " + play +
                                " --play-info 2 --run-outputs " + Quoted((folder / "step").string()) + " " +
                                options + " >" + Quoted(report.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.output = Contents(report);
    if (WIFEXITED(status))
    {
        run.ending = "exit " + std::to_string(WEXITSTATUS(status));
    }
    else
    {
        run.ending = "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    }
    const std::vector<std::string> steps = Steps(play);
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        if (steps[i] != "unload")
        {
            run.documents.push_back(
                Contents(folder / ("step" + std::to_string(i + 1) + "-" + steps[i] + ".pnm")));
        }
    }
    run.documents.push_back(Contents(folder / "final.ppm"));
    return run;
}
} // namespace

TEST(PluginReload, RunsAfterAReloadElsewhereEqualTheSameRunsWithoutTheUnloads)
{
    struct Case
    {
        const char* play;
        const char* withoutUnloads;
        // The first run's third advanceState fails (and every later one), with a selection.
        bool failingAdvance;
    };
    const Case cases[] = {
        {"record,unload,record", "record,record", false},
        {"record,unload,record,unload,record", "record,record,record", false},
        // A run the editor left after "prepare" is ended by the next run, after the reload.
        {"prepare,unload,record", "prepare,record", false},
        // A run whose "continue" failed, holding the editor's buffers (its mask among them), gets no
        // "finish"; the editor unloads the plug-in, which takes back those buffers, and loads it again.
        {"record,unload,record", "record,record", true},
    };
    const std::filesystem::path root = std::filesystem::path(std::getenv("HALVO_ROOT")) / "reload";
    std::filesystem::create_directories(root);
    // A selection of the picture's size with soft edges.
    testhost::PnmImage selection;
    selection.width = 64;
    selection.height = 48;
    selection.channels = 1;
    selection.depth = 8;
    for (int y = 0; y < 48; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            selection.samples.push_back(
                std::uint16_t(std::clamp(4 * std::min({x, y, 63 - x, 47 - y}) - 8, 0, 255)));
        }
    }
    const std::string selectionFile = (root / "selection.pgm").string();
    std::string error;
    ASSERT_TRUE(selection.Write(selectionFile, error)) << error;
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string name = std::to_string(++index);
        const std::string options =
            c.failingAdvance ? "--fail-advance -128@3 --selection " + Quoted(selectionFile) : "";
        const ProgramRun reloaded = Play(root / (name + "-reloaded"), c.play, options);
        const ProgramRun kept = Play(root / (name + "-kept"), c.withoutUnloads, options);
        SCOPED_TRACE(std::string(c.play) + " " + options + "\n" + reloaded.output);
        ASSERT_EQ(kept.ending, "exit 0") << kept.output;
        if (reloaded.ending != "exit 0")
        {
            ADD_FAILURE() << "ended with " << reloaded.ending;
            continue;
        }
        EXPECT_NE(reloaded.output.find("violations: none"), std::string::npos);
        EXPECT_NE(kept.output.find("violations: none"), std::string::npos) << kept.output;
        ASSERT_EQ(reloaded.documents.size(), kept.documents.size());
        for (std::size_t i = 0; i < kept.documents.size(); ++i)
        {
            EXPECT_FALSE(kept.documents[i].empty()) << "document " << i;
            EXPECT_TRUE(reloaded.documents[i] == kept.documents[i]) << "document " << i;
        }
    }
}
