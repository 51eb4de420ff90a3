// halvo-testhost: loads a filter plug-in, plays its selectors on a PNM picture as an image editor would, writes
// the result and a report. Like an editor it first reads the plug-in's property list: the entry point's name,
// and the enabling expression, which must admit the document's image mode. Exit code 0 when the plug-in kept
// every rule of the host, 1 when it broke one (the report names each), 2 when the run could not be set up, 3
// when the plug-in is not enabled for the document (it is then not called at all).
#include "HostDocument.h"
#include "HostWindow.h"
#include "PluginLibrary.h"
#include "PluginResources.h"
#include "PnmImage.h"
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The text goes to std::cerr even for --help, which leaves standard output to the report and the
// few lines a run prints. It is kept by hand beside the table in OptionReaders, so a new option
// needs an entry in both places.
void Usage()
{
    std::cerr << "usage: halvo-testhost PLUGIN INPUT.pnm OUTPUT.pnm [options]\n"
                 "  --play LIST            selectors to play, comma separated: about, record, replay,\n"
                 "                         prepare (a run left after \"prepare\"), unload (default: record);\n"
                 "                         an unload that unmaps the plug-in holds its old addresses, so\n"
                 "                         that the next load lands elsewhere\n"
                 "  --entry NAME           the entry point of a plug-in without a property list (default: the\n"
                 "                         property list's entry point, whose enabling expression is honoured)\n"
                 "  --selection FILE       an 8-bit PGM of the document's size as the selection\n"
                 "  --transparency FILE    an 8-bit PGM of the document's size as the layer's transparency\n"
                 "  --filter-rect L,T,R,B  the filter rectangle (default: the whole image)\n"
                 "  --mode N               the record's imageMode\n"
                 "  --filter-case N        the record's filterCase\n"
                 "  --without-suite NAME   refuse the suite of that name\n"
                 "  --without NAME         leave a procedure or table of the record null\n"
                 "  --no-big-document      offer no 32-bit coordinates\n"
                 "  --zero-plane-counts    report all plane counts as 0\n"
                 "  --struct-size NAME=N   report N as the structSize of a table (record, bufferProcs, ...,\n"
                 "                         bigDocumentData, ActionDescriptor, ...): a careless host\n"
                 "  --image-size W,H       report this image size instead of the picture's\n"
                 "  --delivery KIND[@N]    spoil deliveries from the N-th on: short, turned-over, short-rows,\n"
                 "                         no-data\n"
                 "  --descriptor-count N   the descriptor suite reports N items\n"
                 "  --fail-advance CODE[@N] advanceState fails with CODE from its N-th call on\n"
                 "  --abort-after N        the abort test answers yes after N polls\n"
                 "  --finish-after-failure play \"finish\" after a failed \"continue\"\n"
                 "  --max-space BYTES      the record's maxSpace\n"
                 "  --document-name TEXT   the document name the host reports\n"
                 "  --report FILE          write the report there (default: standard output)\n"
                 "  --play-info N          playInfo of recorded runs: 0 no dialog, 1 dialog (default), 2 silent\n"
                 "  --descriptor K:T:V     an item of the first run's descriptor: four-character key, type bool,\n"
                 "                         long, doub or TEXT, value (repeatable)\n"
                 "  --string-id ID=N       the action-control suite converts ID to type N (repeatable)\n"
                 "  --plip N               the host's 'plip' property\n"
                 "  --host-window          show a window of its own as the editor's window and hand its id to\n"
                 "                         the plug-in (needs a display); its id is printed first\n"
                 "  --run-outputs PREFIX   also write the document after each step but unload to\n"
                 "                         PREFIX<n>-<step>.pnm, n being the step's place in --play from 1\n";
}

