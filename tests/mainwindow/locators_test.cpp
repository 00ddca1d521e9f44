#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/fixture.h"

namespace lumentrace::test {
namespace {

using Op = SurfaceCall::Op;

// A 1000-row profile, zero except for the given rows, shown in a 96-sample view panned to
// 380 so that the click x = 20.3 lies on sample 400.3.
struct LocatorTest : ::testing::Test {
    Fixture f;
    void Build(const std::map<int, float>& rows, int pan = 380)
    {
        f.SetProfile(std::vector<float>(1000, 0.0f));
        for (const auto& [row, value] : rows) f.Fill(row, row, value);
        f.form.PlotWidth = 96;
        f.form.HScroll1.SetMax(static_cast<int16_t>(f.form.LastIndex - 96));
        f.form.HScroll1.SetValue(static_cast<int16_t>(pan));
        f.surface.Reset();
    }
    // Level a on rows 300..399, b at row 400, c on rows 401..499.
    static std::map<int, float> Step(float a, float b, float c)
    {
        std::map<int, float> rows;
        for (int i = 300; i <= 399; ++i) rows[i] = a;
        rows[400] = b;
        for (int i = 401; i <= 499; ++i) rows[i] = c;
        return rows;
    }
};

struct EdgeCase {
    std::string name;
    std::map<int, float> rows;
    std::optional<double> findEdge;  // FindEdge(20.3) at pan 380; nothing: no crossing
    double refineEdge;               // RefineEdge(400.3)
};

TEST_F(LocatorTest, EdgeLocatorsOnWorkedSteps)
{
    // The click takes the strict crossing rule, re-evaluation the inclusive one; the rules
    // themselves are LocateEdge's.
    const EdgeCase cases[] = {
        // 400 + (70 - 60) / (70 - 20)
        {"falling step", Step(100, 70, 20), 400.2, 400.2},
        // the row equal to h ends no crossing for FindEdge; RefineEdge lands on it
        {"row at the half level", Step(100, 60, 20), std::nullopt, 400.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.rows);
        f.form.HalfLevel = -1;
        const std::optional<double> found = f.form.FindEdge(20.3f).position;
        ASSERT_EQ(found.has_value(), c.findEdge.has_value());
        if (found) {
            EXPECT_DOUBLE_EQ(*found, *c.findEdge);
        }
        // (L + R) / 2 of the windows 392..396 and 404..408; kept when nothing was found,
        // and then no glyph is drawn
        EXPECT_EQ(f.form.HalfLevel, found ? 60 : -1);
        EXPECT_EQ(f.surface.Filter(Op::DrawPoint).empty(), !found);
        f.form.HalfLevel = -1;
        EXPECT_DOUBLE_EQ(f.form.RefineEdge(400.3), c.refineEdge);
        EXPECT_EQ(f.form.HalfLevel, 60);
        f.form.HalfLevel = -1;
        EXPECT_EQ(f.form.RefineEdgeIfFound(400.3), std::optional<double>(c.refineEdge));
        EXPECT_EQ(f.form.HalfLevel, 60);
    }
}

TEST_F(LocatorTest, FindEdgeDrawsLevelSegmentsInViewAndGlyphAtTheEdge)
{
    Build(Step(100, 70, 20));
    f.form.FindEdge(20.3f);
    const auto lines = f.surface.Filter(Op::DrawLine);
    ASSERT_EQ(lines.size(), 2u);
    // Floor(20.3 - 7.5) .. Floor(20.3 - 3.5) at L, Floor(20.3 + 4.5) .. Floor(20.3 + 8.5) at R
    EXPECT_EQ(lines[0].a, 12);
    EXPECT_EQ(lines[0].c, 16);
    EXPECT_EQ(lines[0].b, 100);
    EXPECT_EQ(lines[0].d, 100);
    EXPECT_EQ(lines[1].a, 24);
    EXPECT_EQ(lines[1].c, 28);
    EXPECT_EQ(lines[1].b, 20);
    EXPECT_TRUE(lines[0].colour == kGreen && lines[1].colour == kGreen);
    const auto dot = f.surface.Filter(Op::DrawPoint).at(0);
    EXPECT_EQ(dot.a, 400.2f - 380.0f);  // the stored single 400.2 minus the pan value
    EXPECT_EQ(dot.b, 60);
}

TEST_F(LocatorTest, LevelsAreKeptOnlyWhileTheInnerMarksArePlaced)
{
    // Falling step at 400 (L 100, R 20) and a rising one at 600 (L 30, R 90).
    auto rows = Step(100, 70, 20);
    for (int i = 500; i <= 599; ++i) rows[i] = 30;
    for (int i = 600; i <= 699; ++i) rows[i] = 90;
    Build(rows);
    auto& s = f.form;
    s.BrightLevel = 1;
    s.DimLevel = 2;
    s.DropDepth = 3;
    for (const int count : {1, 4}) {
        s.MarkCount = static_cast<int16_t>(count);
        s.FindEdge(20.3f);
        EXPECT_EQ(s.BrightLevel, 1);
        EXPECT_EQ(s.DimLevel, 2);
        EXPECT_EQ(s.DropDepth, 3);
    }
    s.MarkCount = 2;
    s.FindEdge(20.3f);
    EXPECT_EQ(s.BrightLevel, 100);
    EXPECT_EQ(s.DimLevel, 20);
    EXPECT_EQ(s.DropDepth, 3);
    s.MarkCount = 3;
    s.FindEdge(220.3f);  // sample 600.3
    EXPECT_EQ(s.DimLevel, 25);     // (20 + 30) / 2
    EXPECT_EQ(s.BrightLevel, 95);  // (100 + 90) / 2
    EXPECT_EQ(s.DropDepth, 70);
    // Placed again, mark 3 averages into what the previous mark 3 left.
    s.FindEdge(220.3f);
    EXPECT_EQ(s.DimLevel, 27.5);
    EXPECT_EQ(s.BrightLevel, 92.5);
    EXPECT_EQ(s.DropDepth, 65);
    s.RefineEdge(400.3);
    EXPECT_EQ(s.BrightLevel, 92.5);
    EXPECT_EQ(s.DimLevel, 27.5);
    EXPECT_EQ(s.DropDepth, 65);
}

struct BumpCase {
    std::string name;
    std::map<int, float> rows;
    float x;
    std::optional<double> centre;  // nothing: no bump found, HalfLevel left as it was
    float level;
};

TEST_F(LocatorTest, FindBumpOnWorkedBumps)
{
    // A bump found and one whose peak has no crossing on a flank; the bumps themselves are
    // LocateBump's.
    const BumpCase cases[] = {
        // flanks 398 + 20/30 and 401 + 10/30 at lev (0 + 0 + 90) / 3
        {"symmetric bump", {{398, 10}, {399, 40}, {400, 90}, {401, 40}, {402, 10}}, 20.3f, 400.0, 30},
        // the right crossing lies in the unexamined pair (400, 401), so the right flank
        // has none: no centre, and the level of the peak is not kept
        {"narrow bump", {{399, 20}, {400, 90}, {401, 20}}, 20.3f, std::nullopt, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.rows);
        f.form.HalfLevel = -1;
        const Located located = f.form.FindBump(c.x);
        EXPECT_FALSE(located.outsideTable);
        const std::optional<double> centre = located.position;
        ASSERT_EQ(centre.has_value(), c.centre.has_value());
        if (centre) {
            EXPECT_NEAR(*centre, *c.centre, 1e-5);
        }
        EXPECT_FLOAT_EQ(f.form.HalfLevel, c.level);
        EXPECT_EQ(f.surface.Filter(Op::DrawPoint).empty(), !centre);
    }
}

TEST_F(LocatorTest, FindBumpDrawsBaseSegmentsInView)
{
    Build({{398, 10}, {399, 40}, {400, 90}, {401, 40}, {402, 10}});
    f.form.FindBump(20.3f);
    const auto lines = f.surface.Filter(Op::DrawLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].a, 11);  // Floor(20.3 - 9)
    EXPECT_EQ(lines[0].c, 15);
    EXPECT_EQ(lines[1].a, 25);  // Floor(20.3 + 5)
    EXPECT_EQ(lines[1].c, 29);
    const auto dot = f.surface.Filter(Op::DrawPoint).at(0);
    EXPECT_FLOAT_EQ(dot.a, 20);  // centre 400 in view coordinates
    EXPECT_EQ(dot.b, 30);
}

TEST_F(LocatorTest, PositionsWhoseRowsLeaveTheTableReadNothing)
{
    // The last table row is 4096; a window c - 8 .. c + 8 fits for 8 <= c <= 4088 (the
    // bounds are LocateEdge's).
    Build({});
    auto& s = f.form;
    for (const double p : {8.0, 4088.4}) {
        s.HalfLevel = 7;
        EXPECT_EQ(s.RefineEdge(p), 0) << p;  // flat zero profile: no crossing, but in the table
        EXPECT_EQ(s.HalfLevel, 0) << p;
        s.HalfLevel = 7;
        EXPECT_EQ(s.RefineEdgeIfFound(p), std::nullopt) << p;
        EXPECT_EQ(s.HalfLevel, 7) << p;
    }
    for (const double p : {7.4, 4088.5}) {
        s.HalfLevel = 7;
        EXPECT_EQ(s.RefineEdge(p), 0) << p;
        EXPECT_EQ(s.HalfLevel, 7) << p;
    }
    s.HScroll1.SetValue(0);
    f.surface.Reset();
    for (const Located found : {s.FindEdge(3.0f), s.FindBump(3.0f)}) {
        EXPECT_EQ(found.position, std::nullopt);
        EXPECT_TRUE(found.outsideTable);
    }
    EXPECT_EQ(s.HalfLevel, 7);
    EXPECT_TRUE(f.surface.calls.empty());
}

}  // namespace
}  // namespace lumentrace::test
