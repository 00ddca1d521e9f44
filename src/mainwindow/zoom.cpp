#include "mainwindow/form1.h"
#include "rules/numeric.h"

namespace lumentrace {

namespace {

constexpr int kNarrowestZoom = 32;       // samples: the zoom bar's narrow end
constexpr int kWidestRememberedZoom = 128;  // samples: wider zoom widths restart at the default
constexpr int kDefaultZoom = 96;         // samples
constexpr int kLeastHidden = 8;          // samples a zoomed view must leave out of sight

}  // namespace

// The one full redraw; it runs at every step of a thumb drag, so it allocates nothing.
void Form1::HScroll1_Change()
{
    if (NoProfile()) return;
    const double centre = PanValue() + HScroll2.Value() / 2.0;
    Dynamic(centre);
    Profile();
    if (MarkCount > 0) DrawMark(StartX, StartLevel);
    if (MarkCount > 1) DrawMark(DisX, DisLevel);
    if (MarkCount > 2) DrawMark(ReX, ReLevel);
    if (MarkCount > 3) DrawMark(EndX, EndLevel);
    ViewCenter = ToInt16(PanValue() + PlotWidth / 2.0);
}

void Form1::HScroll1_Scroll() { HScroll1_Change(); }

void Form1::WriteWidthReadout()
{
    Label18.SetCaption("Width: " + FormatDouble(PlotWidth + 1.0, "00  "));
}

void Form1::Widescreen()
{
    if (ZoomWidth > kWidestRememberedZoom) ZoomWidth = kDefaultZoom;
    HScroll1.SetVisible(false);
    HScroll2.SetVisible(false);
    PlotWidth = LastIndex;
    WriteWidthReadout();
    // A pan value above 0 falls to 0 here and redraws the full view through the bar.
    HScroll1.SetMax(ToInt16(LastIndex - PlotWidth));
    HScroll1.SetSmallChange(1);
    HScroll1.SetLargeChange(ZoomWidth);
    // The bar runs reversed, widest view on the left. A zoom width beyond a short profile
    // is taken to the nearer end of the range; the zoom-in click copes with that.
    HScroll2.SetMax(kNarrowestZoom);
    HScroll2.SetMin(PlotWidth);
    HScroll2.SetSmallChange(8);
    HScroll2.SetLargeChange(8);
    HScroll2.SetValue(ZoomWidth);
    Picture1Surface().SetPointer(PlotPointer::Arrow);
}

void Form1::ZoomIn(float x)
{
    if (NoProfile()) return;
    HScroll1.SetVisible(true);
    HScroll2.SetVisible(true);
    // Vertical bounds of the last scale; the redraw below replaces them.
    Picture1Surface().SetScale(0, ViewMax, static_cast<float>(PlotWidth - 1), ViewMin);
    HScroll1.SetMax(ToInt16(LastIndex - PlotWidth));
    double t = x - PlotWidth / 2.0;  // first visible sample
    if (t > HScroll1.Max()) t = HScroll1.Max();
    if (!(t >= 0)) t = 0;
    HScroll1.SetValue(ToInt16(t));
    HScroll1_Scroll();
    ViewCenter = ToInt16(x);
}

void Form1::HScroll2_Change()
{
    if (PlotWidth == LastIndex) return;
    HScroll2.SetSmallChange(ToInt16(Floor(PlotWidth / 32.0) * 2));
    PlotWidth = HScroll2.Value();
    const int hidden = LastIndex - PlotWidth;  // samples out of sight
    HScroll1.SetMax(ToInt16(hidden));
    double t = Floor(ViewCenter - PlotWidth / 2.0);  // first visible sample
    if (t < 0) t = 0;
    else if (t > hidden) t = hidden;
    HScroll1.SetValue(ToInt16(t));
    HScroll1_Change();
    WriteWidthReadout();
    if (LastIndex - PlotWidth < kLeastHidden) Widescreen();
}

void Form1::HScroll2_Scroll()
{
    if (HScroll2.Value() < kDefaultZoom) HScroll2.SetSmallChange(4);
    if (HScroll2.Value() > kDefaultZoom) HScroll2.SetSmallChange(8);
    HScroll2_Change();
}

void Form1::ZoomInClick(float x)
{
    int width = HScroll2.Value() <= kWidestRememberedZoom ? HScroll2.Value() : kDefaultZoom;
    if (width >= LastIndex) {
        // The bar held the whole profile (it was shorter than the remembered width): zoom
        // to the widest view that still hides the least the zoom bar keeps out of sight.
        width = LastIndex - kLeastHidden;
        if (width < kNarrowestZoom) {
            Services().ShowMessage("This profile has too few samples to zoom in.");
            return;
        }
    }
    ZoomWidth = ToInt16(width);
    PlotWidth = ZoomWidth;
    // Changes the bar only when it held another width; its handler then runs nested and
    // redraws at the old centre before ZoomIn moves the window.
    HScroll2.SetValue(ZoomWidth);
    ZoomIn(x);
    Picture1Surface().SetPointer(PlotPointer::VerticalResize);
}

void Form1::ReturnToFullView(float x)
{
    HScroll1.SetVisible(false);
    HScroll2.SetVisible(false);
    PlotWidth = LastIndex;
    Dynamic(x);
    Picture1Surface().SetScale(0, ViewMax, static_cast<float>(PlotWidth - 1), ViewMin);
    HScroll1.SetMax(ToInt16(LastIndex - PlotWidth));
    HScroll1_Scroll();
    Picture1Surface().SetPointer(PlotPointer::Arrow);
}

}  // namespace lumentrace
