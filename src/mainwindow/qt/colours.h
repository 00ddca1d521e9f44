#pragma once
// Colours of the models as Qt colours, with the desktop's system colours resolved.

#include <QColor>

#include "mainwindow/colour.h"

namespace lumentrace::ui {

inline constexpr int kSysScrollBar = 0;
inline constexpr int kSysDesktop = 1;
inline constexpr int kSysHighlightText = 14;

// The desktop's own colour where the platform has one, else a fixed stand-in.
QColor SystemColour(int index);
QColor ToQColor(Colour c);

}  // namespace lumentrace::ui
