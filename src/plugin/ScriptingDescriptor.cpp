#include "plugin/ScriptingDescriptor.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/PluginMain.h"

#include "filter/IGeneralFilter.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace
{
constexpr int kStraticReplay = FourCharCode("NLap");
constexpr int kOutputIntensity = FourCharCode("Intn");
// The descriptors the plug-in writes hold one item per parameter and a few host keys: a few dozen. One that
// claims more than this many is not one of them and is not read, so a count from the host bounds no loop
// beyond it.
constexpr std::uint32_t kMaxDescriptorItems = 1u << 16;
// The longest text item read, in UTF-16 units (2 MiB): far beyond any parameter (region lists run to a few
// hundred), and a buffer a careless length cannot make costly.
constexpr std::size_t kMaxTextUnits = std::size_t(1) << 20;

// The suites' procedures the plug-in calls, each tested before use: a suite that lacks them is treated as
// missing for the work that needs them.
bool CanWriteDescriptors(const VlActionDescriptorSuite* suite)
{
    return VL_HAS_PROC(suite, Make) && VL_HAS_PROC(suite, Free) && VL_HAS_PROC(suite, AsHandle);
}

bool CanReadDescriptors(const VlActionDescriptorSuite* suite)
{
    return VL_HAS_PROC(suite, HandleToDescriptor) && VL_HAS_PROC(suite, Free) &&
           VL_HAS_PROC(suite, GetCount) && VL_HAS_PROC(suite, HasKey) && VL_HAS_PROC(suite, GetKey) &&
           VL_HAS_PROC(suite, GetType);
}

bool CanMakeTexts()
{
    return VL_HAS_PROC(gZStringSuite, MakeFromUnicode) && VL_HAS_PROC(gZStringSuite, Release) &&
           VL_HAS_PROC(gActionDescriptorSuite, PutZString);
}

bool CanReadTexts()
{
    return VL_HAS_PROC(gZStringSuite, LengthAsUnicodeCString) &&
           VL_HAS_PROC(gZStringSuite, AsUnicodeCString) && VL_HAS_PROC(gZStringSuite, Release) &&
           VL_HAS_PROC(gActionDescriptorSuite, GetZString);
}

std::uint32_t Key(int code)
{
    return static_cast<std::uint32_t>(code);
}

QString ValueText(const QVariant& value)
{
    switch (value.typeId())
    {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        return QLocale::c().toString(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

// A text item, given back to the host once read; none longer than kMaxTextUnits.
void ReadTextItem(const VlActionDescriptorSuite* suite, VlDescriptor descriptor, std::uint32_t key,
                  ParameterMap& map)
{
    const int code = static_cast<int>(key);
    VlZString string = nullptr;
    if (!CanReadTexts() || suite->GetZString(descriptor, key, &string) != 0 || string == nullptr)
    {
        return;
    }
    std::size_t length = 0;
    if (gZStringSuite->LengthAsUnicodeCString(string, &length) == 0 && length <= kMaxTextUnits)
    {
        std::vector<std::uint16_t> buffer(length + 1, 0);
        if (gZStringSuite->AsUnicodeCString(string, buffer.data(), buffer.size()) == 0)
        {
            // The text ends at its terminating zero, whatever length the host said.
            const auto end = std::find(buffer.begin(), buffer.end() - 1, std::uint16_t(0));
            map.insert(code, QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()),
                                                qsizetype(end - buffer.begin())));
        }
    }
    gZStringSuite->Release(string);
}

// The item under key, as its type says; an item of another type, or one the suite cannot give, is left out.
void ReadItem(const VlActionDescriptorSuite* suite, VlDescriptor descriptor, std::uint32_t key,
              std::uint32_t type, ParameterMap& map)
{
    const int code = static_cast<int>(key);
    switch (type)
    {
    case VL_TYPE_TEXT:
        ReadTextItem(suite, descriptor, key, map);
        break;
    case VL_TYPE_INTEGER:
    {
        std::int32_t value = 0;
        if (VL_HAS_PROC(suite, GetInteger) && suite->GetInteger(descriptor, key, &value) == 0)
        {
            map.insert(code, int(value));
        }
        break;
    }
    case VL_TYPE_FLOAT:
    {
        double value = 0.0;
        if (VL_HAS_PROC(suite, GetFloat) && suite->GetFloat(descriptor, key, &value) == 0)
        {
            map.insert(code, value);
        }
        break;
    }
    case VL_TYPE_BOOLEAN:
    {
        std::uint8_t value = 0;
        if (VL_HAS_PROC(suite, GetBoolean) && suite->GetBoolean(descriptor, key, &value) == 0)
        {
            map.insert(code, value != 0);
        }
        break;
    }
    default:
        break;
    }
}

// Puts text as a Unicode string: made, put and released at once.
void PutText(VlDescriptor descriptor, int key, const QString& text)
{
    if (!CanMakeTexts())
    {
        return;
    }
    VlZString string = nullptr;
    if (gZStringSuite->MakeFromUnicode(reinterpret_cast<const std::uint16_t*>(text.utf16()),
                                       std::size_t(text.size()), &string) != 0 ||
        string == nullptr)
    {
        return;
    }
    gActionDescriptorSuite->PutZString(descriptor, Key(key), string);
    gZStringSuite->Release(string);
}

void PutBoolean(VlDescriptor descriptor, int key, bool value)
{
    if (VL_HAS_PROC(gActionDescriptorSuite, PutBoolean))
    {
        gActionDescriptorSuite->PutBoolean(descriptor, Key(key), value ? 1 : 0);
    }
}

void PutInteger(VlDescriptor descriptor, int key, int value)
{
    if (VL_HAS_PROC(gActionDescriptorSuite, PutInteger))
    {
        gActionDescriptorSuite->PutInteger(descriptor, Key(key), value);
    }
}

void PutString(VlDescriptor descriptor, int key, const QByteArray& text)
{
    if (VL_HAS_PROC(gActionDescriptorSuite, PutString))
    {
        gActionDescriptorSuite->PutString(descriptor, Key(key), text.constData());
    }
}

void WriteHostDescriptorKeys(const ParameterMap& map, VlDescriptor descriptor)
{
    IGeneralFilter& filter = *gGlobals->filter;
    PutString(descriptor, FourCharCode("NLav"), "3");
    PutBoolean(descriptor, FourCharCode("NLab"), true);
    PutBoolean(descriptor, FourCharCode("NLdu"), filter.GetNewLayerMode() == 3);
    PutBoolean(descriptor, FourCharCode("NLde"), filter.GetNewLayerMode() == 4);
    PutBoolean(descriptor, FourCharCode("NLis"), RecordHasTransparencyWithoutSelection());
    if (map.contains(kOutputIntensity))
    {
        PutInteger(descriptor, FourCharCode("NLlo"), map.value(kOutputIntensity).toInt());
    }
    PutString(descriptor, FourCharCode("NLfn"), filter.GetFilterName().toLocal8Bit());
    PutString(descriptor, FourCharCode("NLfi"), filter.GetFilterId().toLocal8Bit());
}
} // namespace

QString JoinMapValue(const QVariantMap& map)
{
    QStringList triples;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
    {
        triples.append(QStringLiteral("%1 -=- %2 -=- %3")
                           .arg(it.key(), QString::fromLatin1(it.value().typeName()), ValueText(it.value())));
    }
    return triples.join(QStringLiteral(" -=- "));
}

void WriteScriptingDescriptor(const ParameterMap& map)
{
    if (gGlobals == nullptr || gGlobals->filter == nullptr || gFilterRecord == nullptr ||
        !CanWriteDescriptors(gActionDescriptorSuite))
    {
        return;
    }
    const VlActionDescriptorSuite& suite = *gActionDescriptorSuite;
    VlDescriptor descriptor = nullptr;
    if (suite.Make(&descriptor) != 0 || descriptor == nullptr)
    {
        return;
    }
    if (gGlobals->newLayer)
    {
        WriteHostDescriptorKeys(map, descriptor);
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it)
    {
        const QVariant& value = it.value();
        switch (value.typeId())
        {
        case QMetaType::Bool:
            PutBoolean(descriptor, it.key(), value.toBool());
            break;
        case QMetaType::Int:
            PutInteger(descriptor, it.key(), value.toInt());
            break;
        case QMetaType::Double:
            if (VL_HAS_PROC(gActionDescriptorSuite, PutFloat))
            {
                suite.PutFloat(descriptor, Key(it.key()), value.toDouble());
            }
            break;
        case QMetaType::QString:
            PutText(descriptor, it.key(), value.toString());
            break;
        case QMetaType::QVariantMap:
            PutText(descriptor, it.key(), JoinMapValue(value.toMap()));
            break;
        default:
            break;
        }
    }
    VlDescriptorParameters* parameters = RecordDescriptorParameters();
    if (parameters != nullptr)
    {
        if (parameters->descriptor != nullptr && VL_HAS_PROC(gFilterRecord->handleProcs, disposeProc))
        {
            DisposeHostHandle(parameters->descriptor);
            parameters->descriptor = nullptr;
        }
        else if (parameters->descriptor != nullptr && gHandleSuite != nullptr && VL_HAS_PROC(gHandleSuite, Dispose))
        {
            // Without the handle procedures the handle suite gives the old descriptor back, which would
            // otherwise be lost when the new one replaces it.
            gHandleSuite->Dispose(parameters->descriptor);
            parameters->descriptor = nullptr;
        }
        // An old descriptor that could not be given back stays: replacing it would lose it for the host.
        VlHandle handle = nullptr;
        if (parameters->descriptor == nullptr && suite.AsHandle(descriptor, &handle) == 0)
        {
            parameters->descriptor = handle;
        }
    }
    suite.Free(descriptor);
}

void ReadScriptingDescriptor(ParameterMap& map)
{
    const VlDescriptorParameters* parameters = RecordDescriptorParameters();
    if (!CanReadDescriptors(gActionDescriptorSuite) || parameters == nullptr ||
        parameters->descriptor == nullptr)
    {
        return;
    }
    const VlActionDescriptorSuite& suite = *gActionDescriptorSuite;
    VlDescriptor descriptor = nullptr;
    if (suite.HandleToDescriptor(parameters->descriptor, &descriptor) != 0 || descriptor == nullptr)
    {
        return;
    }
    std::uint32_t count = 0;
    if (suite.GetCount(descriptor, &count) != 0 || count == 0 || count > kMaxDescriptorItems)
    {
        suite.Free(descriptor);
        return;
    }
    std::uint8_t straticReplay = 0;
    if (suite.HasKey(descriptor, Key(kStraticReplay), &straticReplay) == 0 && straticReplay != 0)
    {
        std::uint32_t type = 0;
        const bool converted = VL_HAS_PROC(gActionControlSuite, StringIDToTypeID) &&
                               gActionControlSuite->StringIDToTypeID("Running from VlStratic", &type) == 0;
        if (!converted || type != 0)
        {
            gGlobals->runFromStratic = true;
        }
        suite.Free(descriptor);
        return;
    }
    if (gGlobals->adapter != nullptr)
    {
        gGlobals->adapter->hasScriptParameters = true;
    }
    map.clear();
    for (std::uint32_t index = 0; index < count; ++index)
    {
        std::uint32_t key = 0;
        std::uint32_t type = 0;
        if (suite.GetKey(descriptor, index, &key) != 0 || suite.GetType(descriptor, key, &type) != 0)
        {
            continue;
        }
        ReadItem(&suite, descriptor, key, type, map);
    }
    suite.Free(descriptor);
    // The host-level keys never reach the filter.
    constexpr int kHostKeys[] = {FourCharCode("NLab"), FourCharCode("NLdu"), FourCharCode("NLde"),
                                 FourCharCode("NLfi"), FourCharCode("NLrr"), FourCharCode("NLis"),
                                 FourCharCode("NLlo"), FourCharCode("NLfn"), FourCharCode("NLav")};
    for (int hostKey : kHostKeys)
    {
        map.remove(hostKey);
    }
}
