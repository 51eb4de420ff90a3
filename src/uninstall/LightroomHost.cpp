/*
 * Looks up Lightroom's external-editor presets folder once, while a host object is being
 * constructed, and answers later queries from what was stored then. Deleting a preset builds a
 * temporary host of its own, takes the folder from it and removes one file there with POSIX calls,
 * reporting the outcome in Windows error numbers.
 */
#include "uninstall/LightroomHost.h"

#include "uninstall/SystemOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kErrorNotFound = 1168;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;

} // namespace

// Presence rests on the presets folder alone. The folder and isPresent are set together, so
// GetPath(kPresetsFolder) is empty exactly when IsPresent is false.
LightroomHost::LightroomHost()
{
    m_info.displayName = QStringLiteral("Adobe Lightroom");
    const QString appData = GetSpecialFolder(CSIDL_APPDATA);
    const QString candidate = appData + QStringLiteral("/Adobe/Lightroom/External Editor Presets");
    // Without the check for an empty base, the candidate would turn into a path directly below the
    // file system's root.
    if (!appData.isEmpty() && QFileInfo::exists(candidate))
    {
        m_presetsFolder = candidate;
        m_info.isPresent = true;
    }
    // The leading "::" selects the free function; the plain name would call the member, which only
    // returns the field being set here.
    m_info.isWow64 = ::IsWow64();
}

bool LightroomHost::IsPresent()
{
    return m_info.isPresent;
}

bool LightroomHost::HostsFilterPlugins()
{
    return false;
}

bool LightroomHost::HostsAutomationPlugins()
{
    return false;
}

bool LightroomHost::IsWow64()
{
    return m_info.isWow64;
}

QString LightroomHost::GetDisplayName()
{
    return m_info.displayName;
}

QString LightroomHost::GetPath(int kind)
{
    return kind == kPresetsFolder ? m_presetsFolder : QString();
}

QString LightroomHost::GetPresetText(int kind)
{
    if (kind != kExternalEditorPreset)
    {
        return QString();
    }
    // The places are printf-style, so QString::arg, which looks for "%1" and the like, would not
    // fill them.
    return QStringLiteral("s = {\tid = \"%s\",\n"
                          "        internalName = \"%s\",\n"
                          "        title = \"%s\",\n"
                          "        type = \"ExternalEditor\",\n"
                          "        value = {\n"
                          "          externalEditingFormat = \"TIFF_None_16_AdobeRGB\",\n"
                          "          externalEditingFormat_dpi = 240,\n"
                          "          externalEditorFullPath  = \"%s\",\n"
                          "        },\n"
                          "        version = 0,\n"
                          "    }");
}

int DeleteLightroomPreset(const QString& product)
{
    LightroomHost host;
    const QString folder = host.GetPath(LightroomHost::kPresetsFolder);
    if (folder.isEmpty())
    {
        return kErrorNotFound;
    }
    const QByteArray file =
        QFile::encodeName(folder + QLatin1Char('/') + product + QStringLiteral(".lrtemplate"));
    // Clear read-only first, then give whoever touched the file last a moment to let go of it.
    struct stat info;
    // Only a regular file gets the new mode: chmod follows links and would change the target's
    // mode instead.
    if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode))
    {
        ::chmod(file.constData(), info.st_mode | S_IWUSR);
    }
    QThread::msleep(100);
    // Looked up afresh because the entry may have changed during the wait. A folder of that name
    // is left in place.
    if (::lstat(file.constData(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        return kErrorAccessDenied;
    }
    if (::unlink(file.constData()) == 0)
    {
        return 0;
    }
    // errno must be read before another call can overwrite it. A preset that vanished during the
    // wait therefore gives 2, and every other failure gives 5.
    return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
}
