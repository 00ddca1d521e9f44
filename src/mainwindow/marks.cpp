#include "mainwindow/form1.h"
#include "rules/numeric.h"

namespace lumentrace {

namespace {

const char* const kTooCloseToEnd =
    "This position is too close to the end of the profile to place a mark there.";
const char* const kNothingFound =
    "No brightness step or star bump was found near this position. Click closer to it.";

std::string MarkReadout(float position) { return "X:  " + FormatSingle(position, "0.00"); }

}  // namespace

void Form1::Picture1_MouseDown(int button, int /*shift*/, float x, float /*y*/)
{
    if (NoProfile()) return;
    if (button == kRightButton) {
        ReturnToFullView(x);
        return;
    }
    if (PlotWidth == LastIndex) {
        ZoomInClick(x);
        return;
    }

    const int pan = PanValue();
    const int next = MarkCount + 1;
    // Mark 1 decides the mode from the rows 5 either side of the clicked row.
    double clickIndex = ClickIndex;
    int16_t mode = MarkMode;
    if (next == 1) {
        clickIndex = Floor(static_cast<double>(x) + 0.5 + pan);
        if (!AreTableRows(clickIndex - 5, clickIndex + 5)) {
            Services().ShowMessage(kTooCloseToEnd);
            return;
        }
        const auto row = static_cast<long>(clickIndex);
        mode = Work(row) > Work(row - 5) && Work(row) > Work(row + 5) ? 2 : 1;
    }
    const bool places = next >= 1 && next <= 4;
    const bool bump = (next == 1 || next == 4) && mode == 2;

    const int16_t before = MarkCount;
    // Saturates at the 16-bit limit: endless clicks beyond the fourth cannot wrap around.
    MarkCount = ToInt16(next);
    if (places) {
        // FindEdge reads the new MarkCount to decide which levels it keeps. A locator whose
        // rows would leave the table reads and draws nothing, so the click changes nothing.
        const Located found = bump ? FindBump(x) : FindEdge(x);
        if (!found.position) {
            // A mark stored at row 0 would give a plainly wrong event time: place none.
            MarkCount = before;
            Services().ShowMessage(found.outsideTable ? kTooCloseToEnd : kNothingFound);
            return;
        }
        const auto position = static_cast<float>(*found.position);
        switch (MarkCount) {
        case 1:
            ClickIndex = clickIndex;
            MarkMode = mode;
            StartX = position;
            if (MarkMode == 2) {
                Label1.SetCaption("Star Bump");
                Label4.SetCaption("Star Bump");
            }
            Label5.SetCaption(MarkReadout(StartX));
            StartLevel = HalfLevel;
            break;
        case 2:
            DisX = position;
            Label6.SetCaption(MarkReadout(DisX));
            DisLevel = HalfLevel;
            break;
        case 3:
            ReX = position;
            Label7.SetCaption(MarkReadout(ReX));
            ReLevel = HalfLevel;
            break;
        default:
            EndX = position;
            Label8.SetCaption(MarkReadout(EndX));
            EndLevel = HalfLevel;
            break;
        }
    }
    ComputeTimes();
    if (MarkCount == 4) {
        ScrollSnapshot = PanValue();
        const auto y = static_cast<float>(ViewMin + 0.02 * (static_cast<double>(ViewMax) - ViewMin));
        surface_.SetPenWidth(5);
        surface_.DrawLine(static_cast<float>(WindowStart - ScrollSnapshot), y,
                          static_cast<float>(WindowEnd - ScrollSnapshot), y, kMagenta);
    }
}

void Form1::RefineMarks()
{
    const int pan = PanValue();
    // A mark whose locator now finds nothing where it stands, or whose rows would reach
    // past the table, keeps its position and level.
    const auto refine = [&](float& position, float& level, Label& readout, bool bump) {
        const std::optional<double> found =
            bump ? FindBump(static_cast<float>(static_cast<double>(position) - pan)).position
                 : RefineEdgeIfFound(position);
        if (found) {
            position = static_cast<float>(*found);
            level = HalfLevel;
        }
        readout.SetCaption(MarkReadout(position));
        DrawMark(position, level);
    };
    refine(StartX, StartLevel, Label5, MarkMode == 2);
    refine(DisX, DisLevel, Label6, false);
    refine(ReX, ReLevel, Label7, false);
    refine(EndX, EndLevel, Label8, MarkMode == 2);
    ComputeTimes();
}

void Form1::Back_Click()
{
    if (NoProfile()) return;
    Command1.SetVisible(false);
    Command2.SetVisible(false);
    for (Label* label : {&Label10, &Label11, &Label13, &Label14, &Label15}) label->SetCaption("");
    EventTimes = TimesStatus::NotComputed; // the readouts are gone, and the marks change
    if (MarkCount != 0) {
        Label* const readouts[] = {&Label5, &Label6, &Label7, &Label8};
        if (MarkCount >= 1 && MarkCount <= 4) readouts[MarkCount - 1]->SetCaption("");
        MarkCount = static_cast<int16_t>(MarkCount - 1);
        HScroll1_Scroll();
        return;
    }
    surface_.Clear();
    HScroll1.SetVisible(false);
    for (TextBox* box : {&Text1, &Text2, &Text3, &Text4}) box->SetText("");
    for (Label* label : {&Label17, &Label18, &Label9}) label->SetCaption("");
    Picture5.SetBackground(kIndicatorColour);
    Picture6.SetBackground(kIndicatorColour);
}

void Form1::Command1_Click()
{
    if (MarkCount < 4) return;
    // Saturates at the 16-bit limit rather than wrapping round to the far end.
    WindowShift = ToInt16(WindowShift - WindowLen);
    RefineMarks();
    HScroll1_Change();
}

void Form1::Command2_Click()
{
    if (MarkCount < 4) return;
    WindowShift = ToInt16(WindowShift + WindowLen);
    RefineMarks();
    HScroll1_Change();
}

}  // namespace lumentrace
