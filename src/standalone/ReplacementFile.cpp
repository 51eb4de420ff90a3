#include "standalone/ReplacementFile.h"

#include "standalone/ImageIOException.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo
{

ReplacementFile::ReplacementFile(const QString& target)
{
    const QFileInfo info(target);
    targetPath = info.canonicalFilePath();
    if (targetPath.isEmpty() || !QFileInfo(targetPath).isFile())
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    const QFileInfo resolved(targetPath);
    const QString suffix = resolved.suffix().isEmpty() ? QString() : QLatin1Char('.') + resolved.suffix();
    QByteArray pattern =
        QFile::encodeName(resolved.absolutePath() + QStringLiteral("/.halvo-XXXXXX") + suffix);
    descriptor = mkostemps(pattern.data(), static_cast<int>(QFile::encodeName(suffix).size()), O_CLOEXEC);
    if (descriptor < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    temporaryPath = QFile::decodeName(pattern);
}

ReplacementFile::~ReplacementFile()
{
    if (descriptor >= 0)
    {
        close(descriptor);
    }
    if (!committed && !temporaryPath.isEmpty())
    {
        unlink(QFile::encodeName(temporaryPath).constData());
    }
}

void ReplacementFile::Commit()
{
    const QByteArray temporary = QFile::encodeName(temporaryPath);
    const QByteArray target = QFile::encodeName(targetPath);
    struct stat targetStatus;
    if (stat(target.constData(), &targetStatus) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    // Opened afresh by name: whoever wrote last (the XMP toolkit may have replaced the file) is on disk.
    const int written = open(temporary.constData(), O_RDONLY | O_CLOEXEC);
    if (written < 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    const bool ready = fchmod(written, targetStatus.st_mode & 07777) == 0 && fsync(written) == 0;
    close(written);
    if (!ready || std::rename(temporary.constData(), target.constData()) != 0)
    {
        throw ImageIOException(ImageIOException::WriteFailed);
    }
    committed = true;
}

} // namespace halvo
