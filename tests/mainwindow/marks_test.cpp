#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>

#include "support/fixture.h"

namespace lumentrace::test {
namespace {

using Op = SurfaceCall::Op;

// A drift-scan trail on 1000 rows: sky 10, trail 110 from row 200, occulted at 30 from
// row 401 to 459, sky again after row 800. Each edge has one row between the levels.
std::vector<float> Trail()
{
    std::vector<float> v(1000, 10.0f);
    for (int i = 200; i <= 799; ++i) v[static_cast<size_t>(i)] = 110;
    v[200] = 70;  // half level 60: 199 + 50 / 60
    for (int i = 400; i <= 459; ++i) v[static_cast<size_t>(i)] = 30;
    v[400] = 80;  // half level 70: 400 + 10 / 50
    v[460] = 50;  // 460 + 20 / 60
    v[800] = 40;  // half level 60: 799 + 50 / 70
    return v;
}

// The four readouts the trail's marks give when clicked near 200, 400, 460 and 800.
const char* const kTrailReadouts[] = {"X:  199.83", "X:  400.20", "X:  460.33", "X:  799.71"};
const double kTrailSamples[] = {200.3, 400.3, 460.3, 800.3};

struct MarkTest : ::testing::Test {
    Fixture f;
    Form1& form = f.form;

