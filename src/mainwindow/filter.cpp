#include "mainwindow/form1.h"
#include "rules/numeric.h"

namespace lumentrace {

void Form1::Smooth_Click()
{
    if (NoProfile()) return;
    FilterOn = ToInt16(FilterOn + 1);
    // LastIndex stays within 0..4096 after any load, so these rows are inside the table.
    const int last = LastIndex;
    if (FilterOn == 1) {
        for (int i = 0; i <= last; ++i) Scratch(i) = Work(i);
        // Five-point kernel in double precision, summed left to right; the outer two rows
        // at each end have no full neighbourhood and keep their values.
        for (int i = 2; i <= last - 2; ++i) {
            double sum = static_cast<double>(Scratch(i - 2)) * 0.07;
            sum += static_cast<double>(Scratch(i - 1)) * 0.24;
            sum += static_cast<double>(Scratch(i)) * 0.38;
            sum += static_cast<double>(Scratch(i + 1)) * 0.24;
            sum += static_cast<double>(Scratch(i + 2)) * 0.07;
            Work(i) = static_cast<float>(sum);
        }
    } else {
        FilterOn = 0;
        for (int i = 0; i <= last; ++i) Work(i) = Raw(i);
    }
    if (MarkCount == 4) RefineMarks();
    HScroll1_Change();
    Smooth.SetBackground(FilterOn == 1 ? kFilterOnColour : kScrollBarColour);
}

}  // namespace lumentrace
