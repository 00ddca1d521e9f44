#include "mainwindow/form1.h"

namespace lumentrace {

Form1::Form1(PlotSurface& surface, Platform& platform) : surface_(surface), platform_(platform)
{
    HScroll1.onChange = [this] { HScroll1_Change(); };
    HScroll1.onScroll = [this] { HScroll1_Scroll(); };
    HScroll2.onChange = [this] { HScroll2_Change(); };
    HScroll2.onScroll = [this] { HScroll2_Scroll(); };
    Load.onClick = [this] { Load_Click(); };
    Smooth.onClick = [this] { Smooth_Click(); };
    Back.onClick = [this] { Back_Click(); };
    Export.onClick = [this] { Export_Click(); };
    Command1.onClick = [this] { Command1_Click(); };
    Command2.onClick = [this] { Command2_Click(); };
}

void Form1::Form1_Load()
{
    Form1Window.SetVisible(true);
    HScroll1.SetVisible(false);
    HScroll2.SetVisible(false);
    surface_.SetPointer(PlotPointer::Arrow);
    // The icon is optional: without the file the window keeps the built-in icon.
    platform_.LoadWindowIcon("Lumentrace.ico");
    ZoomWidth = 96;
}

void Form1::ClearMarks()
{
    if (NoProfile()) return;
    FilterOn = 0;
    MarkCount = 0;
    EventTimes = TimesStatus::NotComputed;
    for (int i = 0; i <= LastIndex; ++i) Work(i) = Raw(i);
    Profile();
    for (Label* label : {&Label5, &Label6, &Label7, &Label8, &Label10, &Label11, &Label13,
                         &Label14, &Label15})
        label->SetCaption("");
}

}  // namespace lumentrace
