/*
 * Turns pictures into the fake host's samples and its results back into pictures, and reads
 * parameter assignments given as text. MakeHost and ResultImage mirror each other: 8-bit samples
 * pass unchanged, while 16-bit ones are scaled between a picture's 0..65535 and the host's
 * 0..32768. ApplyAssignment looks a key up through CodeOf and lets the table row's type decide how
 * the value is read.
 */
#include "support/filter/RenderToolImages.h"

#include "filter/HalvoParameterTable.h"
#include "support/image/FakeHostAdapter.h"

#include <QMetaType>
#include <QSaveFile>

#include <algorithm>

namespace rendertool
{
std::unique_ptr<FakeHostAdapter> MakeHost(const QImage& image, int bytesPerChannel, bool grey)
{
    const int channels = grey ? 1 : 3;
    auto host = std::make_unique<FakeHostAdapter>(image.width(), image.height(), channels, bytesPerChannel);
    if (bytesPerChannel == 1)
    {
        const QImage pixels = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        // Pixels are fetched by scan line because QImage may pad its rows, so width times channels
        // is not a dependable row step.
        host->FillSource([&](int x, int y, int c) { return int(pixels.constScanLine(y)[x * channels + c]); });
    }
    else
    {
        const QImage pixels =
            image.convertToFormat(grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
        // RGBX64 stores four 16-bit values a pixel; the step is 4 although only the first three
        // are read.
        const int stride = grey ? 1 : 4;
        host->FillSource(
            [&](int x, int y, int c)
            {
                const auto* row = reinterpret_cast<const quint16*>(pixels.constScanLine(y));
                return int(To32768(row[x * stride + c]));
            });
    }
    return host;
}

void SetMask(FakeHostAdapter& host, const QImage& mask)
{
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    // A mask larger than the image is cropped. A smaller one leaves the rest of the image outside
    // the mask's rectangle, which the host's scaled mask reports as 0.
    const VlRect rect(0, 0, std::min(grey.width(), host.GetImageRect().right),
                      std::min(grey.height(), host.GetImageRect().bottom));
    // This makes the buffer that FillMask writes to, so it has to come first.
    host.SetMask(rect, 1);
    host.FillMask([&](int x, int y) { return int(grey.constScanLine(y)[x]); });
}

QImage ResultImage(FakeHostAdapter& host)
{
    const VlRect rect = host.GetImageRect();
    // Only colour channels are exported; an alpha channel of the host does not reach the picture.
    const bool grey = host.GetImageFormat().colorChannels == 1;
    const int channels = grey ? 1 : 3;
    if (host.GetBytesPerChannel() == 1)
    {
        QImage image(rect.Width(), rect.Height(), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        for (int y = 0; y < rect.Height(); ++y)
        {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < rect.Width(); ++x)
            {
                for (int c = 0; c < channels; ++c)
                {
                    row[x * channels + c] = uchar(host.ResultSample(x, y, c));
                }
            }
        }
        return image;
    }
    QImage image(rect.Width(), rect.Height(), grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    const int stride = grey ? 1 : 4;
    for (int y = 0; y < rect.Height(); ++y)
    {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < rect.Width(); ++x)
        {
            for (int c = 0; c < channels; ++c)
            {
                // For example, 16384 becomes (16384 * 65535 + 16384) / 32768 = 32768.
                row[x * stride + c] = To65535(unsigned(host.ResultSample(x, y, c)));
            }
            if (!grey)
            {
                // The unused fourth value must be opaque in this format.
                row[x * stride + 3] = 65535;
            }
        }
    }
    return image;
}

bool SavePng(const QImage& image, const QString& path, QString* error)
{
    QSaveFile file(path);
    // The steps stop at the first failure. Without a commit QSaveFile drops its temporary file,
    // and a file already at path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
    {
        if (error != nullptr)
        {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

int CodeOf(const QString& text)
{
    if (text.size() != 4)
    {
        return 0;
    }
    int code = 0;
    for (const QChar ch : text)
    {
        // With zero characters refused, accepted text cannot give 0, so 0 stands for failure
        // alone.
        if (ch.unicode() == 0 || ch.unicode() > 0xff)
        {
            return 0;
        }
        // The first character ends in the highest byte: "HVpd" gives 0x48567064.
        code = (code << 8) | int(ch.unicode());
    }
    return code;
}

bool ApplyAssignment(const QString& assignment, ParameterMap& parameters, QString* error)
{
    auto fail = [error](const QString& message)
    {
        if (error != nullptr)
        {
            *error = message;
        }
        return false;
    };
    // The first equals sign splits the text, so the value may contain more of them.
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals < 0)
    {
        return fail(QStringLiteral("expected KEY=VALUE, got \"%1\"").arg(assignment));
    }
    const QString name = assignment.left(equals);
    const QString value = assignment.mid(equals + 1);
    const int key = CodeOf(name);
    const auto table = halvo::HalvoParameterTable();
    const auto row = std::find_if(table.begin(), table.end(), [key](const auto& r) { return r.key == key; });
    if (key == 0 || row == table.end())
    {
        return fail(QStringLiteral("unknown parameter \"%1\"").arg(name));
    }
    switch (row->type)
    {
    case QMetaType::Bool:
        if (value != QLatin1String("true") && value != QLatin1String("false"))
        {
            return fail(QStringLiteral("%1 takes true or false").arg(name));
        }
        parameters.insert(key, value == QLatin1String("true"));
        return true;
    case QMetaType::Int:
    {
        bool ok = false;
        int number = value.toInt(&ok);
        // A plain number wins. The code reading needs four characters starting with HV, so a slip
        // such as "12px" is refused instead of stored as a code.
        if (!ok && CodeOf(value) != 0 && value.startsWith(QLatin1String("HV")))
        {
            number = CodeOf(value);
            ok = true;
        }
        if (!ok)
        {
            return fail(QStringLiteral("%1 takes a whole number").arg(name));
        }
        parameters.insert(key, number);
        return true;
    }
    // Keys of other types keep the value as text, unchecked, even when it is empty.
    default:
        parameters.insert(key, value);
        return true;
    }
}
} // namespace rendertool
