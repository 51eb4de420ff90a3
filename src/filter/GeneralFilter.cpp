/*
 * Carries a host's calls into the filter and turns the outcome into result codes or plain values.
 * CreateFilter builds the entry object, makes it the live one and loads the defaults;
 * SetParameters, RunDialog and GetParameters then work on the live object's parameter map, falling
 * back to their own object when none is live. Rendering and colour conversion find the host
 * through the same global pointer, so that pointer must be set before they run. The destructor
 * takes these registrations back. Work that can throw goes through Guarded or Answer, so a host
 * sees a code or a fallback instead of an exception.
 */
#include "filter/GeneralFilter.h"

#include "filter/ExcludedParameterKeys.h"
#include "filter/FilterDialogRunner.h"
#include "filter/Halvo.h"
#include "filter/ParameterRegistry.h"
#include "filter/RenderFinalImage.h"
#include "filter/SettingFileName.h"
#include "filter/SettingIdentityKeys.h"
#include "filter/SettingsDocument.h"
#include "image/HostColorConverter.h"
#include "image/IHostAdapter.h"
#include "image/app/BaseGraphicsApplication.h"
#include "image/app/FilterResources.h"
#include "render/LiveHostAdapter.h"

#include <QDir>
#include <QMetaType>
#include <QVariantMap>

#include <new>

namespace
{

// Runs one entry of the interface for a host: nothing may escape into it.
template <typename Work>
void Guarded(VlResult& result, Work&& work)
{
    try
    {
        work();
    }
    catch (const std::bad_alloc&)
    {
        // Needs its own handler ahead of the general one, which would report lack of memory as a
        // plain failure.
        result = VlResult::OutOfMemory;
    }
    catch (...)
    {
        result = VlResult::Failure;
    }
}

// The same for entries that answer a value: the fallback when anything fails.
template <typename T, typename Work>
T Answer(T fallback, Work&& work)
{
    // T is taken from the fallback, so what the work returns must convert to that type.
    try
    {
        return work();
    }
    catch (...)
    {
        return fallback;
    }
}

// A map parameter that arrives as text (from repeat parameters and scripting, which carry only plain
// values): consecutive key, type name, value fields joined by " -=- ". Fields after the last whole triple
// are ignored; a type name the framework does not know gives no value, a text that does not convert a
// null value of the type.
QVariantMap DecodeMapText(const QString& text)
{
    // Empty parts are kept because an empty value still fills its place in a triple; dropping it
    // would shift every later field by one.
    const QStringList fields = text.split(QStringLiteral(" -=- "), Qt::KeepEmptyParts, Qt::CaseSensitive);
    QVariantMap map;
    // The bound asks for a whole triple. With four fields, "a", "int", "5", "b", the pass at 0
    // stores a = 5, and the next at 3 stops because 5 is not below 4.
    for (qsizetype i = 0; i + 2 < fields.size(); i += 3)
    {
        QVariant value(fields[i + 2]);
        const QMetaType type = QMetaType::fromName(fields[i + 1].toUtf8());
        if (type.isValid())
        {
            value.convert(type);
        }
        else
        {
            value = QVariant();
        }
        // A key that appears twice keeps the value of its last triple.
        map.insert(fields[i], value);
    }
    return map;
}

// The product's folder under an application-data folder: <root>/Vorlund/Halvo 2.
QString ProductFolder(const QString& root)
{
    // An empty root stays empty, so callers can tell that there is no folder; joined as it is, it
    // would give a path starting at the file-system root.
    if (root.isEmpty())
    {
        return QString();
    }
    return QDir::cleanPath(root + QStringLiteral("/Vorlund/") + BaseGraphicsApplication::ProductName());
}

// The render stages reach the host through the live entry object.
IHostAdapter* LiveEntryHost()
{
    // Looked up on each call, so the installed function outlives any one entry object and answers
    // null between two of them.
    GeneralFilter* live = CurrentGeneralFilter;
    return live != nullptr ? live->host : nullptr;
}

} // namespace

GeneralFilter::GeneralFilter() : QObject(nullptr)
{
    // Installs a function and not a host pointer, because the host is still null here:
    // CreateFilter assigns it after construction.
    halvo::SetLiveHostAdapterSource(&LiveEntryHost);
}

