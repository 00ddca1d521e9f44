#pragma once
// Layout helpers: twips (1/1440 inch) to pixels at 96 dpi, and the window fonts.

#include <QFont>
#include <QLabel>
#include <QPointF>
#include <QRect>
#include <QString>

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

// A font and baseline at which every letter of a text lies inside a box: the font is
// narrowed (stretch, down to half its width), then made smaller one pixel at a time, and
// the letters are centred. The baseline is in pixels from the box's top-left corner.
struct FittedText {
    QFont font;
    QPointF baseline;
};
FittedText FitText(QFont font, const QString& text, QSize box);

// A fixed caption in a box smaller than its font's line: its letters are drawn whole, as
// FitText places them, where a plain label would cut them at the box's edges.
class FittedCaption : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumentrace::ui
