/*
 * Checks SnapTilesToCells() with a table of tilings: each row gives an area, the tiles that cover
 * it, a cell side and the tiles expected back. The grid starts at the area's top-left corner, and
 * the area's own edges stay put even when they fall between cell lines.
 */
#include "blur/TileCells.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct SnapCase
{
    const char* name;
    VlRect area;
    std::vector<VlRect> tiles;
    int cellSide;
    std::vector<VlRect> expected;
};

TEST(SnapTilesToCells, MovesInnerEdgesToTheNearestCellLineAndDropsEmptyTiles)
{
    // With 256 cells the inner edge 200 goes to 256 and 400 to 512, while 80 goes to 0, so the
    // tiles left of it vanish. From the corner -37, edge 163 lies 200 in and lands on -37 + 256 =
    // 219.
    const SnapCase cases[] = {
        {"three by two on a 256 grid",
         VlRect(0, 0, 600, 300),
         {VlRect(0, 0, 200, 150), VlRect(200, 0, 400, 150), VlRect(400, 0, 600, 150),
          VlRect(0, 150, 200, 300), VlRect(200, 150, 400, 300), VlRect(400, 150, 600, 300)},
         256,
         {VlRect(0, 0, 256, 256), VlRect(256, 0, 512, 256), VlRect(512, 0, 600, 256),
          VlRect(0, 256, 256, 300), VlRect(256, 256, 512, 300), VlRect(512, 256, 600, 300)}},
        {"grid from the area's corner",
         VlRect(-37, 5, 563, 105),
         {VlRect(-37, 5, 163, 105), VlRect(163, 5, 363, 105), VlRect(363, 5, 563, 105)},
         256,
         {VlRect(-37, 5, 219, 105), VlRect(219, 5, 475, 105), VlRect(475, 5, 563, 105)}},
        {"cells larger than the area",
         VlRect(0, 0, 160, 120),
         {VlRect(0, 0, 80, 60), VlRect(80, 0, 160, 60), VlRect(0, 60, 80, 120), VlRect(80, 60, 160, 120)},
         256,
         {VlRect(0, 0, 160, 120)}},
        {"no grid",
         VlRect(0, 0, 10, 10),
         {VlRect(0, 0, 5, 10), VlRect(5, 0, 10, 10)},
         1,
         {VlRect(0, 0, 5, 10), VlRect(5, 0, 10, 10)}},
    };
    for (const SnapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapTilesToCells(c.tiles, c.area, c.cellSide), c.expected);
    }
}
} // namespace
