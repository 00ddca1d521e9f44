#include "mainwindow/form1.h"
#include "rules/numeric.h"

namespace lumentrace {

namespace {

// Adds delta (intensity units) to one working row, in double precision, when the row exists.
void Nudge(AnalysisState& state, int row, double delta)
{
    if (!IsTableRow(row)) return;
    float& v = state.Work(row);
    v = static_cast<float>(static_cast<double>(v) + delta);
}

}  // namespace

void Form1::Picture1_MouseMove(int, int, float x, float)
{
    Picture1Surface().TakeFocus();
    if (NoProfile()) return;
    // Nearest sample, halves going up. While a button is held the pointer can leave the
    // plot, so the row is held to the loaded profile's first or last sample.
    double row = Floor(static_cast<double>(x) + PanValue() + 0.5);
    if (!(row >= 0)) row = 0;
    if (row > LastIndex) row = LastIndex;
    CursorIndex = ToInt16(row);
    CursorValue = Work(CursorIndex);
    Label9.SetCaption(FormatDouble(CursorIndex, "X 0: ") + FormatSingle(CursorValue, "00  "));
    WriteWidthReadout();
}

void Form1::Picture1_KeyDown(int keyCode, int shift)
{
    if (NoProfile() || PlotWidth == LastIndex) return;
    const bool ctrl = (shift & kCtrlBit) != 0;
    Picture1Surface().TakeFocus();
    const double step = (static_cast<double>(ViewMax) - ViewMin) * 0.02;  // 2 % of the view's range
    const int c = CursorIndex;
    // Rows beside the first and last row of the table do not exist and are left out.
    if (ctrl && keyCode == kKeyUp) {
        Nudge(*this, c - 1, step);
        Nudge(*this, c, 3 * step);
        Nudge(*this, c + 1, step);
    }
    if (ctrl && keyCode == kKeyDown) {
        Nudge(*this, c - 1, -step);
        if (IsTableRow(c)) Work(c) = static_cast<float>((static_cast<double>(Work(c)) - step) - 3);
        Nudge(*this, c + 1, -step);
    }
    if (MarkCount == 4) RefineMarks();
    HScroll1_Scroll();
}

}  // namespace lumentrace