// Accepts a whole decimal number only: strtoll must stop exactly at the end of the text. "-5"
// passes, while "12x" stops at the x and "0x10" at its x, and both are refused. value is written
// even when the result is false, so callers use it only after a true result.
bool ParseInt(const std::string& text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // The test for empty text is needed because strtoll reads nothing there and leaves end on the
    // terminating zero, which would otherwise pass as the number 0.
    return !text.empty() && end != nullptr && *end == '\0';
}

// Empty text gives no parts at all, which is why callers test for that before they index. An empty
// part in the middle is kept, so "a,,b" gives three parts, but a separator at the very end adds
// none: "1,2," gives two.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
    {
        parts.push_back(part);
    }
    return parts;
}
// The command line: the three files, the steps and what the host offers.
struct CommandLine
{
    std::string pluginPath;
    std::string inputPath;
    std::string outputPath;
    std::string play = "record";
    // Empty means that the name is still to be found; FindEntryPoint then fills it in from the
    // property list before the plug-in is loaded.
    std::string entryName;
    std::string selectionPath;
    std::string transparencyPath;
    std::string reportPath;
    std::string runOutputPrefix;
    testhost::HostOptions options;
    // A flag of its own, since no rectangle value is set aside to mean "not given"; without it the
    // document keeps the rectangle it was built with.
    bool haveFilterRect = false;
    bool hostWindow = false;
    testhost::HostRect filterRect;
    // Negative means that the document keeps the image mode it got from the picture; ReadDocument
    // copies only values from 0 up.
    long long mode = -1;
    long long filterCase = 0;
};

// Says what an option wants and ends the program with exit code 2.
[[noreturn]] void Refuse(const std::string& message)
{
    std::cerr << message << "\n";
    // std::exit does not destroy main's local objects. That costs nothing here, because this
    // function is reached only while the command line is read, before the document, the window or
    // the plug-in library exists.
    std::exit(2);
}

// The arguments after the program's name, read one at a time. A missing or malformed value ends the program
// with exit code 2 and a message naming the option.
class Arguments
{
public:
    Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Moves to the next word and remembers it for the messages of Value and Number. At the end it
    // returns false and leaves argument as it was.
    bool Next(std::string& argument)
    {
        if (++index_ >= argc_)
        {
            return false;
        }
        argument = argument_ = argv_[index_];
        return true;
    }
    // The value after the current option.
    std::string Value()
    {
        // The word that follows is taken as the value whatever it looks like: in "--play --report"
        // the steps to play become "--report".
        if (index_ + 1 >= argc_)
        {
            Refuse(argument_ + " needs a value");
        }
        // Moving the index on consumes the value, so the next call of Next does not take it for an
        // option or a file name.
        return argv_[++index_];
    }
    long long Number()
    {
        const std::string text = Value();
        long long number = 0;
        if (!ParseInt(text, number))
        {
            Refuse(argument_ + ": not a number: " + text);
        }
        return number;
    }

private:
    int argc_;
    char** argv_;
    // The place of the word last consumed. It starts on the program's own name, so the first Next
    // gives argv[1].
    int index_ = 0;
    // The word Next returned last. Value leaves it alone, so a message about a bad value still
    // names the option and not the value.
    std::string argument_;
};

// The options with a value of several parts: each reads text into line, or refuses it.
void ReadFilterRect(const std::string& text, CommandLine& line)
{
    const std::vector<std::string> parts = Split(text, ',');
    long long c[4];
    // The count is tested first, so the four indexes after it stay within parts. All four numbers
    // of c are set once the whole condition is false.
    if (parts.size() != 4 || !ParseInt(parts[0], c[0]) || !ParseInt(parts[1], c[1]) ||
        !ParseInt(parts[2], c[2]) || !ParseInt(parts[3], c[3]))
    {
        Refuse("--filter-rect wants L,T,R,B");
    }
    line.filterRect = {int(c[0]), int(c[1]), int(c[2]), int(c[3])};
    line.haveFilterRect = true;
}