    void Load(const std::vector<float>& values) { f.SetProfile(values); }
    void LeftClick(float x) { form.Picture1_MouseDown(kLeftButton, 0, x, 0); }
    void RightClick(float x) { form.Picture1_MouseDown(kRightButton, 0, x, 0); }
    // A click in the full view at sample 500, giving a 96-sample zoomed view.
    void Zoom() { LeftClick(500); }
    // Pans so that the sample lies 40 samples into the view.
    void PanTo(double sample) { form.HScroll1.SetValue(static_cast<int16_t>(sample - 40)); }
    // A click on the sample in the current view.
    void ClickAt(double sample) { LeftClick(static_cast<float>(sample - form.PanValue())); }
    void ClickSample(double sample)
    {
        PanTo(sample);
        ClickAt(sample);
    }
    void PlaceTrailMarks(int count)
    {
        for (int k = 0; k < count; ++k) ClickSample(kTrailSamples[k]);
    }
    std::vector<std::string> Readouts() const
    {
        return {form.Label5.Caption(), form.Label6.Caption(), form.Label7.Caption(),
                form.Label8.Caption()};
    }
    void FillTimeReadouts()
    {
        for (Label* l : {&form.Label10, &form.Label11, &form.Label13, &form.Label14, &form.Label15})
            l->SetCaption("t");
    }
    bool TimeReadoutsEmpty() const
    {
        return form.Label10.Caption().empty() && form.Label11.Caption().empty() &&
               form.Label13.Caption().empty() && form.Label14.Caption().empty() &&
               form.Label15.Caption().empty();
    }
    size_t MagentaLines(const std::vector<SurfaceCall>& calls) const
    {
        size_t n = 0;
        for (const auto& c : calls) n += c.op == Op::DrawLine && c.colour == kMagenta;
        return n;
    }
};

TEST_F(MarkTest, FirstClickOnlyZoomsThenEachClickPlacesTheNextMark)
{
    Load(Trail());
    Zoom();
    EXPECT_EQ(form.MarkCount, 0);
    EXPECT_NE(form.PlotWidth, form.LastIndex);
    EXPECT_EQ(form.Label5.Caption(), "");

    TypeExposure(form);
    form.WindowStart = -1;
    form.WindowEnd = -1;
    PlaceTrailMarks(3);
    PanTo(kTrailSamples[3]);
    f.surface.Reset();
    ClickAt(kTrailSamples[3]);
    EXPECT_EQ(form.MarkCount, 4);
    EXPECT_EQ(form.MarkMode, 1);
    EXPECT_EQ(Readouts(), std::vector<std::string>(std::begin(kTrailReadouts), std::end(kTrailReadouts)));
    EXPECT_FLOAT_EQ(form.StartX, static_cast<float>(199 + 50.0 / 60));
    EXPECT_EQ(form.StartLevel, 60);
    EXPECT_EQ(form.DisLevel, 70);
    EXPECT_EQ(form.ReLevel, 70);
    EXPECT_EQ(form.EndLevel, 60);
    EXPECT_EQ(form.Label1.Caption(), "Trail Start");

    // The fourth placement ran the scatter estimate, which on this noise-free trail picks
    // its leftmost window, RoundEven(StartX + 10) = 210, of Floor(539.75 / 6) = 89 samples.
    EXPECT_EQ(form.WindowStart, 210);
    EXPECT_EQ(form.WindowEnd, 298);
    // The placement draws on top of the picture: locator, then the quiet window at the pan
    // value of that moment, 2% above the bottom of the scale.
    const int pan = form.PanValue();
    EXPECT_EQ(form.ScrollSnapshot, pan);
    EXPECT_EQ(f.surface.Filter(Op::Clear).size(), 0u);
    const SurfaceCall bar = f.surface.calls.back();
    ASSERT_EQ(bar.op, Op::DrawLine);
    EXPECT_TRUE(bar.colour == kMagenta);
    EXPECT_EQ(bar.penWidth, 5);
    EXPECT_EQ(bar.a, 210 - pan);
    EXPECT_EQ(bar.c, 298 - pan);
    EXPECT_FLOAT_EQ(bar.b, static_cast<float>(form.ViewMin + 0.02 * (form.ViewMax - form.ViewMin)));
}

TEST_F(MarkTest, ClicksBeyondTheFourthCountButPlaceNothing)
{
    Load(Trail());
    Zoom();
    PlaceTrailMarks(4);
    f.surface.Reset();
    LeftClick(30);
    LeftClick(60);
    EXPECT_EQ(form.MarkCount, 6);
    EXPECT_TRUE(f.surface.calls.empty());  // no locator ran and nothing was redrawn
    const std::vector<std::string> four(std::begin(kTrailReadouts), std::end(kTrailReadouts));
    EXPECT_EQ(Readouts(), four);

    FillTimeReadouts();
    form.Back_Click();  // 6 -> 5: no mark readout to clear
    EXPECT_TRUE(TimeReadoutsEmpty());
    form.Back_Click();
    EXPECT_EQ(form.MarkCount, 4);
    EXPECT_EQ(Readouts(), four);
}

TEST_F(MarkTest, MarkCountStopsAtTheSixteenBitLimit)
{
    Load(Trail());
    Zoom();
    form.MarkCount = 32767;
    LeftClick(40);
    EXPECT_EQ(form.MarkCount, 32767);
}

TEST(MarkMode, FirstMarkChoosesTheModeFromRowsFiveEitherSide)
{
    struct Case {
        const char* name;
        float minus5, at, plus5;
        int mode;
    };
    const Case cases[] = {
        {"above both", 0, 90, 0, 2},
        {"equal to the row before", 90, 90, 0, 1},
        {"equal to the row after", 0, 90, 90, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g;
        // A bump at 300 that either locator finds, with the rows 5 either side set.
        std::vector<float> v(1000, 0.0f);
        const float bump[] = {10, 40, c.at, 40, 10};
        for (int k = 0; k < 5; ++k) v[static_cast<size_t>(298 + k)] = bump[k];
        v[295] = c.minus5;
        v[305] = c.plus5;
        g.SetProfile(v);
        g.form.Picture1_MouseDown(kLeftButton, 0, 500, 0);  // zooms in
        g.form.HScroll1.SetValue(260);
        g.form.Picture1_MouseDown(kLeftButton, 0, 40.3f, 0);
        EXPECT_EQ(g.form.MarkCount, 1);
        EXPECT_EQ(g.form.MarkMode, c.mode);
        EXPECT_EQ(g.form.ClickIndex, 300);
        EXPECT_EQ(g.form.Label1.Caption(), c.mode == 2 ? "Star Bump" : "Trail Start");
        EXPECT_EQ(g.form.Label4.Caption(), c.mode == 2 ? "Star Bump" : "Trail End");
    }
}

TEST_F(MarkTest, BumpModeLocatesBothOuterMarksAsBumps)
{
    std::vector<float> v(1000, 0.0f);
    for (const int at : {300, 700}) {
        const float bump[] = {10, 40, 90, 40, 10};
        for (int k = 0; k < 5; ++k) v[static_cast<size_t>(at - 2 + k)] = bump[k];
    }
    for (int i = 500; i <= 549; ++i) v[static_cast<size_t>(i)] = 50;  // edges for marks 2, 3
    Load(v);
    Zoom();
    for (const double sample : {300.3, 500.3, 550.3, 700.3}) ClickSample(sample);
    EXPECT_EQ(form.MarkMode, 2);
    // Bump centres as (398.667 + 401.333) / 2 on a bump at 400; the inner marks are edges.
    EXPECT_EQ(Readouts(), (std::vector<std::string>{"X:  300.00", "X:  499.50", "X:  549.50", "X:  700.00"}));
    EXPECT_EQ(form.StartLevel, 30);
    EXPECT_EQ(form.DisLevel, 25);
    EXPECT_EQ(form.EndLevel, 30);

    // Emptied by BACK and started again in trail mode, the headings keep "Star Bump".
    for (int k = 0; k < 4; ++k) form.Back_Click();
    ClickSample(500.3);  // above the row 5 before, level with the row 5 after: mode 1
    EXPECT_EQ(form.MarkCount, 1);
    EXPECT_EQ(form.MarkMode, 1);
    EXPECT_EQ(form.Label1.Caption(), "Star Bump");
    EXPECT_EQ(form.Label4.Caption(), "Star Bump");
}

TEST_F(MarkTest, BackWithFourMarksDropsTheLastAndTheQuietWindow)
{
    Load(Trail());
    Zoom();
    PlaceTrailMarks(4);
    FillTimeReadouts();
    form.Command1.SetVisible(true);
    f.surface.Reset();
    form.Back_Click();
    EXPECT_EQ(form.MarkCount, 3);
    EXPECT_EQ(form.Label8.Caption(), "");
    EXPECT_EQ(form.Label7.Caption(), kTrailReadouts[2]);
    EXPECT_TRUE(TimeReadoutsEmpty());
    EXPECT_FALSE(form.Command1.Visible());
    EXPECT_EQ(MagentaLines(f.surface.Picture()), 0u);
    EXPECT_FLOAT_EQ(form.EndX, static_cast<float>(799 + 50.0 / 70));  // kept until placed again

    ClickSample(kTrailSamples[3]);
    EXPECT_EQ(form.MarkCount, 4);
    EXPECT_EQ(form.Label8.Caption(), kTrailReadouts[3]);
    EXPECT_EQ(MagentaLines(f.surface.Picture()), 1u);
}

TEST_F(MarkTest, BackPastTheLastMarkClearsTheDisplayOnce)
{
    Load(Trail());
    f.form.EventDate.SetText("2018 11 05");
    for (TextBox* t : {&form.Text1, &form.Text2, &form.Text3, &form.Text4}) t->SetText("1");
    Zoom();
    PlaceTrailMarks(1);
    form.HScroll2.SetVisible(true);
    form.WindowShift = 7;

    form.Back_Click();  // removes mark 1; the profile stays loaded
    EXPECT_EQ(form.MarkCount, 0);
    EXPECT_EQ(form.Label5.Caption(), "");
    EXPECT_FALSE(form.NoProfile());
    EXPECT_EQ(form.Text1.Text(), "1");

    const int16_t width = form.PlotWidth;
    form.Picture5.SetBackground(Colour::Rgb(1, 2, 3));
    f.surface.Reset();
    form.Back_Click();  // nothing left: clears the display
    EXPECT_EQ(f.surface.Filter(Op::Clear).size(), 1u);
    EXPECT_TRUE(form.NoProfile());
    EXPECT_FALSE(form.HScroll1.Visible());
    EXPECT_TRUE(form.HScroll2.Visible());
    for (const TextBox* t : {&form.Text1, &form.Text2, &form.Text3, &form.Text4})
        EXPECT_EQ(t->Text(), "");
    EXPECT_EQ(form.Label18.Caption(), "");
    EXPECT_EQ(form.Label9.Caption(), "");
    EXPECT_TRUE(form.Picture5.Background() == kIndicatorColour);
    EXPECT_TRUE(form.Picture6.Background() == kIndicatorColour);
    EXPECT_EQ(form.EventDate.Text(), "2018 11 05");
    EXPECT_EQ(form.MarkMode, 1);
    EXPECT_EQ(form.PlotWidth, width);
    EXPECT_EQ(form.WindowShift, 7);

    form.Command1.SetVisible(true);
    form.Label10.SetCaption("t");
    f.surface.Reset();
    form.Back_Click();  // no profile now: nothing at all
    EXPECT_TRUE(form.Command1.Visible());
    EXPECT_EQ(form.Label10.Caption(), "t");
    EXPECT_TRUE(f.surface.calls.empty());
    LeftClick(40);
    EXPECT_EQ(form.MarkCount, 0);
}

TEST_F(MarkTest, RefineMarksLocatesEachMarkAgainFromItsStoredPosition)
{
    Load(Trail());
    Zoom();
    PlaceTrailMarks(4);
    const float bright = form.BrightLevel, dim = form.DimLevel, depth = form.DropDepth;
    form.Work(400) = 90;  // the disappearance moves to 400 + 20 / 60
    form.RefineMarks();
    EXPECT_EQ(Readouts(), (std::vector<std::string>{"X:  199.83", "X:  400.33", "X:  460.33", "X:  799.71"}));
    EXPECT_FLOAT_EQ(form.DisX, static_cast<float>(400 + 20.0 / 60));
    EXPECT_EQ(form.DisLevel, 70);
    EXPECT_EQ(form.BrightLevel, bright);
    EXPECT_EQ(form.DimLevel, dim);
    EXPECT_EQ(form.DropDepth, depth);

    // A mark at 0, whose windows would reach before row 0, is not searched: it stays.
    form.StartX = 0;
    form.StartLevel = 55;
    form.RefineMarks();
    EXPECT_EQ(form.StartX, 0);
    EXPECT_EQ(form.StartLevel, 55);
    EXPECT_EQ(form.Label5.Caption(), "X:  0.00");
}

TEST_F(MarkTest, RefineMarksKeepsAnEdgeMarkThatLostItsCrossing)
{
    Load(Trail());
    TypeExposure(form);
    Zoom();
    PlaceTrailMarks(4);
    // Flattened, the disappearance step has no crossing left around 400.
    for (int i = 380; i <= 430; ++i) form.Work(i) = 110;
    form.Label10.SetCaption("");
    f.surface.Reset();
    form.RefineMarks();
    EXPECT_EQ(Readouts(), std::vector<std::string>(std::begin(kTrailReadouts), std::end(kTrailReadouts)));
    EXPECT_FLOAT_EQ(form.DisX, static_cast<float>(400 + 10.0 / 50));
    EXPECT_EQ(form.DisLevel, 70);
    EXPECT_EQ(form.MarkCount, 4);
    EXPECT_FALSE(form.Label10.Caption().empty());  // the times are computed from the kept mark
    // The kept mark's glyph is drawn where it stands, at its own level.
    const auto dots = f.surface.Filter(Op::DrawPoint);
    EXPECT_TRUE(std::any_of(dots.begin(), dots.end(), [&](const SurfaceCall& c) {
        return c.a == form.DisX - static_cast<float>(form.PanValue()) && c.b == 70;
    }));
}

TEST_F(MarkTest, RefineMarksKeepsABumpMarkThatLostItsPeak)
{
    std::vector<float> v(1000, 0.0f);
    for (const int at : {300, 700}) {
        const float bump[] = {10, 40, 90, 40, 10};
        for (int k = 0; k < 5; ++k) v[static_cast<size_t>(at - 2 + k)] = bump[k];
    }
    for (int i = 500; i <= 549; ++i) v[static_cast<size_t>(i)] = 50;
    Load(v);
    Zoom();
    for (const double sample : {300.3, 500.3, 550.3, 700.3}) ClickSample(sample);
    ASSERT_EQ(form.MarkMode, 2);
    for (int i = 698; i <= 702; ++i) form.Work(i) = 0;  // the end bump is gone: no peak
    form.RefineMarks();
    EXPECT_EQ(form.EndX, 700);
    EXPECT_EQ(form.EndLevel, 30);
    EXPECT_EQ(form.Label8.Caption(), "X:  700.00");
    EXPECT_EQ(form.StartX, 300);
}

// The state a refused click must leave alone, one line per field.
std::vector<std::string> MarkState(const Form1& form)
{
    std::vector<std::string> lines;
    const auto add = [&](const char* name, double value) {
        std::ostringstream out;
        out << name << ' ' << std::setprecision(17) << value;
        lines.push_back(out.str());
    };
    add("MarkCount", form.MarkCount);
    add("MarkMode", form.MarkMode);
    add("ClickIndex", form.ClickIndex);
    add("StartX", form.StartX);
    add("DisX", form.DisX);
    add("ReX", form.ReX);
    add("EndX", form.EndX);
    add("StartLevel", form.StartLevel);
    add("DisLevel", form.DisLevel);
    add("ReLevel", form.ReLevel);
    add("EndLevel", form.EndLevel);
    add("BrightLevel", form.BrightLevel);
    add("DimLevel", form.DimLevel);
    add("DropDepth", form.DropDepth);
    add("HalfLevel", form.HalfLevel);
    for (const Label* l : {&form.Label1, &form.Label4, &form.Label5, &form.Label6, &form.Label7,
                           &form.Label8, &form.Label10, &form.Label11, &form.Label13, &form.Label14,
                           &form.Label15})
        lines.push_back("caption " + l->Caption());
    return lines;
}

// Pans so that the sample lies 40 samples into the zoomed view and clicks it.
void ClickSampleIn(Form1& form, double sample)
{
    form.HScroll1.SetValue(static_cast<int16_t>(sample - 40));
    form.Picture1_MouseDown(kLeftButton, 0, static_cast<float>(sample - form.PanValue()), 0);
}

TEST(MarkRefusal, AClickThatFindsNothingPlacesNoMarkAndChangesNothing)
{
    // The trail of Trail() on rows 0..999, then, on a zero background, the narrow bump
    // 20 / 90 / 20 at 1200 (no crossing on its right flank), a step 100 / 60 / 20 whose
    // row 1500 lies exactly at the half level, and a flat stretch around 1800.
    std::vector<float> v = Trail();
    v.resize(2000, 0.0f);
    v[1199] = 20;
    v[1200] = 90;
    v[1201] = 20;
    for (int i = 1400; i <= 1599; ++i) v[static_cast<size_t>(i)] = i < 1500 ? 100 : 20;
    v[1500] = 60;
    const auto start = [&](Fixture& g) {
        g.SetProfile(v);
        TypeExposure(g.form);
        g.form.Picture1_MouseDown(kLeftButton, 0, 500, 0);  // zooms in
    };
    struct Case {
        const char* name;
        int marksBefore;  // trail marks placed first
        double sample;
    };
    const Case cases[] = {
        {"mark 1 on the narrow bump, which the mode test calls a bump", 0, 1200.3},
        {"mark 2 on the row at the half level", 1, 1500.3},
        {"mark 3 on the row at the half level", 2, 1500.3},
        {"mark 4 on a flat stretch", 3, 1800.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g;
        start(g);
        for (int k = 0; k < c.marksBefore; ++k) ClickSampleIn(g.form, kTrailSamples[k]);
        const std::vector<std::string> before = MarkState(g.form);
        g.platform.messages.clear();
        g.form.HScroll1.SetValue(static_cast<int16_t>(c.sample - 40));
        g.surface.Reset();
        g.form.Picture1_MouseDown(kLeftButton, 0, static_cast<float>(c.sample - g.form.PanValue()), 0);
        EXPECT_EQ(MarkState(g.form), before);
        ASSERT_EQ(g.platform.messages.size(), 1u);
        EXPECT_EQ(g.platform.messages[0],
                  "No brightness step or star bump was found near this position. Click closer to it.");
        EXPECT_TRUE(g.surface.Filter(Op::DrawPoint).empty());  // no glyph of a new mark

        // The next mark is placed as if the refused click had never happened.
        ClickSampleIn(g.form, kTrailSamples[c.marksBefore]);
        Fixture reference;
        start(reference);
        for (int k = 0; k <= c.marksBefore; ++k) ClickSampleIn(reference.form, kTrailSamples[k]);
        EXPECT_EQ(MarkState(g.form), MarkState(reference.form));
        EXPECT_EQ(g.form.MarkCount, c.marksBefore + 1);
    }
}

TEST_F(MarkTest, RefineMarksSearchesBumpsAroundTheStoredPositionInAPannedView)
{
    std::vector<float> v(1000, 0.0f);
    const float bump[] = {10, 40, 90, 40, 10};
    for (int k = 0; k < 5; ++k) v[static_cast<size_t>(448 + k)] = bump[k];
    Load(v);
    Zoom();
    form.MarkCount = 4;
    form.MarkMode = 2;
    form.StartX = 450.2f;
    form.EndX = 450.2f;
    form.HScroll1.SetValue(300);
    f.surface.Reset();
    form.RefineMarks();
    EXPECT_FLOAT_EQ(form.StartX, 450.0f);  // FindBump(150.2) with the pan added back
    EXPECT_EQ(form.Label5.Caption(), "X:  450.00");
    EXPECT_EQ(form.StartLevel, 30);
    const auto dots = f.surface.Filter(Op::DrawPoint);
    ASSERT_FALSE(dots.empty());
    EXPECT_FLOAT_EQ(dots.back().a, 150);  // the last glyph, mark 4, in view coordinates
}

TEST_F(MarkTest, RightClickShowsTheFullViewWithEveryGlyph)
{
    Load(Trail());
    Zoom();
    PlaceTrailMarks(2);
    f.surface.Reset();
    RightClick(30);
    EXPECT_EQ(form.PlotWidth, form.LastIndex);
    EXPECT_EQ(form.PanValue(), 0);
    EXPECT_EQ(form.MarkCount, 2);
    // Glyph dots at the stored positions, which are view coordinates at pan 0.
    std::vector<float> glyphs;
    for (const auto& c : f.surface.Picture())
        if (c.op == Op::DrawPoint && c.colour == kGreen) glyphs.push_back(c.a);
    EXPECT_EQ(glyphs, (std::vector<float>{form.StartX, form.DisX}));
    Zoom();
    EXPECT_EQ(form.MarkCount, 2);
    ClickSample(kTrailSamples[2]);
    EXPECT_EQ(form.MarkCount, 3);
    EXPECT_EQ(form.Label7.Caption(), kTrailReadouts[2]);
}

TEST_F(MarkTest, WindowShiftButtonsNeedFourMarks)
{
    Load(Trail());
    Zoom();
    PlaceTrailMarks(3);
    form.WindowLen = 140;
    form.Command2_Click();
    EXPECT_EQ(form.WindowShift, 0);
    ClickSample(kTrailSamples[3]);
    form.Label6.SetCaption("");
    form.Command2_Click();
    EXPECT_EQ(form.WindowShift, 140);
    EXPECT_EQ(form.Label6.Caption(), kTrailReadouts[1]);  // the marks were located again
    form.Command1_Click();
    form.Command1_Click();
    EXPECT_EQ(form.WindowShift, -140);
}

// Clicks whose rows would reach past either end of the 4097-row table.
TEST(MarkRefusal, ClicksTooCloseToTheEndOfTheTableAreRefused)
{
    struct Case {
        const char* name;
        int marksBefore;  // marks placed first: the bump at 2000, the edges at 2500 and 2600
        double sample;
    };
    const Case cases[] = {
        {"mark 1: mode test reads row -3", 0, 2.3},
        {"mark 1: edge window reaches row -2", 0, 6.3},
        {"mark 1: rows past 4096", 0, 4089.3},
        {"mark 2: edge window reaches row 4099", 1, 4091.3},
        // the edge rows would fit, but the bump at 4088 has its right flank up to 4098
        {"mark 4: bump flank reaches row 4098", 3, 4080.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g;
        std::vector<float> v(4097, 0.0f);
        for (const int at : {2000, 4088}) {
            const float bump[] = {10, 40, 90, 40, 10};
            for (int k = 0; k < 5; ++k) v[static_cast<size_t>(at - 2 + k)] = bump[k];
        }
        for (int i = 2200; i <= 2799; ++i) v[static_cast<size_t>(i)] = i < 2500 || i >= 2600 ? 100 : 20;
        g.SetProfile(v);
        g.form.Picture1_MouseDown(kLeftButton, 0, 500, 0);  // zooms in to 96 samples
        ASSERT_EQ(g.form.HScroll1.Max(), 4000);
        const auto pan = [&](double sample) {
            g.form.HScroll1.SetValue(static_cast<int16_t>(std::clamp(sample - 40, 0.0, 4000.0)));
        };
        const auto click = [&](double sample) {
            g.form.Picture1_MouseDown(kLeftButton, 0, static_cast<float>(sample - g.form.PanValue()), 0);
        };
        for (int k = 0; k < c.marksBefore; ++k) {
            const double before[] = {2000.3, 2500.3, 2600.3};
            pan(before[k]);
            click(before[k]);
        }
        ASSERT_EQ(g.form.MarkCount, c.marksBefore);
        pan(c.sample);
        const std::vector<std::string> before = MarkState(g.form);
        g.surface.Reset();
        click(c.sample);
        EXPECT_EQ(g.form.MarkCount, c.marksBefore);
        // MarkMode, ClickIndex, every mark and level, and the readouts
        EXPECT_EQ(MarkState(g.form), before);
        // nothing drawn either: the locator's rows were tested before any level bar
        EXPECT_TRUE(g.surface.calls.empty());
        ASSERT_EQ(g.platform.messages.size(), 1u);
        EXPECT_NE(g.platform.messages[0].find("too close to the end of the profile"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumentrace::test
