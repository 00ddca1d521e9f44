#include <gtest/gtest.h>

#include "support/fixture.h"

namespace lumentrace::test {
namespace {

TEST(StartUp, HidesBarsSetsArrowIconAndZoomWidth)
{
    Fixture f;
    EXPECT_FALSE(f.form.HScroll1.Visible());
    EXPECT_FALSE(f.form.HScroll2.Visible());
    EXPECT_EQ(f.surface.pointer, PlotPointer::Arrow);
    EXPECT_EQ(f.platform.iconPath, "Lumentrace.ico");
    EXPECT_EQ(f.form.ZoomWidth, 96);
    EXPECT_TRUE(f.form.NoProfile());
    EXPECT_EQ(f.form.MarkCount, 0);
    EXPECT_FALSE(f.form.Command1.Visible());
    EXPECT_FALSE(f.form.Command2.Visible());
    EXPECT_FALSE(f.form.Command3.Enabled());
    EXPECT_FALSE(f.form.Label19.Visible());
    EXPECT_EQ(f.form.Text1.MaxLength(), 11);
    EXPECT_EQ(f.form.Text3.MaxLength(), 5);
}

TEST(StartUp, MissingIconIsNotAnError)
{
    RecordingSurface surface;
    FakePlatform platform;
    platform.iconLoads = false;
    Form1 form(surface, platform);
    form.Form1_Load();
    EXPECT_EQ(form.ZoomWidth, 96);
    EXPECT_TRUE(platform.messages.empty());
}

TEST(TextBoxModel, ProgramSetTextIsCutAtTheLimit)
{
    Fixture f;
    f.form.Text1.SetText("12:34:56.789");
    EXPECT_EQ(f.form.Text1.Text(), "12:34:56.78");
    f.form.Text3.SetText("\xB1" "0.005");
    EXPECT_EQ(f.form.Text3.Text(), "\xB1" "0.00");
    f.form.EventDate.SetText(std::string(40, 'x'));
    EXPECT_EQ(f.form.EventDate.Text().size(), 40u);
}

struct ClearMarksTest : ::testing::Test {
    Fixture f;
    void SetUp() override
    {
        f.SetProfile(RampProfile(29));
        for (int i = 0; i < 40; ++i) f.form.Samples[static_cast<size_t>(i)].Work = 500;
        f.form.MarkCount = 3;
        f.form.FilterOn = 1;
        f.form.StartX = 11.5f;
        f.form.DisX = 12.5f;
        f.form.ReX = 13.5f;
        for (Label* l : {&f.form.Label5, &f.form.Label6, &f.form.Label7, &f.form.Label8,
                         &f.form.Label10, &f.form.Label11, &f.form.Label13, &f.form.Label14,
                         &f.form.Label15, &f.form.Label9})
            l->SetCaption("x");
    }
};

TEST_F(ClearMarksTest, ForgetsMarksRestoresWorkAndEmptiesReadouts)
{
    f.form.ClearMarks();
    EXPECT_EQ(f.form.MarkCount, 0);
    EXPECT_EQ(f.form.FilterOn, 0);
    for (int i = 0; i <= 29; ++i) EXPECT_EQ(f.form.Samples[static_cast<size_t>(i)].Work, i);
    // Rows past LastIndex are not restored.
    EXPECT_EQ(f.form.Samples[35].Work, 500);
    for (const Label* l : {&f.form.Label5, &f.form.Label6, &f.form.Label7, &f.form.Label8,
                           &f.form.Label10, &f.form.Label11, &f.form.Label13, &f.form.Label14,
                           &f.form.Label15})
        EXPECT_EQ(l->Caption(), "");
    EXPECT_EQ(f.form.Label9.Caption(), "x");
    EXPECT_EQ(f.form.StartX, 11.5f);
    EXPECT_EQ(f.form.ReX, 13.5f);
    EXPECT_EQ(f.surface.clears, 1);
    EXPECT_TRUE(f.surface.Filter(SurfaceCall::Op::DrawCircle).empty());  // no glyphs
}

TEST_F(ClearMarksTest, DoesNothingWithoutAProfile)
{
    f.form.Label17.SetCaption("");
    f.form.ClearMarks();
    EXPECT_EQ(f.form.MarkCount, 3);
    EXPECT_EQ(f.form.Samples[3].Work, 500);
    EXPECT_EQ(f.form.Label5.Caption(), "x");
    EXPECT_EQ(f.surface.clears, 0);
}

TEST(StateTable, RowsOutsideTheTableAreRefused)
{
    Fixture f;
    EXPECT_NO_THROW(f.form.Work(4096));
    EXPECT_THROW(f.form.Work(4097), std::out_of_range);
    EXPECT_THROW(f.form.Raw(-1), std::out_of_range);
}

}  // namespace
}  // namespace lumentrace::test
