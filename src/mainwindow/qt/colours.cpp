#include "mainwindow/qt/colours.h"

#include <QApplication>
#include <QPalette>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumentrace::ui {

QColor SystemColour(int index)
{
#ifdef Q_OS_WIN
    const int sys = index == kSysScrollBar ? COLOR_SCROLLBAR
                    : index == kSysDesktop ? COLOR_DESKTOP
                                           : COLOR_HIGHLIGHTTEXT;
    const COLORREF c = GetSysColor(sys);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
#else
    // Other desktops publish no scroll-bar or desktop colour.
    switch (index) {
    case kSysScrollBar:
        return QColor(200, 200, 200);
    case kSysDesktop:
        return QColor(0, 0, 0);
    default:
        return QApplication::palette().color(QPalette::HighlightedText);
    }
#endif
}

QColor ToQColor(Colour c)
{
    if (c.IsSystem()) return SystemColour(c.systemIndex);
    return QColor(c.r, c.g, c.b);
}

}  // namespace lumentrace::ui