GeneralFilter::~GeneralFilter()
{
    // Only the live object takes down the global state; deleting another one must not cut the live
    // one off from its host.
    if (CurrentGeneralFilter == this)
    {
        CurrentGeneralFilter = nullptr;
        // The exchange clears the converter only while it is still ForwardColorConversion, so one
        // installed by other code stays. It needs a variable for the expected value because it
        // writes the found value back there.
        HostColorConversion installed = ForwardColorConversion;
        HostColorConverter.compare_exchange_strong(installed, nullptr);
    }
    UnregisterFilterResources();
    BaseGraphicsApplication::UnregisterProductResources();
    currentParameters.clear();
    // Released after the live pointer is cleared, so nothing that runs while the filter goes down
    // can reach this half-destroyed object through it.
    filter.reset();
}

void GeneralFilter::RunDialog(VlResult& result)
{
    const FilterDialogRunner runner = GetFilterDialogRunner();
    // Both are checked before the guarded part, which calls the runner and reads the filter's
    // index without testing them again.
    if (runner == nullptr || !filter)
    {
        result = VlResult::Failure;
        return;
    }
    Guarded(result,
            [&]
            {
                GeneralFilter* live = CurrentGeneralFilter != nullptr ? CurrentGeneralFilter : this;
                QWidget* parent = live->host != nullptr ? live->host->GetParentWidget() : nullptr;
                const int outcome = runner(*live, parent, filter->filterIndex);
                // The two scales run opposite ways: the dialog's 1 (accepted) becomes Success, its
                // 0 (rejected) becomes Cancelled, and any other number is a failure.
                result = outcome == 1 ? VlResult::Success : outcome == 0 ? VlResult::Cancelled : VlResult::Failure;
            });
}

void GeneralFilter::Render(VlResult& result)
{
    Guarded(result,
            [&]
            {
                // Unlike the parameter methods, this does not fall back to its own host: without a
                // live object the render is given a null host. The result is left to
                // RenderFinalImage unless an exception replaces it.
                GeneralFilter* live = CurrentGeneralFilter;
                RenderFinalImage(result, live != nullptr ? live->host : nullptr, this);
            });
}

void GeneralFilter::SetParameters(VlResult& result, const ParameterMap& parameters)
{
    Guarded(result,
            [&]
            {
                ParameterMap copy = parameters;
                // A stored setting is recognised by the exact count as well as the three keys. The
                // same three keys among five entries are taken as ordinary values and no file is
                // read.
                const bool storedSetting = copy.size() == 4 && copy.contains(SettingCategoryKey) &&
                                           copy.contains(SettingIsUserKey) && copy.contains(SettingNameKey);
                if (storedSetting)
                {
                    // Read before the file is loaded, since the same map is handed to
                    // ReadSettingFile.
                    const bool user = copy.value(SettingIsUserKey).toBool();
                    const QString folder = user ? GetUserSettingsFolder() : GetFactorySettingsFolder();
                    // Without the folder the path would hang off the file-system root.
                    if (folder.isEmpty() || !filter)
                    {
                        result = VlResult::Failure;
                        return;
                    }
                    const QString path = folder + QLatin1Char('/') + filter->GetShortName() +
                                         QLatin1Char('/') +
                                         halvo::SettingFileName(copy.value(SettingCategoryKey).toString(),
                                                                copy.value(SettingNameKey).toString());
                    if (!ReadSettingFile(path, copy))
                    {
                        result = VlResult::Failure;
                        return;
                    }
                    // Written back after loading, so the flag tells which folder the setting came
                    // from, whatever the file says.
                    copy.insert(SettingIsUserKey, user);
                }

                GeneralFilter* live = CurrentGeneralFilter != nullptr ? CurrentGeneralFilter : this;
                // The changes are collected in a copy and assigned in one step below, so an
                // exception while decoding or clamping leaves the current parameters as they were.
                ParameterMap updated = live->currentParameters;
                for (auto entry = copy.cbegin(); entry != copy.cend(); ++entry)
                {
                    QVariant value = entry.value();
                    // Text is decoded only for keys registered as maps; for other keys it stays
                    // text.
                    if (value.typeId() == QMetaType::QString &&
                        ParameterRegistry::GetType(entry.key()) == QMetaType::QVariantMap)
                    {
                        value = DecodeMapText(value.toString());
                    }
                    updated.insert(entry.key(), ParameterRegistry::Clamped(entry.key(), value));
                }
                live->currentParameters = updated;
                result = VlResult::Success;
                // Sent after the new map is in place, so a receiver that reads the current
                // parameters sees the new values.
                emit newSettingLoaded();
            });
}

void GeneralFilter::GetParameters(VlResult& result, ParameterMap& parameters)
{
    Guarded(result,
            [&]
            {
                GeneralFilter* live = CurrentGeneralFilter != nullptr ? CurrentGeneralFilter : this;
                // Keys are removed from a copy: the live parameters keep them, and the caller's
                // map is replaced only when the whole list has been worked through.
                ParameterMap copy = live->currentParameters;
                for (int key : ExcludedParameterKeys)
                {
                    copy.remove(key);
                }
                parameters = copy;
                result = VlResult::Success;
            });
}

