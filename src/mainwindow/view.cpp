#include "mainwindow/view.h"

namespace lumentrace {

MainView::MainView()
{
    // Initial properties of the bars as the window is laid out; the first load replaces
    // them before either bar is shown.
    HScroll1.SetVisible(false);
    HScroll2.SetVisible(false);
    HScroll2.SetLargeChange(4);
    HScroll2.SetValue(32767);
}

}  // namespace lumentrace
