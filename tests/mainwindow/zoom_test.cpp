#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/numeric.h"
#include "support/view_fixture.h"

namespace lumentrace::test {
namespace {

using Op = SurfaceCall::Op;

// The scales and erasures recorded from call index `from` on, as "S top/bottom/right" and
// "C". With Raw(i) = i a zoomed scale's top and bottom are the last and first scanned rows.
std::vector<std::string> RedrawTrace(const RecordingSurface& s, size_t from)
{
    std::vector<std::string> out;
    for (size_t i = from; i < s.calls.size(); ++i) {
        const SurfaceCall& c = s.calls[i];
        if (c.op == Op::SetScale)
            out.push_back("S " + NumberText(c.b) + "/" + NumberText(c.d) + "/" + NumberText(c.c));
        else if (c.op == Op::Clear)
            out.push_back("C");
    }
    return out;
}

float LastScaleRight(const RecordingSurface& s)
{
    return s.Filter(Op::SetScale).back().c;
}

// A 1001-sample ramp: full view scale 5..995 (five rows left out at each end).
struct ZoomTest : ::testing::Test {
    ViewFixture f;
    Form1& form = f.form;
    void SetUp() override { f.Load(RampProfile(1000)); }
};

TEST_F(ZoomTest, LoadingLeavesTheFullViewWithBothBarsSetUp)
{
    EXPECT_EQ(form.PlotWidth, 1000);
    EXPECT_FALSE(form.HScroll1.Visible());
    EXPECT_FALSE(form.HScroll2.Visible());
    EXPECT_EQ(form.HScroll2.Min(), 1000);
    EXPECT_EQ(form.HScroll2.Max(), 32);
    EXPECT_EQ(form.HScroll2.Value(), 96);
    EXPECT_EQ(form.HScroll2.SmallChange(), 8);
    EXPECT_EQ(form.HScroll2.LargeChange(), 8);
    EXPECT_EQ(form.HScroll1.Max(), 0);
    EXPECT_EQ(form.PanValue(), 0);
    EXPECT_EQ(form.HScroll1.SmallChange(), 1);
    EXPECT_EQ(form.HScroll1.LargeChange(), 96);
    EXPECT_EQ(f.surface.pointer, PlotPointer::Arrow);
    EXPECT_EQ(form.Label18.Caption(), "Width: 1001  ");
}

TEST_F(ZoomTest, WidescreenFromAPannedViewRedrawsOnceInTheFullView)
{
    form.ZoomInClick(500);
    form.HScroll2.ArrowTowardMax();  // width 88: the bar's value must change below
    form.ZoomWidth = 200;           // a remembered width above 128 restarts at 96
    const long clears = f.surface.clears;
    form.Widescreen();
    EXPECT_EQ(f.ClearsSince(clears), 1);  // only the pan value falling to 0 redraws
    EXPECT_EQ(LastScaleRight(f.surface), 999);
    EXPECT_EQ(form.PlotWidth, 1000);  // the zoom bar's handler stayed inert
    EXPECT_EQ(form.ZoomWidth, 96);
    EXPECT_EQ(form.HScroll2.Value(), 96);
    EXPECT_EQ(form.HScroll1.LargeChange(), 96);
    EXPECT_EQ(form.PanValue(), 0);
    EXPECT_FALSE(form.HScroll1.Visible());
    EXPECT_FALSE(form.HScroll2.Visible());
}

struct ClickCase {
    float x;
    int pan;         // RoundEven(x - 48), held to 0..904
    int centre;      // RoundEven(x)
    int panNarrowed;  // after one narrowing to 88: Floor(centre - 44), held to 0..912
};

TEST_F(ZoomTest, ZoomInClickCentresOnTheClickedSample)
{
    const ClickCase cases[] = {
        {500.3f, 452, 500, 456},
        {500.5f, 452, 500, 456},  // 452.5 goes to the even neighbour
        {501.5f, 454, 502, 458},
        {30.0f, 0, 30, 0},        // near the start: held at 0
        {990.0f, 904, 990, 912},  // near the end: the clicked sample, not the middle (952)
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.x);
        ViewFixture g;
        g.Load(RampProfile(1000));
        g.form.ZoomInClick(c.x);
        EXPECT_EQ(g.form.PlotWidth, 96);
        EXPECT_EQ(g.form.ZoomWidth, 96);
        EXPECT_EQ(g.form.PanValue(), c.pan);
        EXPECT_EQ(g.form.HScroll1.Max(), 904);
        EXPECT_EQ(g.form.ViewCenter, c.centre);
        EXPECT_TRUE(g.form.HScroll1.Visible());
        EXPECT_TRUE(g.form.HScroll2.Visible());
        EXPECT_EQ(g.surface.pointer, PlotPointer::VerticalResize);
        EXPECT_EQ(g.form.Label18.Caption(), "Width: 1001  ");  // not written by the click
        g.form.HScroll2.ArrowTowardMax();
        EXPECT_EQ(g.form.PlotWidth, 88);
        EXPECT_EQ(g.form.PanValue(), c.panNarrowed);
        EXPECT_EQ(g.form.Label18.Caption(), "Width: 89  ");
    }
}

TEST_F(ZoomTest, ZoomInWithTheBarAt96MovesThePanAndRedrawsTwice)
{
    const size_t from = f.surface.calls.size();
    form.ZoomInClick(500.3f);
    // ZoomIn's own scale keeps the full view's bounds; the pan change and the scroll
    // handler then each redraw the window 452..548.
    EXPECT_EQ(RedrawTrace(f.surface, from),
              (std::vector<std::string>{"S 995/5/95", "S 548/452/95", "C", "S 548/452/95", "C"}));
}

TEST_F(ZoomTest, ZoomInNearTheStartRedrawsOnlyThroughTheScrollHandler)
{
    const size_t from = f.surface.calls.size();
    form.ZoomInClick(30);
    EXPECT_EQ(RedrawTrace(f.surface, from),
              (std::vector<std::string>{"S 995/5/95", "S 96/5/95", "C"}));
}

TEST_F(ZoomTest, ZoomBarArrowsFollowTheSmallChangeOfTheWidthBefore)
{
    form.ZoomInClick(500);
    // Right arrow narrows: 8 after Widescreen, then 2 x Floor(w / 32) of the width before.
    const std::vector<std::pair<int, int>> narrowing = {{88, 6}, {82, 4}, {78, 4}, {74, 4}, {70, 4},
                                                        {66, 4}, {62, 4}, {58, 2}, {56, 2}};
    for (const auto& [width, small] : narrowing) {
        form.HScroll2.ArrowTowardMax();
        EXPECT_EQ(form.PlotWidth, width);
        EXPECT_EQ(form.HScroll2.SmallChange(), small);
    }
    ViewFixture g;
    g.Load(RampProfile(1000));
    g.form.ZoomInClick(500);
    const std::vector<std::pair<int, int>> widening = {{104, 6}, {110, 6}, {116, 6}, {122, 6},
                                                       {128, 6}, {134, 8}, {142, 8}};
    for (const auto& [width, small] : widening) {
        g.form.HScroll2.ArrowTowardMin();
        EXPECT_EQ(g.form.PlotWidth, width);
        EXPECT_EQ(g.form.HScroll2.SmallChange(), small);
    }
    EXPECT_EQ(g.form.ZoomWidth, 96);  // the bar changes the view, not the remembered width
}

TEST_F(ZoomTest, ZoomBarDragRedrawsAtTheNewWidth)
{
    form.ZoomInClick(500);
    const long clears = f.surface.clears;
    form.HScroll2.DragTo(100);
    EXPECT_EQ(form.PlotWidth, 100);
    EXPECT_EQ(form.HScroll2.SmallChange(), 6);  // the change handler's rule wins over 8
    EXPECT_EQ(form.Label18.Caption(), "Width: 101  ");
    EXPECT_EQ(f.ClearsSince(clears), 2);  // the pan moved 452 -> 450, then the explicit redraw
    EXPECT_EQ(form.PanValue(), 450);
}

TEST_F(ZoomTest, PanBarMovesTheWindowAndRedraws)
{
    form.ZoomInClick(500);
    const size_t from = f.surface.calls.size();
    form.HScroll1.PageTowardMax();  // the large change is the zoom width, 96
    EXPECT_EQ(form.PanValue(), 548);
    EXPECT_EQ(RedrawTrace(f.surface, from), (std::vector<std::string>{"S 644/548/95", "C"}));
    const long clears = f.surface.clears;
    form.HScroll1.DragTo(600);
    form.HScroll1.DragTo(601);
    form.HScroll1.ReleaseThumb();
    EXPECT_EQ(f.ClearsSince(clears), 3);
    EXPECT_EQ(form.ViewCenter, 649);
}

TEST_F(ZoomTest, AboveOneTwentyEightTheNextZoomRestartsAt96AfterARedrawAtTheOldCentre)
{
    form.ZoomInClick(500);
    for (int i = 0; i < 6; ++i)
        form.HScroll2.ArrowTowardMin();  // 96 -> 134
    ASSERT_EQ(form.HScroll2.Value(), 134);
    form.ReturnToFullView(250);
    EXPECT_EQ(form.ViewCenter, 500);  // the full-view redraw: RoundEven(0 + 1000 / 2)
    EXPECT_EQ(form.HScroll2.Value(), 134);
    EXPECT_EQ(form.Label18.Caption(), "Width: 135  ");

    const size_t from = f.surface.calls.size();
    form.ZoomInClick(700);
    // Nested in the bar's assignment: pan Floor(500 - 48) = 452, redrawn twice; then ZoomIn
    // moves the window to 652 and redraws twice more.
    EXPECT_EQ(RedrawTrace(f.surface, from),
              (std::vector<std::string>{"S 548/452/95", "C", "S 548/452/95", "C", "S 548/452/95",
                                        "S 748/652/95", "C", "S 748/652/95", "C"}));
    EXPECT_EQ(form.ZoomWidth, 96);
    EXPECT_EQ(form.PlotWidth, 96);
    EXPECT_EQ(form.HScroll2.Value(), 96);
    EXPECT_EQ(form.HScroll2.SmallChange(), 6);
    EXPECT_EQ(form.PanValue(), 652);
    EXPECT_EQ(form.ViewCenter, 700);
    EXPECT_EQ(form.Label18.Caption(), "Width: 97  ");
    EXPECT_EQ(f.surface.pointer, PlotPointer::VerticalResize);
}

TEST(ZoomWiden, FewerThanEightHiddenReturnsToTheFullView)
{
    struct Case {
        float x;
        bool fullViewRedrawn;  // only when the pan value was above 0
    };
    for (const Case c : {Case{10, false}, Case{100, true}}) {
        SCOPED_TRACE(c.x);
        ViewFixture f;
        f.Load(RampProfile(120));
        f.form.ZoomInClick(c.x);
        for (int width : {104, 110}) {
            f.form.HScroll2.ArrowTowardMin();
            ASSERT_EQ(f.form.PlotWidth, width);
        }
        f.form.HScroll2.ArrowTowardMin();  // 116 leaves 4 hidden
        EXPECT_EQ(f.form.PlotWidth, 120);
        EXPECT_EQ(f.form.PanValue(), 0);
        EXPECT_FALSE(f.form.HScroll1.Visible());
        EXPECT_FALSE(f.form.HScroll2.Visible());
        EXPECT_EQ(f.form.HScroll2.Value(), 96);
        EXPECT_EQ(f.form.HScroll2.SmallChange(), 8);
        EXPECT_EQ(f.surface.pointer, PlotPointer::Arrow);
        EXPECT_EQ(f.form.Label18.Caption(), "Width: 121  ");
        EXPECT_EQ(LastScaleRight(f.surface), c.fullViewRedrawn ? 119 : 115);
    }
}

TEST_F(ZoomTest, RightClickKeepsMarksAndTheZoomWidth)
{
    form.ZoomInClick(500);
    form.HScroll2.ArrowTowardMax();  // the bar now shows 88
    form.MarkCount = 2;
    form.StartX = 470;
    form.StartLevel = 470;
    form.DisX = 520.5f;
    form.DisLevel = 500;
    form.ReturnToFullView(300);
    EXPECT_EQ(form.PlotWidth, 1000);
    EXPECT_EQ(form.PanValue(), 0);
    EXPECT_FALSE(form.HScroll1.Visible());
    EXPECT_FALSE(form.HScroll2.Visible());
    EXPECT_EQ(f.surface.pointer, PlotPointer::Arrow);
    EXPECT_EQ(form.MarkCount, 2);
    EXPECT_EQ(form.ZoomWidth, 96);
    EXPECT_EQ(form.HScroll2.Value(), 88);
    EXPECT_EQ(form.Label18.Caption(), "Width: 89  ");
    std::vector<float> rings;
    for (const SurfaceCall& c : f.surface.Picture())
        if (c.op == Op::DrawCircle) rings.push_back(c.a);
    EXPECT_EQ(rings, (std::vector<float>{470, 520.5f}));  // full view: pan 0
    EXPECT_EQ(LastScaleRight(f.surface), 999);

    form.ZoomInClick(300);  // zooms to what the bar last showed
    EXPECT_EQ(form.PlotWidth, 88);
    EXPECT_EQ(form.ZoomWidth, 88);
}

// Short profiles: rows above the profile hold a value no view may see.
constexpr float kBeyond = 1e30f;

struct ShortCase {
    int last;      // LastIndex
    int zoomWidth;  // remembered from an earlier profile
    int zoomed;    // PlotWidth after a click; 0: the click is refused
};

void ExpectSoundView(const ViewFixture& f)
{
    const Form1& form = f.form;
    EXPECT_GE(form.PanValue(), 0);
    EXPECT_LE(form.PlotWidth, form.LastIndex);
    if (form.PlotWidth != form.LastIndex) {
        EXPECT_LE(form.PanValue() + form.PlotWidth, form.LastIndex);
    }
    EXPECT_LT(form.ViewMax, kBeyond);
    EXPECT_LT(form.CursorValue, kBeyond);
}

TEST(ZoomShortProfile, NoViewIsWiderThanTheProfile)
{
    const ShortCase cases[] = {
        {0, 96, 0},  {1, 96, 0},  {2, 96, 0},  {31, 96, 0},  {32, 96, 0},
        {39, 96, 0},    // a 32-sample view would hide fewer than 8
        {40, 96, 32},   // the bar held the whole profile: 8 stay hidden
        {50, 96, 42},  {96, 96, 88},  {99, 122, 91},
        {100, 96, 96},  // within the bar's range: zooms as set, 4 hidden
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.last);
        ViewFixture f;
        Form1& form = f.form;
        f.Fill(c.last + 1, kLastRow, kBeyond);
        form.ZoomWidth = static_cast<int16_t>(c.zoomWidth);
        f.Load(RampProfile(c.last));
        EXPECT_GE(form.HScroll2.Value(), form.HScroll2.Lowest());
        EXPECT_LE(form.HScroll2.Value(), form.HScroll2.Highest());

        form.ZoomInClick(static_cast<float>(c.last) / 2);
        if (c.zoomed == 0) {
            EXPECT_EQ(f.platform.messages.size(), 1u);
            EXPECT_EQ(form.PlotWidth, c.last);
            EXPECT_FALSE(form.HScroll1.Visible());
            EXPECT_EQ(form.ZoomWidth, c.zoomWidth);
            EXPECT_EQ(f.surface.pointer, PlotPointer::Arrow);
        } else {
            EXPECT_TRUE(f.platform.messages.empty());
            EXPECT_EQ(form.PlotWidth, c.zoomed);
            EXPECT_EQ(form.ZoomWidth, c.zoomed);
        }
        ExpectSoundView(f);

        // Every control in every direction; none may read a row outside the profile.
        for (float x = -50; x <= static_cast<float>(c.last) + 50; x += 7) {
            form.Picture1_MouseMove(kLeftButton, 0, x, 0);
            form.Picture1_KeyDown(kKeyUp, kCtrlBit);
            ExpectSoundView(f);
        }
        for (int i = 0; i < 20; ++i)
            form.HScroll2.ArrowTowardMax();
        ExpectSoundView(f);
        for (int i = 0; i < 20; ++i)
            form.HScroll1.PageTowardMax();
        ExpectSoundView(f);
        for (int i = 0; i < 40; ++i)
            form.HScroll2.ArrowTowardMin();
        ExpectSoundView(f);
        form.ReturnToFullView(0);
        form.ZoomInClick(static_cast<float>(c.last));
        ExpectSoundView(f);
        form.ReturnToFullView(0);
        EXPECT_EQ(form.PlotWidth, c.last);
    }
}

}  // namespace
}  // namespace lumentrace::test
