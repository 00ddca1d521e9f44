#pragma once
// Layout helpers: twips (1/1440 inch) to pixels at 96 dpi, and the window fonts.

#include <QFont>
#include <QRect>

namespace lumentrace::ui {

inline int TwipsToPixels(int twips) { return (twips * 2 + 15) / 30; }  // 15 twips per pixel, rounded

// Edges are rounded, so neighbouring controls meet as they do in twips.
inline QRect Twips(int left, int top, int width, int height)
{
    const int l = TwipsToPixels(left);
    const int t = TwipsToPixels(top);
    return {l, t, TwipsToPixels(left + width) - l, TwipsToPixels(top + height) - t};
}

enum class Face { Symbol, Sans };

// Sizes in points as the layout gives them; drawn at 96 dpi like the layout, so that
// text keeps its place in the fixed controls whatever the screen's own dpi.
QFont WindowFont(Face face, double points, bool bold = false, bool italic = false);

}  // namespace lumentrace::ui
