#pragma once

#include "image/ParameterMap.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <memory>

class FakeHostAdapter;

// Moving pictures in and out of the fake host, for the render tool and for tests that keep their results
// as pictures to look at.
namespace rendertool
{
// A 16-bit host sample (0..32768; anything above counts as 32768) as a picture's 0..65535, and back.
inline quint16 To65535(unsigned sample)
{
    return quint16((std::min(sample, 32768u) * 65535u + 16384u) / 32768u);
}
inline quint16 To32768(unsigned sample)
{
    return quint16((sample * 32768u + 32767u) / 65535u);
}

// A fake host holding image as 8-bit (bytesPerChannel 1) or 16-bit (2: 0..32768) samples, RGB or grey.
std::unique_ptr<FakeHostAdapter> MakeHost(const QImage& image, int bytesPerChannel, bool grey);

// Gives the host a selection mask from the image's grey levels (white selected).
void SetMask(FakeHostAdapter& host, const QImage& mask);

// The host's result as a picture: 8-bit RGB or grey, or 16-bit (0..32768 scaled to 0..65535).
QImage ResultImage(FakeHostAdapter& host);

// Writes a PNG through a temporary file renamed over path; false with a message on failure.
bool SavePng(const QImage& image, const QString& path, QString* error = nullptr);

// Applies "KEY=VALUE" to parameters, KEY a four-character code of the Halvo parameter table. VALUE is
// read by the key's type: a whole number (or a four-character code such as HVpd for code-valued keys),
// true/false, or text. False with a message for unknown keys and malformed values.
bool ApplyAssignment(const QString& assignment, ParameterMap& parameters, QString* error = nullptr);

// The four-character code of text such as "HVmb"; 0 unless it has exactly four Latin-1 characters.
int CodeOf(const QString& text);
} // namespace rendertool