void ReadStructSize(const std::string& text, CommandLine& line)
{
    // The last equals sign divides the text, so the name itself may contain one.
    const std::size_t equals = text.rfind('=');
    long long size = 0;
    // The npos test has to come first: npos + 1 wraps round to 0, and the whole text would then be
    // parsed as the number.
    if (equals == std::string::npos || !ParseInt(text.substr(equals + 1), size) || size < 0)
    {
        Refuse("--struct-size wants NAME=N");
    }
    // Giving the option again for the same name replaces the earlier size, and different names add
    // up. "record=100" stores 100 under "record".
    line.options.careless.structSizes[text.substr(0, equals)] = std::uint32_t(size);
}

void ReadImageSize(const std::string& text, CommandLine& line)
{
    const std::vector<std::string> parts = Split(text, ',');
    long long w = 0;
    long long h = 0;
    if (parts.size() != 2 || !ParseInt(parts[0], w) || !ParseInt(parts[1], h))
    {
        Refuse("--image-size wants W,H");
    }
    line.options.careless.imageSize = {{std::int32_t(w), std::int32_t(h)}};
}

void ReadDelivery(const std::string& text, CommandLine& line)
{
    const std::vector<std::string> parts = Split(text, '@');
    const std::map<std::string, testhost::Delivery> kinds = {{"short", testhost::Delivery::Short},
                                                             {"turned-over", testhost::Delivery::TurnedOver},
                                                             {"short-rows", testhost::Delivery::ShortRows},
                                                             {"no-data", testhost::Delivery::NoData}};
    // Without @N the spoiling starts at the first delivery. "short@3" gives the kind "short" and
    // from = 3.
    long long from = 1;
    if (parts.empty() || parts.size() > 2 || kinds.count(parts[0]) == 0 ||
        (parts.size() == 2 && !ParseInt(parts[1], from)))
    {
        Refuse("--delivery wants short, turned-over, short-rows or no-data, and @N");
    }
    // at cannot throw here, because the condition above has already refused each name the map does
    // not hold.
    line.options.careless.delivery = kinds.at(parts[0]);
    line.options.careless.deliveryFrom = int(from);
}

void ReadFailAdvance(const std::string& text, CommandLine& line)
{
    const std::vector<std::string> parts = Split(text, '@');
    long long code = 0;
    long long from = 1;
    // The code may be negative, since ParseInt takes a sign: "-1@3" gives code -1 from the third
    // call on, and "-1" alone the same code from the first call.
    if (parts.empty() || parts.size() > 2 || !ParseInt(parts[0], code) ||
        (parts.size() == 2 && !ParseInt(parts[1], from)))
    {
        Refuse("--fail-advance wants CODE or CODE@N");
    }
    line.options.failAdvanceCode = std::int32_t(code);
    line.options.failAdvanceFrom = int(from);
}

void ReadStringId(const std::string& text, CommandLine& line)
{
    // Divided at the last equals sign as in ReadStructSize, so an ID that contains one stays
    // whole.
    const std::size_t equals = text.rfind('=');
    long long type = 0;
    if (equals == std::string::npos || !ParseInt(text.substr(equals + 1), type))
    {
        Refuse("--string-id wants ID=N");
    }
    line.options.stringIds[text.substr(0, equals)] = std::uint32_t(type);
}

