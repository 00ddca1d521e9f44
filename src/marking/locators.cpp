#include "core/form1.h"
#include "core/numeric.h"

namespace lumentrace {

namespace {

// Sum of Work over five rows from first, accumulated in single precision.
float WindowSum(const AnalysisState& state, long first)
{
    float sum = 0;
    for (long i = first; i < first + 5; ++i) sum += state.Work(i);
    return sum;
}

// The edge locators read rows c - 8 .. c + 8, c = Floor(point + 0.5).
bool EdgeRowsInTable(double point)
{
    const double c = Floor(point + 0.5);
    return AreTableRows(c - 8, c + 8);  // false for a NaN point as well
}

// Row of the highest Work value above 0 among c - 10 .. c + 10 (lowest row among equal
// maxima), or -1 when none is above 0. The caller has tested these rows.
long BumpPeak(const AnalysisState& state, long c)
{
    float best = 0;
    long peak = -1;
    for (long i = c - 10; i <= c + 10; ++i) {
        if (state.Work(i) > best) {
            best = state.Work(i);
            peak = i;
        }
    }
    return peak;
}

}  // namespace

Located Form1::FindEdge(float x)
{
    const float s = x + static_cast<float>(PanValue());
    // Tested before anything is read or drawn, so that the click can be refused whole.
    if (!EdgeRowsInTable(s)) return {std::nullopt, true};
    const double c = Floor(s + 0.5);
    const auto row = static_cast<long>(c);

    const double left = WindowSum(*this, static_cast<long>(Floor(s - 7.5))) / 5.0;
    surface_.DrawLine(static_cast<float>(Floor(x - 7.5)), static_cast<float>(left),
                      static_cast<float>(Floor(x - 3.5)), static_cast<float>(left), kGreen);
    const double right = WindowSum(*this, static_cast<long>(Floor(s + 4.5))) / 5.0;
    surface_.DrawLine(static_cast<float>(Floor(x + 4.5)), static_cast<float>(right),
                      static_cast<float>(Floor(x + 8.5)), static_cast<float>(right), kGreen);

    const double h = (left + right) / 2;
    std::optional<double> position;
    for (long i = row - 4; i <= row + 5; ++i) {
        const double u = Work(i);
        const double w = Work(i + 1);
        if (u < h && w > h) position = static_cast<double>(i) + (h - u) / (w - u);
        if (u > h && w < h) position = static_cast<double>(i) + (u - h) / (u - w);
    }
    // Without an edge the click places no mark, so the levels of the marks stay as they were.
    if (!position) return {};

    if (MarkCount == 2) {
        BrightLevel = static_cast<float>(left);
        DimLevel = static_cast<float>(right);
    }
    if (MarkCount == 3) {
        DimLevel = static_cast<float>((DimLevel + left) / 2);
        BrightLevel = static_cast<float>((BrightLevel + right) / 2);
        DropDepth = BrightLevel - DimLevel;
    }
    DrawMark(static_cast<float>(*position), static_cast<float>(h));
    HalfLevel = static_cast<float>(h);
    return {position};
}

namespace {

struct EdgeMeasurement {
    double halfLevel = 0;
    std::optional<double> position;
};

// The step around p without drawing; the caller has tested its rows.
EdgeMeasurement MeasureEdge(const AnalysisState& state, double p)
{
    const auto c = static_cast<long>(Floor(p + 0.5));
    const double left = WindowSum(state, c - 8) / 5.0;
    const double right = WindowSum(state, c + 4) / 5.0;
    EdgeMeasurement m;
    m.halfLevel = (left + right) / 2;
    const double h = m.halfLevel;
    for (long i = c - 4; i <= c + 5; ++i) {
        const double u = state.Work(i);
        const double w = state.Work(i + 1);
        if (u < h && w >= h) m.position = static_cast<double>(i) + (h - u) / (w - u);
        if (w < h && u >= h) m.position = static_cast<double>(i) + (u - h) / (u - w);
    }
    return m;
}

}  // namespace

double Form1::RefineEdge(double p)
{
    // A window reaching past either end of the table finds no edge: 0, HalfLevel kept.
    if (!EdgeRowsInTable(p)) return 0;
    const EdgeMeasurement m = MeasureEdge(*this, p);
    HalfLevel = static_cast<float>(m.halfLevel);
    return m.position.value_or(0);
}

std::optional<double> Form1::RefineEdgeIfFound(double p)
{
    if (!EdgeRowsInTable(p)) return std::nullopt;
    const EdgeMeasurement m = MeasureEdge(*this, p);
    if (m.position) HalfLevel = static_cast<float>(m.halfLevel);
    return m.position;
}

Located Form1::FindBump(float x)
{
    const float s = x + static_cast<float>(PanValue());
    // Every row it reads is tested before anything is drawn: the peak search around c, the
    // base windows from Floor(s), then the flanks of the peak found.
    const double centreRow = Floor(s + 0.5);
    const double floorRow = Floor(s);
    if (!AreTableRows(centreRow - 10, centreRow + 10) || !AreTableRows(floorRow - 9, floorRow + 9))
        return {std::nullopt, true};
    const auto c = static_cast<long>(centreRow);
    const long peak = BumpPeak(*this, c);
    if (peak >= 0 && !AreTableRows(static_cast<double>(peak - 9), static_cast<double>(peak + 10)))
        return {std::nullopt, true};

    const auto base1 = static_cast<float>(WindowSum(*this, static_cast<long>(Floor(s - 9))) / 5.0);
    const auto base2 = static_cast<float>(WindowSum(*this, static_cast<long>(Floor(s + 5))) / 5.0);
    surface_.DrawLine(static_cast<float>(Floor(x - 9)), base1, static_cast<float>(Floor(x - 5)),
                      base1, kGreen);
    surface_.DrawLine(static_cast<float>(Floor(x + 5)), base2, static_cast<float>(Floor(x + 9)),
                      base2, kGreen);
    // Without any value above 0 there is no bump to centre on.
    if (peak < 0) return {};
    const auto level = static_cast<float>((static_cast<double>(base1) + base2 + Work(c)) / 3);

    // Crossing of the level in the pairs (first, first + 1) .. (last, last + 1); the last
    // one found wins.
    const auto flank = [&](long first, long last) {
        std::optional<double> found;
        for (long i = first; i <= last; ++i) {
            const double u = Work(i);
            const double w = Work(i + 1);
            if (u < level && w > level) found = static_cast<double>(i) + (level - u) / (w - u);
            if (u > level && w < level) found = static_cast<double>(i) + (u - level) / (u - w);
        }
        return found;
    };
    // A flank without a crossing would pull the centre halfway towards row 0.
    const std::optional<double> left = flank(peak - 9, peak - 1);
    const std::optional<double> right = flank(peak + 1, peak + 9);
    if (!left || !right) return {};
    const double centre = (*left + *right) / 2;
    DrawMark(static_cast<float>(centre), level);
    HalfLevel = level;
    return {centre};
}

}  // namespace lumentrace
