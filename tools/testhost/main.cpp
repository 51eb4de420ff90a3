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
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
void Usage()
{
    std::cerr << "usage: halvo-testhost PLUGIN INPUT.pnm OUTPUT.pnm [options]\n"
                 "  --play LIST            selectors to play, comma separated: about, record, replay,\n"
                 "                         prepare (a run left after \"prepare\"), unload (default: record)\n"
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

bool ParseInt(const std::string& text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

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
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::string play = "record";
    std::string entryName;
    std::string selectionPath;
    std::string transparencyPath;
    std::string reportPath;
    std::string runOutputPrefix;
    testhost::HostOptions options;
    bool haveFilterRect = false;
    bool hostWindow = false;
    testhost::HostRect filterRect;
    long long mode = -1;
    long long filterCase = 0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&](std::string& out)
        {
            if (i + 1 >= argc)
            {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            out = argv[++i];
        };
        const auto number = [&](long long& out)
        {
            std::string text;
            value(text);
            if (!ParseInt(text, out))
            {
                std::cerr << arg << ": not a number: " << text << "\n";
                std::exit(2);
            }
        };
        long long n = 0;
        std::string text;
        if (arg == "--play")
        {
            value(play);
        }
        else if (arg == "--entry")
        {
            value(entryName);
        }
        else if (arg == "--selection")
        {
            value(selectionPath);
        }
        else if (arg == "--transparency")
        {
            value(transparencyPath);
        }
        else if (arg == "--filter-rect")
        {
            value(text);
            const std::vector<std::string> parts = Split(text, ',');
            long long c[4];
            if (parts.size() != 4 || !ParseInt(parts[0], c[0]) || !ParseInt(parts[1], c[1]) ||
                !ParseInt(parts[2], c[2]) || !ParseInt(parts[3], c[3]))
            {
                std::cerr << "--filter-rect wants L,T,R,B\n";
                return 2;
            }
            filterRect = {int(c[0]), int(c[1]), int(c[2]), int(c[3])};
            haveFilterRect = true;
        }
        else if (arg == "--mode")
        {
            number(mode);
        }
        else if (arg == "--filter-case")
        {
            number(filterCase);
        }
        else if (arg == "--without-suite")
        {
            value(text);
            options.withheldSuites.insert(text);
        }
        else if (arg == "--without")
        {
            value(text);
            options.withheldProcedures.insert(text);
        }
        else if (arg == "--no-big-document")
        {
            options.withoutBigDocument = true;
        }
        else if (arg == "--zero-plane-counts")
        {
            options.zeroPlaneCounts = true;
        }
        else if (arg == "--struct-size")
        {
            value(text);
            const std::size_t equals = text.rfind('=');
            long long size = 0;
            if (equals == std::string::npos || !ParseInt(text.substr(equals + 1), size) || size < 0)
            {
                std::cerr << "--struct-size wants NAME=N\n";
                return 2;
            }
            options.careless.structSizes[text.substr(0, equals)] = std::uint32_t(size);
        }
        else if (arg == "--image-size")
        {
            value(text);
            const std::vector<std::string> parts = Split(text, ',');
            long long w = 0;
            long long h = 0;
            if (parts.size() != 2 || !ParseInt(parts[0], w) || !ParseInt(parts[1], h))
            {
                std::cerr << "--image-size wants W,H\n";
                return 2;
            }
            options.careless.imageSize = {{std::int32_t(w), std::int32_t(h)}};
        }
        else if (arg == "--delivery")
        {
            value(text);
            const std::vector<std::string> parts = Split(text, '@');
            const std::map<std::string, testhost::Delivery> kinds = {
                {"short", testhost::Delivery::Short},
                {"turned-over", testhost::Delivery::TurnedOver},
                {"short-rows", testhost::Delivery::ShortRows},
                {"no-data", testhost::Delivery::NoData}};
            long long from = 1;
            if (parts.empty() || parts.size() > 2 || kinds.count(parts[0]) == 0 ||
                (parts.size() == 2 && !ParseInt(parts[1], from)))
            {
                std::cerr << "--delivery wants short, turned-over, short-rows or no-data, and @N\n";
                return 2;
            }
            options.careless.delivery = kinds.at(parts[0]);
            options.careless.deliveryFrom = int(from);
        }
        else if (arg == "--descriptor-count")
        {
            number(n);
            options.careless.descriptorCount = std::uint32_t(n);
        }
        else if (arg == "--fail-advance")
        {
            value(text);
            const std::vector<std::string> parts = Split(text, '@');
            long long code = 0;
            long long from = 1;
            if (parts.empty() || parts.size() > 2 || !ParseInt(parts[0], code) ||
                (parts.size() == 2 && !ParseInt(parts[1], from)))
            {
                std::cerr << "--fail-advance wants CODE or CODE@N\n";
                return 2;
            }
            options.failAdvanceCode = std::int32_t(code);
            options.failAdvanceFrom = int(from);
        }
        else if (arg == "--abort-after")
        {
            number(n);
            options.abortAfterPolls = int(n);
        }
        else if (arg == "--finish-after-failure")
        {
            options.finishAfterFailedContinue = true;
        }
        else if (arg == "--max-space")
        {
            number(n);
            options.maxSpace = std::int32_t(n);
        }
        else if (arg == "--document-name")
        {
            value(options.documentName);
        }
        else if (arg == "--report")
        {
            value(reportPath);
        }
        else if (arg == "--run-outputs")
        {
            value(runOutputPrefix);
        }
        else if (arg == "--host-window")
        {
            hostWindow = true;
        }
        else if (arg == "--play-info")
        {
            number(n);
            options.playInfo = int(n);
        }
        else if (arg == "--plip")
        {
            number(n);
            options.plipValue = std::intptr_t(n);
        }
        else if (arg == "--string-id")
        {
            value(text);
            const std::size_t equals = text.rfind('=');
            long long type = 0;
            if (equals == std::string::npos || !ParseInt(text.substr(equals + 1), type))
            {
                std::cerr << "--string-id wants ID=N\n";
                return 2;
            }
            options.stringIds[text.substr(0, equals)] = std::uint32_t(type);
        }
        else if (arg == "--descriptor")
        {
            value(text);
            const std::vector<std::string> parts = Split(text, ':');
            testhost::DescriptorItem item;
            if (parts.size() < 2 || parts[0].size() != 4 || parts[1].size() != 4)
            {
                std::cerr << "--descriptor wants KEY:TYPE:VALUE\n";
                return 2;
            }
            const auto code = [](const std::string& c)
            { return VL_FOURCC(c[0], c[1], c[2], c[3]); };
            item.key = code(parts[0]);
            item.type = code(parts[1]);
            const std::string itemValue = parts.size() > 2 ? text.substr(parts[0].size() + parts[1].size() + 2) : "";
            long long number = 0;
            if (item.type == VL_TYPE_BOOLEAN || item.type == VL_TYPE_INTEGER)
            {
                if (!ParseInt(itemValue, number))
                {
                    std::cerr << "--descriptor: not a number: " << itemValue << "\n";
                    return 2;
                }
                item.boolean = number != 0;
                item.integer = std::int32_t(number);
            }
            else if (item.type == VL_TYPE_FLOAT)
            {
                item.number = std::strtod(itemValue.c_str(), nullptr);
            }
            else
            {
                item.text.assign(itemValue.begin(), itemValue.end());
            }
            options.descriptor.push_back(item);
        }
        else if (arg == "--help" || arg == "-h")
        {
            Usage();
            return 0;
        }
        else if (!arg.empty() && arg[0] == '-')
        {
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

    std::string error;
    testhost::PnmImage picture;
    if (!testhost::PnmImage::Read(positional[1], picture, error))
    {
        std::cerr << error << "\n";
        return 2;
    }
    testhost::HostDocument document = testhost::HostDocument::FromPnm(picture);
    if (!selectionPath.empty())
    {
        testhost::PnmImage mask;
        if (!testhost::PnmImage::Read(selectionPath, mask, error) || !document.AddSelection(mask, error))
        {
            std::cerr << error << "\n";
            return 2;
        }
    }
    if (!transparencyPath.empty())
    {
        testhost::PnmImage alpha;
        if (!testhost::PnmImage::Read(transparencyPath, alpha, error) || !document.AddTransparency(alpha, error))
        {
            std::cerr << error << "\n";
            return 2;
        }
    }
    if (haveFilterRect)
    {
        document.filterRect = filterRect;
    }
    if (mode >= 0)
    {
        document.imageMode = int(mode);
    }
    document.filterCase = int(filterCase);

    if (entryName.empty())
    {
        testhost::PluginProperties properties;
        bool enabled = false;
        if (!testhost::PluginProperties::Read(positional[0], properties, error) ||
            !properties.Enables(document.imageMode, enabled, error))
        {
            std::cerr << error << "\n";
            return 2;
        }
        if (properties.entryPoint.empty())
        {
            std::cerr << positional[0] << " names no entry point for this machine\n";
            return 2;
        }
        if (!enabled)
        {
            std::cout << "not enabled for image mode " << document.imageMode << ": " << properties.enableExpression
                      << "\n";
            return 3;
        }
        entryName = properties.entryPoint;
    }

    HostWindow window;
    if (hostWindow)
    {
        if (!window.Open(error))
        {
            std::cerr << error << "\n";
            return 2;
        }
        options.hostWindow = window.Id();
        std::printf("host window: 0x%llx\n", static_cast<unsigned long long>(window.Id()));
        std::fflush(stdout);
    }

    testhost::TestHost host(document, options);
    testhost::PluginLibrary library;
    const auto entry = [&](std::int16_t selector, FilterRecord* record, std::intptr_t* data, std::int16_t* result)
    { library.Entry()(selector, record, data, result); };

    int stepNumber = 0;
    for (const std::string& step : Split(play, ','))
    {
        ++stepNumber;
        if (step == "unload")
        {
            library.Unload();
            host.PluginUnloaded();
            continue;
        }
        if (!library.Load(positional[0], entryName, error))
        {
            std::cerr << error << "\n";
            return 2;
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
            std::cerr << "unknown step " << step << " in --play\n";
            return 2;
        }
        const std::string runOutput = runOutputPrefix + std::to_string(stepNumber) + "-" + step + ".pnm";
        if (!runOutputPrefix.empty() && !host.Document().ToPnm().Write(runOutput, error))
        {
            std::cerr << error << "\n";
            return 2;
        }
    }

    if (!host.Document().ToPnm().Write(positional[2], error))
    {
        std::cerr << error << "\n";
        return 2;
    }
    const std::string report = host.Report();
    if (reportPath.empty())
    {
        std::cout << report;
    }
    else
    {
        std::ofstream file(reportPath, std::ios::trunc);
        file << report;
        if (!file)
        {
            std::cerr << "cannot write " << reportPath << "\n";
            return 2;
        }
    }
    return host.Violations().empty() ? 0 : 1;
}