QString GeneralFilter::GetFilterName()
{
    // Without a filter the index passed is -1, as there is no object to read it from.
    return Answer(QString(), [&]
                  { return BaseGraphicsApplication::ProductFamilyName(filter ? filter->filterIndex : -1); });
}

QString GeneralFilter::GetFilterId()
{
    return Answer(QString(), [&] { return filter ? QString::fromLatin1(filter->GetFilterId()) : QString(); });
}

QString GeneralFilter::GetFactorySettingsFolder()
{
    return Answer(QString(),
                  [&]
                  {
                      const QString folder = ProductFolder(BaseGraphicsApplication::CommonAppDataFolder());
                      // The factory folder is only looked for and never created, so a missing one
                      // gives empty text.
                      if (folder.isEmpty() || !QDir(folder).exists())
                      {
                          return QString();
                      }
                      return QDir(folder).absolutePath();
                  });
}

QString GeneralFilter::GetUserSettingsFolder()
{
    return Answer(QString(),
                  [&]
                  {
                      const QString folder = ProductFolder(BaseGraphicsApplication::UserAppDataFolder());
                      // mkpath also succeeds when the folder is already there, so asking
                      // repeatedly is fine, but the first call may create folders on disk.
                      if (folder.isEmpty() || !QDir().mkpath(folder))
                      {
                          return QString();
                      }
                      return QDir(folder).absolutePath();
                  });
}

bool GeneralFilter::FilterFlag1()
{
    // Without a filter this and the other yes-or-no answers below are false.
    return Answer(false, [&] { return filter && filter->FilterFlag1(); });
}

bool GeneralFilter::MaskFromTransparency()
{
    return Answer(false, [&] { return filter && filter->MaskFromTransparency(); });
}

bool GeneralFilter::SupportsCMYK()
{
    return Answer(false, [&] { return filter && filter->SupportsCMYK(); });
}

bool GeneralFilter::SupportsGrayscale()
{
    return Answer(false, [&] { return filter && filter->SupportsGrayscale(); });
}

QSize GeneralFilter::GetMinimumSize()
{
    return Answer(QSize(0, 0), [&] { return filter ? filter->GetMinimumSize() : QSize(0, 0); });
}

bool GeneralFilter::RequiresSelectionOrTransparency()
{
    return Answer(false, [&] { return filter && filter->RequiresSelectionOrTransparency(); });
}

bool GeneralFilter::RequiresSelection()
{
    return Answer(false, [&] { return filter && filter->RequiresSelection(); });
}

int GeneralFilter::GetNewLayerMode()
{
    // 0 is also the mode for which RegisterBaseParameterKeys leaves out the new-layer key.
    return Answer(0, [&] { return filter ? filter->GetNewLayerMode() : 0; });
}

IGeneralFilter* CreateFilter(IHostAdapter* host, int filterIndex)
{
    GeneralFilter* made = nullptr;
    try
    {
        made = new GeneralFilter();
        RegisterFilterResources();
        BaseGraphicsApplication::RegisterProductResources();
        // The object becomes live and gets its host before the filter is built, so code that looks
        // up the live entry during that step finds both.
        CurrentGeneralFilter = made;
        made->host = host;
        HostColorConverter = ForwardColorConversion;
        made->filter = CreateHalvoFilter(filterIndex);
        if (!made->filter)
        {
            // An index without a filter ends here. The destructor undoes the registrations, the
            // live pointer and the converter set above.
            delete made;
            return nullptr;
        }
        // Comes after CreateHalvoFilter, which has registered the parameters by the time it
        // returns the filter.
        made->filter->GetDefaultParameters(made->currentParameters);
        return made;
    }
    catch (...)
    {
        // When the constructor itself threw, the pointer is still null and the delete does
        // nothing.
        delete made;
        return nullptr;
    }
}

void DeleteGeneralFilter(IGeneralFilter* filter)
{
    // The interface's destructor is protected and not virtual, so the object must be deleted as
    // its real class. A null pointer or a different class casts to null, and deleting null has no
    // effect.
    delete dynamic_cast<GeneralFilter*>(filter);
}

int ForwardColorConversion(int sourceModel, const short source[4], int targetModel, short target[4])
{
    // The pointer is read once into a local, so the test and the call use the same object.
    GeneralFilter* live = CurrentGeneralFilter;
    if (live == nullptr || live->host == nullptr)
    {
        return -1;
    }
    return live->host->ConvertColor(sourceModel, source, targetModel, target);
}
