#include "mainwindow/form1.h"
#include "rules/numeric.h"

namespace lumentrace {

void Form1::Dynamic(double centre)
{
    ViewMin = 65535;
    ViewMax = 0;
    double lo = centre - PlotWidth / 2.0;
    if (lo < 5) lo = 5;
    double hi = centre + PlotWidth / 2.0;
    if (hi > LastIndex - 5) hi = LastIndex - 5;
    if (PlotWidth == LastIndex) {
        lo = 5;
        hi = LastIndex - 5;
    }
    // The five rows at each end never count towards the scale.
    for (double counter = lo; counter <= hi; counter += 1) {
        const float v = Raw(static_cast<long>(RoundEven(counter)));
        if (v < ViewMin) ViewMin = v;
        if (v > ViewMax) ViewMax = v;
    }
    surface_.SetScale(0, ViewMax, static_cast<float>(PlotWidth - 1), ViewMin);
}

void Form1::Profile()
{
    const int p = PanValue();
    const auto yBar = static_cast<float>(ViewMin + (static_cast<double>(ViewMax) - ViewMin) * 0.02);
    surface_.Clear();
    if (MarkCount == 4) {
        surface_.SetPenWidth(5);
        surface_.DrawLine(static_cast<float>(WindowStart - p), yBar,
                          static_cast<float>(WindowEnd - p), yBar, kMagenta);
    }
    bool first = true;
    int prev = 0;
    const int last = p + PlotWidth;
    for (int i = 0; i <= LastIndex; ++i) {
        if (i < p || i > last) continue;
        const float y = Work(i);
        if (!first) {
            surface_.SetPenWidth(1);
            surface_.DrawLine(static_cast<float>(prev - p), Work(prev), static_cast<float>(i - p), y,
                              kLightGrey);
        }
        surface_.SetPenWidth(2);
        surface_.DrawPoint(static_cast<float>(i - p), y, kWhite);
        first = false;
        prev = i;
    }
    surface_.SetPenWidth(1);
    if (RefLine[4].empty()) return;
    for (int k = 1; k <= 4; ++k) {
        const double r = NumberValue(Mid(RefLine[static_cast<size_t>(k)], 2, 7));
        const int pan = PanValue();
        if (pan <= r && r <= pan + PlotWidth) {
            surface_.SetPenWidth(5);
            surface_.DrawPoint(static_cast<float>(r - pan), yBar, kRed);
        }
    }
    surface_.SetPenWidth(1);
}

void Form1::DrawMark(float position, float level)
{
    const auto x = static_cast<float>(static_cast<double>(position) - PanValue());
    const float radius = surface_.UserWidth() / 50;
    surface_.SetPenWidth(5);
    surface_.DrawPoint(x, level, kGreen);
    surface_.SetPenWidth(1);
    surface_.DrawCircle(x, level, radius, kLightGrey);
}

}  // namespace lumentrace