void ReadDescriptorItem(const std::string& text, CommandLine& line)
{
    // The parts serve for the key and the type only. The value is cut from the original text
    // further down, so that colons inside it survive.
    const std::vector<std::string> parts = Split(text, ':');
    testhost::DescriptorItem item;
    // Key and type must have exactly four characters each, because the lambda below reads c[0] to
    // c[3] without a test of its own.
    if (parts.size() < 2 || parts[0].size() != 4 || parts[1].size() != 4)
    {
        Refuse("--descriptor wants KEY:TYPE:VALUE");
    }
    const auto code = [](const std::string& c) { return VL_FOURCC(c[0], c[1], c[2], c[3]); };
    item.key = code(parts[0]);
    item.type = code(parts[1]);
    // The 2 stands for the two colons. For "name:TEXT:a:b" the value starts at 4 + 4 + 2 = 10 and
    // is "a:b". With only two parts, as in "name:TEXT", the value is empty and substr is not
    // called, since its start would lie past the end.
    const std::string itemValue = parts.size() > 2 ? text.substr(parts[0].size() + parts[1].size() + 2) : "";
    long long number = 0;
    if (item.type == VL_TYPE_BOOLEAN || item.type == VL_TYPE_INTEGER)
    {
        if (!ParseInt(itemValue, number))
        {
            Refuse("--descriptor: not a number: " + itemValue);
        }
        // Both fields are set for either type, so 5 gives true as the boolean and 5 as the
        // integer; the item's type tells which one counts.
        item.boolean = number != 0;
        item.integer = std::int32_t(number);
    }
    else if (item.type == VL_TYPE_FLOAT)
    {
        item.number = std::strtod(itemValue.c_str(), nullptr);
    }
    else
    {
        // Any type that is not boolean, integer or float lands here, and its value is kept byte
        // for byte as text.
        item.text.assign(itemValue.begin(), itemValue.end());
    }
    // Items keep the order of the command line, and a key given twice gives two items.
    line.options.descriptor.push_back(item);
}

// Every option by its name: reads its value, if it has one, into the command line.
using OptionReader = std::function<void(Arguments&, CommandLine&)>;

// The table is built on the first call and shared by later ones. A reader for an option with a
// value must call Value or Number exactly once, and one for a plain switch must call neither;
// otherwise the words after it are read out of step.
const std::map<std::string, OptionReader>& OptionReaders()
{
    using A = Arguments;
    using C = CommandLine;
    // The options whose value has parts of its own.
    const auto parsed = [](void (*read)(const std::string&, CommandLine&))
    { return [read](A& a, C& c) { read(a.Value(), c); }; };
    // The readers made by parsed hold a copy of the function pointer, not a reference to it, so
    // they remain usable after this function has returned.
    static const std::map<std::string, OptionReader> readers = {
        {"--play", [](A& a, C& c) { c.play = a.Value(); }},
        {"--entry", [](A& a, C& c) { c.entryName = a.Value(); }},
        {"--selection", [](A& a, C& c) { c.selectionPath = a.Value(); }},
        {"--transparency", [](A& a, C& c) { c.transparencyPath = a.Value(); }},
        {"--filter-rect", parsed(ReadFilterRect)},
        {"--mode", [](A& a, C& c) { c.mode = a.Number(); }},
        {"--filter-case", [](A& a, C& c) { c.filterCase = a.Number(); }},
        {"--without-suite", [](A& a, C& c) { c.options.withheldSuites.insert(a.Value()); }},
        {"--without", [](A& a, C& c) { c.options.withheldProcedures.insert(a.Value()); }},
        {"--no-big-document", [](A&, C& c) { c.options.withoutBigDocument = true; }},
        {"--zero-plane-counts", [](A&, C& c) { c.options.zeroPlaneCounts = true; }},
        {"--struct-size", parsed(ReadStructSize)},
        {"--image-size", parsed(ReadImageSize)},
        {"--delivery", parsed(ReadDelivery)},
        {"--descriptor-count",
         [](A& a, C& c) { c.options.careless.descriptorCount = std::uint32_t(a.Number()); }},
        {"--fail-advance", parsed(ReadFailAdvance)},
        {"--abort-after", [](A& a, C& c) { c.options.abortAfterPolls = int(a.Number()); }},
        {"--finish-after-failure", [](A&, C& c) { c.options.finishAfterFailedContinue = true; }},
        {"--max-space", [](A& a, C& c) { c.options.maxSpace = std::int32_t(a.Number()); }},
        {"--document-name", [](A& a, C& c) { c.options.documentName = a.Value(); }},
        {"--report", [](A& a, C& c) { c.reportPath = a.Value(); }},
        {"--run-outputs", [](A& a, C& c) { c.runOutputPrefix = a.Value(); }},
        {"--host-window", [](A&, C& c) { c.hostWindow = true; }},
        {"--play-info", [](A& a, C& c) { c.options.playInfo = int(a.Number()); }},
        {"--plip", [](A& a, C& c) { c.options.plipValue = std::intptr_t(a.Number()); }},
        {"--string-id", parsed(ReadStringId)},
        {"--descriptor", parsed(ReadDescriptorItem)},
    };
    return readers;
}

