#pragma once
// Layout helpers: twips (1/1440 inch) to pixels at 96 dpi, and the window fonts.

#include <QFont>
#include <QLabel>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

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
// text keeps its place in the fixed controls whatever the screen's own dpi. The font has
// one family, LabelFamily's choice, so that every letter of a text comes from one face.
QFont WindowFont(Face face, double points, bool bold = false, bool italic = false);

// The family a text in the named font is drawn in: the named one where this machine has
// it with the Latin letters and digits, else the first substitute it has (else the named
// one, left to Qt's own substitution).
QString LabelFamily(const QString& named, const QStringList& substitutes);

// A label's text that is wider than its room: narrowed (down to half its width, then cut
// with "…"), or cut with "…" at once, as a file name is.
enum class Overflow { Narrow, Elide };

// Where a label's text is drawn. Coordinates in pixels from the label's top-left corner.
struct PlacedText {
    QFont font;        // the label's font, narrowed where the text needs it
    QString shown;     // the text, or its start with "…"
    QPointF baseline;  // start of the baseline
    QRectF ink;        // the letters' extent by the font's metrics
};

// Places a text in room as a label with that alignment does, indented by indent pixels
// from a left or right edge, with every letter whole inside room's width. Where room is
// lower than the font's line, the letters start at room's top so that the line's unused
// leading above them is the room the descenders need; what still reaches below room's
// bottom is drawn there.
PlacedText PlaceText(const QFont& font, const QString& text, QRect room, Qt::Alignment align,
                     Overflow overflow, int indent = 0);

// A label of the window: keeps the layout's box and alignment and draws its text as
// PlaceText places it, so that no letter is cut at a side and descenders show. A
// transparent label reaches below its box where its font's descenders need it, as a
// windowless label would draw them; the box stays the layout's for everything else.
class WindowLabel : public QLabel {
    Q_OBJECT
public:
    explicit WindowLabel(QWidget* parent, Overflow overflow = Overflow::Narrow);

    // The layout's box in the parent, pixels.
    void SetBox(QRect box);
    QRect Box() const { return box_; }
    // The text as the label draws it now.
    PlacedText Placed() const;
    // The tooltip shown: the whole text where the label shows it cut, else toolTip().
    QString ShownToolTip() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect Room() const;
    void FollowFont();

    // What the text was placed for: a label repaints far more often than these change,
    // and placing measures the text (once more for each letter a cut name loses).
    struct PlacedFor {
        QString text;
        QFont font;
        QRect room;
        Qt::Alignment align;
        int indent;
        bool operator==(const PlacedFor& other) const
        {
            return text == other.text && font == other.font && room == other.room &&
                   align == other.align && indent == other.indent;
        }
    };

    Overflow overflow_;
    QRect box_;
    mutable std::optional<PlacedFor> placedFor_;
    mutable PlacedText placed_;
};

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

private:
    // The font, text and room size the caption was last fitted for, and the fit: fitting
    // outlines the text for each step of narrowing and shrinking.
    std::optional<std::tuple<QFont, QString, QSize>> fittedFor_;
    FittedText fitted_;
};

}  // namespace lumentrace::ui
