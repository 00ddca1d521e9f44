#include "mainwindow/form1.h"
#include "rules/numeric.h"
#include "rules/locate.h"

namespace lumentrace {

Located Form1::FindEdge(float x)
{
    const float s = x + static_cast<float>(PanValue());
    const EdgeLocation edge = LocateEdge(WorkSeries(), s, CrossingRule::Strict);
    // Its rows leave the table: nothing is read or drawn, so the click can be refused whole.
    if (!edge.inTable) return {std::nullopt, true};
    surface_.DrawLine(static_cast<float>(Floor(x - 7.5)), static_cast<float>(edge.leftLevel),
                      static_cast<float>(Floor(x - 3.5)), static_cast<float>(edge.leftLevel), kGreen);
    surface_.DrawLine(static_cast<float>(Floor(x + 4.5)), static_cast<float>(edge.rightLevel),
                      static_cast<float>(Floor(x + 8.5)), static_cast<float>(edge.rightLevel),
                      kGreen);
    // Without an edge the click places no mark, so the levels of the marks stay as they were.
    if (!edge.found) return {};

    if (MarkCount == 2) {
        BrightLevel = static_cast<float>(edge.leftLevel);
        DimLevel = static_cast<float>(edge.rightLevel);
    }
    if (MarkCount == 3) {
        DimLevel = static_cast<float>((DimLevel + edge.leftLevel) / 2);
        BrightLevel = static_cast<float>((BrightLevel + edge.rightLevel) / 2);
        DropDepth = BrightLevel - DimLevel;
    }
    DrawMark(static_cast<float>(edge.position), static_cast<float>(edge.level));
    HalfLevel = static_cast<float>(edge.level);
    return {edge.position};
}

double Form1::RefineEdge(double p)
{
    // A window reaching past either end of the table finds no edge: 0, HalfLevel kept.
    const EdgeLocation edge = LocateEdge(WorkSeries(), p, CrossingRule::Inclusive);
    if (!edge.inTable) return 0;
    HalfLevel = static_cast<float>(edge.level);
    return edge.position;
}

std::optional<double> Form1::RefineEdgeIfFound(double p)
{
    const EdgeLocation edge = LocateEdge(WorkSeries(), p, CrossingRule::Inclusive);
    if (!edge.found) return std::nullopt;
    HalfLevel = static_cast<float>(edge.level);
    return edge.position;
}

Located Form1::FindBump(float x)
{
    const float s = x + static_cast<float>(PanValue());
    const BumpLocation bump = LocateBump(WorkSeries(), s);
    // Every row it would read is tested before anything is drawn.
    if (!bump.inTable) return {std::nullopt, true};
    surface_.DrawLine(static_cast<float>(Floor(x - 9)), bump.leftBase,
                      static_cast<float>(Floor(x - 5)), bump.leftBase, kGreen);
    surface_.DrawLine(static_cast<float>(Floor(x + 5)), bump.rightBase,
                      static_cast<float>(Floor(x + 9)), bump.rightBase, kGreen);
    if (!bump.found) return {};
    DrawMark(static_cast<float>(bump.centre), bump.level);
    HalfLevel = bump.level;
    return {bump.centre};
}

}  // namespace lumentrace
