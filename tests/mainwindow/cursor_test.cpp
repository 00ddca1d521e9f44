#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/view_fixture.h"

namespace lumentrace::test {
namespace {

using Op = SurfaceCall::Op;

// 100 on even rows and 150 on odd rows: every view's range is 100..150, so a nudge's step
// is 2 % of 50 = 1 intensity unit.
std::vector<float> Alternating(int last)
{
    std::vector<float> v(static_cast<size_t>(last) + 1);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i % 2 == 0 ? 100.0f : 150.0f;
    return v;
}

// A 1001-sample profile zoomed in at 428: width 96, pan 380.
struct ZoomedView {
    ViewFixture f;
    Form1& form = f.form;
    ZoomedView()
    {
        f.Load(Alternating(1000));
        form.ZoomInClick(428);
        EXPECT_EQ(form.PanValue(), 380);
        EXPECT_EQ(form.ViewMax - form.ViewMin, 50);
    }
    void PointAt(int row) { form.Picture1_MouseMove(0, 0, static_cast<float>(row - 380), 0); }
};

struct CursorTest : ::testing::Test, ZoomedView {};

TEST_F(CursorTest, ReadoutShowsIndexAndWorkingValue)
{
    form.Work(417) = 873.4f;
    form.Raw(417) = 1.0f;  // the readout shows the working series
    form.Picture1_MouseMove(0, 0, 37.4f, 0);
    EXPECT_EQ(form.CursorIndex, 417);
    EXPECT_EQ(form.Label9.Caption(), "X 417: 873  ");
    EXPECT_EQ(form.Label18.Caption(), "Width: 97  ");
}

TEST_F(CursorTest, PointerPicksTheNearestRowInsideTheProfile)
{
    struct Case {
        float x;
        int row;
    };
    const Case cases[] = {
        {36.5f, 417},   // 416.5 + 0.5: halves go up
        {36.49f, 416},
        {-380.6f, 0},   // row -1 while dragging past the left edge: the first row
        {-5000, 0},
        {5000, 1000},   // past the right edge: the last row of the profile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        form.Picture1_MouseMove(kLeftButton, 0, c.x, 0);
        EXPECT_EQ(form.CursorIndex, c.row);
        EXPECT_EQ(form.CursorValue, form.Work(c.row));
    }
}

TEST(Cursor, MoveTakesTheFocusFirstAndChangesNothingWithoutAProfile)
{
    Fixture f;
    f.form.Label9.SetCaption("kept");
    f.form.Label18.SetCaption("kept");
    f.form.Picture1_MouseMove(0, 0, 10, 0);
    EXPECT_EQ(f.surface.focusTaken, 1);
    EXPECT_EQ(f.form.Label9.Caption(), "kept");
    EXPECT_EQ(f.form.Label18.Caption(), "kept");
    EXPECT_EQ(f.form.CursorIndex, 0);
}

TEST(Cursor, NudgesChangeTheThreeRowsByTheirExactAmounts)
{
    struct Case {
        int key;
        int shift;
        std::array<float, 3> rows;  // 499, 500, 501, from 150, 100, 150 with step 1
    };
    const Case cases[] = {
        {kKeyUp, kCtrlBit, {151, 103, 151}},                       // step, 3 x step, step
        {kKeyUp, kCtrlBit | kShiftBit | kAltBit, {151, 103, 151}},  // Shift and Alt ignored
        {kKeyDown, kCtrlBit, {149, 96, 149}},                      // the centre loses step + 3
        {kKeyUp, 0, {150, 100, 150}},
        {kKeyDown, kShiftBit, {150, 100, 150}},
        {65, kCtrlBit, {150, 100, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key * 10 + c.shift);
        ZoomedView z;
        Form1& form = z.form;
        ViewFixture& f = z.f;
        z.PointAt(500);
        const long clears = f.surface.clears;
        const long focus = f.surface.focusTaken;
        form.Picture1_KeyDown(c.key, c.shift);
        EXPECT_EQ((std::array<float, 3>{form.Work(499), form.Work(500), form.Work(501)}), c.rows);
        EXPECT_EQ(form.Work(498), 100);
        EXPECT_EQ(form.Work(502), 100);
        EXPECT_EQ(form.Raw(500), 100);
        EXPECT_EQ(f.ClearsSince(clears), 1);  // every key redraws
        EXPECT_EQ(f.surface.focusTaken - focus, 1);
    }
}

TEST_F(CursorTest, UpThenDownLeavesTheCentreTwoStepsLessThree)
{
    PointAt(500);
    form.Picture1_KeyDown(kKeyUp, kCtrlBit);
    form.Picture1_KeyDown(kKeyDown, kCtrlBit);
    EXPECT_EQ(form.Work(500), 99);  // 100 + 2 x 1 - 3
    EXPECT_EQ(form.Work(499), 150);
    EXPECT_EQ(form.Work(501), 150);
}

TEST(Cursor, NoKeyActsInTheFullViewOrWithoutAProfile)
{
    ViewFixture f;
    f.Load(Alternating(1000));
    f.form.Picture1_MouseMove(0, 0, 500, 0);
    const long clears = f.surface.clears;
    const long focus = f.surface.focusTaken;
    for (int shift : {0, kCtrlBit}) {
        f.form.Picture1_KeyDown(kKeyUp, shift);
        f.form.Picture1_KeyDown(65, shift);
    }
    f.form.Label17.SetCaption("");
    f.form.PlotWidth = 96;  // zoomed, but nothing loaded
    f.form.Picture1_KeyDown(kKeyUp, kCtrlBit);
    EXPECT_EQ(f.surface.clears, clears);
    EXPECT_EQ(f.surface.focusTaken, focus);
    EXPECT_EQ(f.form.Work(500), 100);
    EXPECT_EQ(f.form.Work(499), 150);
}

TEST(Cursor, NudgeAtTheEndsChangesOnlyRowsOfTheTable)
{
    struct Case {
        int last;
        float zoomAt;
        float pointerX;                             // far past an edge of the plot
        std::vector<std::pair<int, float>> changed;  // row, amount
    };
    const Case cases[] = {
        {1000, 0, -100, {{0, 3}, {1, 1}}},
        // Row 1001 lies beyond the profile but inside the table: nudged as the others.
        {1000, 1000, 5000, {{999, 1}, {1000, 3}, {1001, 1}}},
        {kLastRow, kLastRow, 5000, {{4095, 1}, {4096, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        ViewFixture f;
        f.Load(Alternating(c.last));
        f.form.ZoomInClick(c.zoomAt);
        f.form.Picture1_MouseMove(kLeftButton, 0, c.pointerX, 0);
        ASSERT_EQ(f.form.ViewMax - f.form.ViewMin, 50);
        std::vector<float> before(kTableRows);
        for (int i = 0; i < kTableRows; ++i)
            before[static_cast<size_t>(i)] = f.form.Work(i);
        f.form.Picture1_KeyDown(kKeyUp, kCtrlBit);
        for (int i = 0; i < kTableRows; ++i) {
            const auto hit = std::find_if(c.changed.begin(), c.changed.end(),
                                          [i](const auto& p) { return p.first == i; });
            const float amount = hit == c.changed.end() ? 0.0f : hit->second;
            ASSERT_EQ(f.form.Work(i), before[static_cast<size_t>(i)] + amount) << "row " << i;
        }
    }
}

TEST(Cursor, AnyKeyRedrawsThePlacedMarks)
{
    struct Case {
        int marks;
        long rings;
        bool windowBar;  // drawn only with exactly four marks
    };
    for (const Case c : {Case{3, 3, false}, Case{4, 4, true}}) {
        SCOPED_TRACE(c.marks);
        ZoomedView z;
        Form1& form = z.form;
        form.MarkCount = static_cast<int16_t>(c.marks);
        SetMarks(form, 400, 420, 440, 460);
        form.WindowStart = 390;
        form.WindowEnd = 410;
        form.Picture1_KeyDown(65, 0);
        const auto picture = z.f.surface.Picture();
        EXPECT_EQ(std::count_if(picture.begin(), picture.end(),
                                [](const SurfaceCall& s) { return s.op == Op::DrawCircle; }),
                  c.rings);
        EXPECT_EQ(std::any_of(picture.begin(), picture.end(),
                              [](const SurfaceCall& s) {
                                  return s.op == Op::DrawLine && s.colour == kMagenta;
                              }),
                  c.windowBar);
    }
}

}  // namespace
}  // namespace lumentrace::test