// Reads the command line into line: -1 to go on, else the exit code (0 after --help, 2 for a fault).
int ParseCommandLine(int argc, char** argv, CommandLine& line)
{
    // The file names are collected wherever they stand, so options may come before, between or
    // after them; only their order among themselves matters.
    std::vector<std::string> positional;
    Arguments arguments(argc, argv);
    std::string arg;
    while (arguments.Next(arg))
    {
        // The name must match as a whole word: "--play=record" is not found here and ends up as an
        // unknown option.
        const auto reader = OptionReaders().find(arg);
        if (reader != OptionReaders().end())
        {
            reader->second(arguments, line);
        }
        else if (arg == "--help" || arg == "-h")
        {
            Usage();
            // Help ends the reading at once, but options before it have already been read, so a
            // malformed one among them has ended the program with 2 first.
            return 0;
        }
        else if (!arg.empty() && arg[0] == '-')
        {
            // Anything that begins with a dash and is not in the table is refused, so a file of
            // such a name has to be given with a path before it, such as "./-in.pnm".
            std::cerr << "unknown option " << arg << "\n";
            Usage();
            return 2;
        }
        else
        {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3)
    {
        Usage();
        return 2;
    }
    line.pluginPath = positional[0];
    line.inputPath = positional[1];
    line.outputPath = positional[2];
    return -1;
}

// The document from the input picture, its selection and transparency, and the record's fields the command
// line sets; false after a message.
bool ReadDocument(const CommandLine& line, testhost::HostDocument& document)
{
    std::string error;
    testhost::PnmImage picture;
    if (!testhost::PnmImage::Read(line.inputPath, picture, error))
    {
        std::cerr << error << "\n";
        return false;
    }
    // This replaces the whole document, so the selection, the transparency and the fields from the
    // command line must be added after it.
    document = testhost::HostDocument::FromPnm(picture);
    if (!line.selectionPath.empty())
    {
        testhost::PnmImage mask;
        // The mask is added only once it has been read. Whichever of the two calls fails has
        // filled error, so one message serves both.
        if (!testhost::PnmImage::Read(line.selectionPath, mask, error) || !document.AddSelection(mask, error))
        {
            std::cerr << error << "\n";
            return false;
        }
    }
    if (!line.transparencyPath.empty())
    {
        testhost::PnmImage alpha;
        if (!testhost::PnmImage::Read(line.transparencyPath, alpha, error) ||
            !document.AddTransparency(alpha, error))
        {
            std::cerr << error << "\n";
            return false;
        }
    }
    if (line.haveFilterRect)
    {
        document.filterRect = line.filterRect;
    }
    if (line.mode >= 0)
    {
        // Set before main calls FindEntryPoint, so the enabling expression is judged against the
        // mode given by --mode and not the picture's own.
        document.imageMode = int(line.mode);
    }
    // Written in every run, unlike the mode and the rectangle: without --filter-case the document
    // gets 0.
    document.filterCase = int(line.filterCase);
    return true;
}

// Without --entry, the entry point the plug-in's property list names, once its enabling expression admits the
// document's image mode: 0 when found, 2 for a fault, 3 when the plug-in is not enabled for the document.
int FindEntryPoint(CommandLine& line, const testhost::HostDocument& document)
{
    // With --entry the property list is not read and no enabling expression is asked, so exit code
    // 3 cannot occur.
    if (!line.entryName.empty())
    {
        return 0;
    }
    std::string error;
    testhost::PluginProperties properties;
    bool enabled = false;
    // Enables runs only on properties that were read. An expression that cannot be evaluated gives
    // 2, as distinct from one that evaluates to "no", which gives 3.
    if (!testhost::PluginProperties::Read(line.pluginPath, properties, error) ||
        !properties.Enables(document.imageMode, enabled, error))
    {
        std::cerr << error << "\n";
        return 2;
    }
    // Tested before enabled, so a plug-in without an entry point gives 2 even when its expression
    // would refuse the document.
    if (properties.entryPoint.empty())
    {
        std::cerr << line.pluginPath << " names no entry point for this machine\n";
        return 2;
    }
    if (!enabled)
    {
        // This goes to standard output, unlike the messages above, because a plug-in that declines
        // the document is a result and not a failed set-up.
        std::cout << "not enabled for image mode " << document.imageMode << ": "
                  << properties.enableExpression << "\n";
        return 3;
    }
    // Stored where --entry would have put it, so PlaySteps need not know which of the two named
    // it.
    line.entryName = properties.entryPoint;
    return 0;
}

// The editor's own window, its id handed to the plug-in and printed first; false after a message.
bool OpenHostWindow(HostWindow& window, testhost::HostOptions& options)
{
    std::string error;
    if (!window.Open(error))
    {
        std::cerr << error << "\n";
        return false;
    }
    // Must happen before main builds the TestHost from these options, or the host would be set up
    // without the window's id.
    options.hostWindow = window.Id();
    std::printf("host window: 0x%llx\n", static_cast<unsigned long long>(window.Id()));
    // Output to a pipe is held back in a buffer; flushing lets a program that started this one
    // read the id while the plug-in is still running.
    std::fflush(stdout);
    return true;
}

// Says what the unload did to the plug-in's mapping.
void ReportUnload(const testhost::PluginLibrary& library)
{
    using Outcome = testhost::PluginLibrary::UnloadOutcome;
    switch (library.LastUnload())
    {
    case Outcome::StayedMapped:
        std::printf("unload: the plug-in stayed mapped\n");
        break;
    case Outcome::RangeHeld:
        std::printf("unload: the plug-in was unmapped; its old range 0x%llx-0x%llx is held\n",
                    static_cast<unsigned long long>(library.HeldStart()),
                    static_cast<unsigned long long>(library.HeldEnd()));
        break;
    case Outcome::Unmapped:
        std::printf("unload: the plug-in was unmapped; its old range could not be held\n");
        break;
    // Nothing is printed when the library has no unload to tell of.
    case Outcome::None:
        break;
    }
    // Flushed at once so that the line is not lost if a later step brings the process down.
    std::fflush(stdout);
}

// The steps of --play in turn, each loading the plug-in first (unload excepted), the document written after
// each when asked; false after a message. An unload says whether the plug-in's file stayed mapped or its old
// range is now held (so that the next load must land elsewhere), and the next load where it landed.
bool PlaySteps(const CommandLine& line, testhost::TestHost& host, testhost::PluginLibrary& library)
{
    std::string error;
    // The entry address is fetched anew at each call and not stored, because an unload and a load
    // between two steps can move the plug-in. The lambda refers to library, so it must not outlive
    // it.
    const auto entry = [&](std::int16_t selector, FilterRecord* record, std::intptr_t* data,
                           std::int16_t* result) { library.Entry()(selector, record, data, result); };
    // Unloads are counted too, so the file names follow the places in --play:
    // "record,unload,record" writes 1-record and 3-record after the prefix.
    int stepNumber = 0;
    // The address the plug-in had before its last unload, or 0 when no unload is waiting for a
    // load to be compared with it.
    std::uintptr_t unloadedBase = 0;
    for (const std::string& step : Split(line.play, ','))
    {
        ++stepNumber;
        if (step == "unload")
        {
            const bool wasLoaded = library.IsLoaded();
            if (wasLoaded)
            {
                // Read before Unload, while the library still has the plug-in's address.
                unloadedBase = library.Base();
            }
            library.Unload();
            // The host is told on each unload step, even if nothing was loaded at the time; only
            // the printed line depends on wasLoaded.
            host.PluginUnloaded();
            if (wasLoaded)
            {
                ReportUnload(library);
            }
            continue;
        }
        // Has to be worked out before Load, after which IsLoaded no longer tells a fresh load from
        // a plug-in that was there already.
        const bool reload = !library.IsLoaded() && unloadedBase != 0;
        if (!library.Load(line.pluginPath, line.entryName, error))
        {
            std::cerr << error << "\n";
            return false;
        }
        if (reload)
        {
            const bool same = library.Base() == unloadedBase;
            std::printf("load: at %s\n", same ? "the same address" : "another address");
            std::fflush(stdout);
            // Cleared so that the address is reported once for each unload and not again at the
            // following steps.
            unloadedBase = 0;
        }
        if (step == "about")
        {
            host.CallAbout(entry);
        }
        else if (step == "record")
        {
            host.PlayRecord(entry);
        }
        else if (step == "replay")
        {
            host.PlayReplay(entry);
        }
        else if (step == "prepare")
        {
            host.PlayPrepare(entry);
        }
        else
        {
            // An empty name, as from "record,,replay", also ends here. The run stops with exit
            // code 2 and no final picture or report, but step files already written remain.
            std::cerr << "unknown step " << step << " in --play\n";
            return false;
        }
        const std::string runOutput = line.runOutputPrefix + std::to_string(stepNumber) + "-" + step + ".pnm";
        if (!line.runOutputPrefix.empty() && !host.Document().ToPnm().Write(runOutput, error))
        {
            std::cerr << error << "\n";
            return false;
        }
    }
    return true;
}

// The document as the plug-in left it and the report: the exit code, 0 or 1 as the report says, 2 when a
// file cannot be written.
int WriteResults(const CommandLine& line, testhost::TestHost& host)
{
    std::string error;
    // The picture is written before the report, so when it cannot be written there is no report
    // either.
    if (!host.Document().ToPnm().Write(line.outputPath, error))
    {
        std::cerr << error << "\n";
        return 2;
    }
    const std::string report = host.Report();
    if (line.reportPath.empty())
    {
        std::cout << report;
    }
    else
    {
        std::ofstream file(line.reportPath, std::ios::trunc);
        file << report;
        // This also covers a file that could not be opened, since writing to such a stream leaves
        // it in a failed state.
        if (!file)
        {
            std::cerr << "cannot write " << line.reportPath << "\n";
            return 2;
        }
    }
    return host.Violations().empty() ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    if (const int code = ParseCommandLine(argc, argv, line); code >= 0)
    {
        return code;
    }
    testhost::HostDocument document;
    if (!ReadDocument(line, document))
    {
        return 2;
    }
    // Comes after the document, whose image mode it needs, and before the window, so a plug-in
    // that is not enabled ends the program without a window being shown.
    if (const int code = FindEntryPoint(line, document); code != 0)
    {
        return code;
    }
    // Local objects are destroyed in reverse order: the library goes first, then the host, and the
    // window last. Keep this order of declarations, so that the window is still there while the
    // plug-in is being released.
    HostWindow window;
    if (line.hostWindow && !OpenHostWindow(window, line.options))
    {
        return 2;
    }
    // The document and the options are complete by now and, being declared earlier in main,
    // outlive the host.
    testhost::TestHost host(document, line.options);
    testhost::PluginLibrary library;
    if (!PlaySteps(line, host, library))
    {
        // Steps that could not be played give 2 and skip WriteResults; broken rules do not stop
        // the steps here and show only in its exit code.
        return 2;
    }
    return WriteResults(line, host);
}
