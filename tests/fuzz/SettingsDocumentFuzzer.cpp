// Settings documents, as texts (the settings store's "last used" parameters) and as files: any input reads
// without harm, a failed read changes nothing, and a document read writes a document that reads back to the
// same parameters and writes the same text again.

#include "filter/GeneralFilter.h"
#include "filter/Halvo.h"
#include "filter/SettingsDocument.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QXmlStreamReader>

namespace
{

struct LiveFilter
{
    LiveFilter()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        general.filter = CreateHalvoFilter(0);
        CurrentGeneralFilter = &general;
        general.filter->GetDefaultParameters(defaults);
    }
    GeneralFilter general;
    ParameterMap defaults;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LiveFilter live;
    ParameterMap map = live.defaults;
    bool read = false;
    if (size > 0 && (data[0] & 2) != 0)
    {
        // The bytes of a file, encoding found by the reader.
        QXmlStreamReader reader(fuzz::Bytes(data + 1, size - 1));
        read = ReadSettingDocument(reader, map);
    }
    else
    {
        read = ReadSettingString(fuzz::TextFromBytes(data, size), map);
    }
    if (!read)
    {
        return 0;
    }

    QString written;
    FUZZ_CHECK(WriteSettingString(written, map));
    ParameterMap again = live.defaults;
    FUZZ_CHECK(ReadSettingString(written, again));
    FUZZ_CHECK(again == map);
    QString rewritten;
    FUZZ_CHECK(WriteSettingString(rewritten, again));
    FUZZ_CHECK(rewritten == written);

    // The file form of the same parameters (without the state keys) reads back to them too.
    const QString path = fuzz::ScratchFolder().filePath(QStringLiteral("setting.f1s"));
    FUZZ_CHECK(WriteSettingFile(path, map));
    ParameterMap fromFile = live.defaults;
    FUZZ_CHECK(ReadSettingFile(path, fromFile));
    QString fromFileText;
    FUZZ_CHECK(WriteSettingString(fromFileText, fromFile));
    ParameterMap withoutState = map;
    withoutState.insert(FourCharCode("SEmo"), live.defaults.value(FourCharCode("SEmo")));
    withoutState.insert(FourCharCode("SEus"), live.defaults.value(FourCharCode("SEus")));
    QString withoutStateText;
    FUZZ_CHECK(WriteSettingString(withoutStateText, withoutState));
    FUZZ_CHECK(fromFileText == withoutStateText);
    return 0;
}
