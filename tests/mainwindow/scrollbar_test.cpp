#include "mainwindow/scrollbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumentrace {
namespace {

struct Bar {
    ScrollBar bar;
    std::vector<std::string> log;
    Bar()
    {
        bar.onChange = [this] { log.push_back("change " + std::to_string(bar.Value())); };
        bar.onScroll = [this] { log.push_back("scroll " + std::to_string(bar.Value())); };
    }
};

TEST(ScrollBarModel, ChangeRunsOnlyWhenTheValueChanges)
{
    Bar b;
    b.bar.SetMax(100);
    b.bar.SetValue(40);
    b.bar.SetValue(40);
    EXPECT_EQ(b.log, (std::vector<std::string>{"change 40"}));
}

TEST(ScrollBarModel, NarrowingTheRangeMovesTheValueAndCountsAsAChange)
{
    Bar b;
    b.bar.SetMax(100);
    b.bar.SetValue(80);
    b.log.clear();
    b.bar.SetMax(50);
    b.bar.SetMin(40);  // range 40..50, reversed: 50 stays
    b.bar.SetMin(60);
    b.bar.SetMax(70);  // range 60..70: 50 moves to the nearer end
    EXPECT_EQ(b.log, (std::vector<std::string>{"change 50", "change 60"}));
}

TEST(ScrollBarModel, ChangeHandlerRunsNestedInsideTheAssignment)
{
    ScrollBar pan;
    ScrollBar zoom;
    std::vector<std::string> log;
    pan.SetMax(10);
    zoom.SetMax(100);
    zoom.onChange = [&] {
        log.push_back("zoom in");
        pan.SetValue(static_cast<int16_t>(zoom.Value() / 10));
        log.push_back("zoom out");
    };
    pan.onChange = [&] { log.push_back("pan " + std::to_string(pan.Value())); };
    zoom.SetValue(70);
    log.push_back("after");
    EXPECT_EQ(log, (std::vector<std::string>{"zoom in", "pan 7", "zoom out", "after"}));
}

TEST(ScrollBarModel, ReversedBarRightArrowMovesTowardItsMaximum)
{
    Bar b;  // the zoom bar: minimum 1000 (widest) > maximum 32 (narrowest)
    b.bar.SetMax(32);
    b.bar.SetMin(1000);
    b.bar.SetSmallChange(8);
    b.bar.SetValue(96);
    b.log.clear();
    b.bar.ArrowTowardMax();
    EXPECT_EQ(b.bar.Value(), 88);
    b.bar.ArrowTowardMin();
    b.bar.ArrowTowardMin();
    EXPECT_EQ(b.bar.Value(), 104);
    b.bar.SetValue(36);
    b.bar.ArrowTowardMax();  // stops at the end of the range
    EXPECT_EQ(b.bar.Value(), 32);
    EXPECT_EQ(b.log, (std::vector<std::string>{"change 88", "change 96", "change 104",
                                               "change 36", "change 32"}));
}

TEST(ScrollBarModel, DragRaisesScrollThenReleaseOneChange)
{
    Bar b;
    b.bar.SetMax(100);
    b.bar.DragTo(10);
    b.bar.DragTo(20);
    b.bar.DragTo(500);  // clamped to the end
    b.bar.ReleaseThumb();
    EXPECT_EQ(b.log, (std::vector<std::string>{"scroll 10", "scroll 20", "scroll 100",
                                               "change 100"}));
}

TEST(ScrollBarModel, PageMovesByTheLargeChange)
{
    Bar b;
    b.bar.SetMax(100);
    b.bar.SetLargeChange(30);
    b.bar.PageTowardMax();
    b.bar.PageTowardMax();
    b.bar.PageTowardMin();
    EXPECT_EQ(b.bar.Value(), 30);
}

}  // namespace
}  // namespace lumentrace
