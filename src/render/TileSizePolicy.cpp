#include "render/TileSizePolicy.h"

#include "image/SettingsKeys.h"
#include "platform/SystemResources.h"

#include <QSettings>
#include <QString>

#include <cmath>

namespace
{

// The preference lives at the top level of the application's settings store, written by the preferences
// dialog.
constexpr int kDefaultFavorSpeedFactor = 50;

// Far beyond any image side; keeps the conversion to int and the rounding to 16 defined when a
// preference far outside 0..100 meets a large memory.
constexpr float kMaxTileSide = 1073741824.0f; // 2^30, a multiple of 16

} // namespace

namespace halvo
{

int RenderTileSideFor(int referenceSide, int referenceMiB, float minShare, float maxShare, float favorSpeed,
                      std::uint64_t memoryBytes)
{
    // Tile pixels per byte of memory for the reference tile.
    const float pixelsPerByte =
        static_cast<float>(referenceSide * referenceSide) / (static_cast<float>(referenceMiB) * 1048576.0f);
    const float memory = static_cast<float>(memoryBytes);
    const float side = std::sqrt(pixelsPerByte * (minShare + (maxShare - minShare) * favorSpeed) * memory);
    // A negative budget (a preference far below 0) gives NaN: the smallest tile.
    if (!(side > static_cast<float>(kMinTileSide)))
    {
        return kMinTileSide;
    }
    int result = static_cast<int>(std::fmin(side, kMaxTileSide));
    while (result % 16 != 0)
    {
        ++result;
    }
    return result;
}

} // namespace halvo

std::uint64_t GetTotalPhysicalMemory()
{
    return SystemResources::TotalPhysicalMemory();
}

int GetRenderTileSize(int referenceSide, int referenceMiB, float minShare, float maxShare)
{
    // Not clamped: the preferences dialog keeps it within 0..100, and any value still gives a valid side.
    const QSettings settings;
    const int factor = settings.value(QLatin1String(FavorSpeedFactorKey), kDefaultFavorSpeedFactor).toInt();
    return halvo::RenderTileSideFor(referenceSide, referenceMiB, minShare, maxShare,
                                    static_cast<float>(factor) * 0.01f, GetTotalPhysicalMemory());
}
