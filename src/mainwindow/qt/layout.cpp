#include "mainwindow/qt/layout.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace lumentrace::ui {

QFont WindowFont(Face face, double points, bool bold, bool italic)
{
    QFont font;
    // OpenSymbol has digits and signs but no letters: a label named in it is drawn whole
    // in a Latin face, not in its digits beside another face's letters.
    if (face == Face::Symbol)
        font.setFamilies({LabelFamily("OpenSymbol", {"DejaVu Sans", "Liberation Sans", "Arial"})});
    else
        font.setFamilies({LabelFamily("MS Sans Serif", {"Microsoft Sans Serif", "DejaVu Sans",
                                                        "Liberation Sans", "Arial"})});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QString LabelFamily(const QString& named, const QStringList& substitutes)
{
    static const QString latin =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    auto hasLatin = [](const QString& family) {
        if (!QFontDatabase::hasFamily(family)) return false;
        QFont probe(family);
        probe.setPixelSize(16);
        // A family the machine lacks may be answered with another face.
        if (QFontInfo(probe).family().compare(family, Qt::CaseInsensitive) != 0) return false;
        const QRawFont face = QRawFont::fromFont(probe);
        return face.isValid() && std::all_of(latin.begin(), latin.end(), [&face](QChar c) {
                   return face.supportsCharacter(c);
               });
    };
    if (hasLatin(named)) return named;
    for (const QString& substitute : substitutes)
        if (hasLatin(substitute)) return substitute;
    return named;
}

namespace {

// The letters' outline with every fallback font the text needs, baseline at 0, in pixels.
QRectF Ink(const QFont& font, const QString& text)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path.boundingRect();
}

// Antialiasing spreads a letter's edge up to half a pixel past its outline.
constexpr double kInkBleed = 0.5;

bool Fits(const QRectF& ink, QSize box)
{
    return ink.width() + 2 * kInkBleed <= box.width() && ink.height() + 2 * kInkBleed <= box.height();
}

}  // namespace

FittedText FitText(QFont font, const QString& text, QSize box)
{
    QRectF ink = Ink(font, text);
    const double room = box.width() - 2 * kInkBleed;
    if (ink.width() > room && ink.width() > 0) {
        font.setStretch(std::max(50, static_cast<int>(std::floor(100 * room / ink.width()))));
        ink = Ink(font, text);
        // Stretch is matched to whole percents and hinting may widen a glyph: narrow in steps.
        while (ink.width() > room && font.stretch() > 50) {
            font.setStretch(font.stretch() - 1);
            ink = Ink(font, text);
        }
    }
    while (!Fits(ink, box) && font.pixelSize() > 6) {
        font.setPixelSize(font.pixelSize() - 1);
        ink = Ink(font, text);
    }
    // Whole pixels for the baseline, so that the letters keep their hinted shapes.
    const double x = std::round((box.width() - ink.width()) / 2 - ink.left());
    const double y = std::round((box.height() - ink.height()) / 2 - ink.top());
    return {font, QPointF(x, y)};
}

namespace {

// Every unaccented Latin letter and digit: their common top is where a line's letters
// start, whichever of them a text has.
const QString kLetters =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
const QString kEllipsis = QStringLiteral("\u2026");

// The letters' extent by the font's metrics, pixels from the start of the baseline.
QRectF InkOf(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).tightBoundingRect(text);
}

}  // namespace

PlacedText PlaceText(const QFont& font, const QString& text, QRect room, Qt::Alignment align,
                     Overflow overflow, int indent)
{
    PlacedText placed{font, text, {}, {}};
    if (placed.font.stretch() == QFont::AnyStretch) placed.font.setStretch(QFont::Unstretched);
    const bool centred = (align & Qt::AlignHCenter) != 0;
    const double width = room.width() - (centred ? 0 : indent);
    auto inkWidth = [&placed] { return InkOf(placed.font, placed.shown).width(); };

    if (overflow == Overflow::Narrow && inkWidth() > width) {
        const int start = static_cast<int>(std::floor(placed.font.stretch() * width / inkWidth()));
        placed.font.setStretch(std::max(50, std::min(start, placed.font.stretch())));
        // Stretch is matched to whole percents and hinting may widen a glyph: narrow in steps.
        while (inkWidth() > width && placed.font.stretch() > 50)
            placed.font.setStretch(placed.font.stretch() - 1);
    }
    // What is still too wide loses letters from its end, never a part of a letter.
    for (QString kept = text; inkWidth() > width && !kept.isEmpty();) {
        kept.chop(1);
        while (kept.endsWith(' ')) kept.chop(1);
        placed.shown = kept + kEllipsis;
    }

    const QRectF ink = InkOf(placed.font, placed.shown);
    const double advance = QFontMetricsF(placed.font).horizontalAdvance(placed.shown);
    const double left = room.left();
    const double right = room.left() + room.width();
    double x = left + indent;
    if (align & Qt::AlignRight)
        x = right - indent - advance;
    else if (centred)
        x = left + (room.width() - ink.width()) / 2 - ink.left();
    // Whole pixels, so that the letters keep their hinted shapes; a letter that overhangs
    // its advance (italics, a leading "T") is moved inside.
    x = std::round(x);
    x = std::min(x, std::floor(right - ink.right()));
    x = std::max(x, std::ceil(left - ink.left()));

    const QFontMetrics metrics(placed.font);
    double y = room.top() + metrics.ascent();
    if (room.height() < metrics.ascent() + metrics.descent()) {
        const double top = std::min(InkOf(placed.font, kLetters).top(), ink.top());
        y = room.top() + std::ceil(-top);
    }
    placed.baseline = QPointF(x, y);
    placed.ink = ink.translated(placed.baseline);
    return placed;
}

WindowLabel::WindowLabel(QWidget* parent, Overflow overflow) : QLabel(parent), overflow_(overflow)
{
    setTextFormat(Qt::PlainText);
}

void WindowLabel::SetBox(QRect box)
{
    box_ = box;
    FollowFont();
}

void WindowLabel::FollowFont()
{
    if (!box_.isValid()) return;
    QRect place = box_;
    // Only a label without background or border may draw past its box.
    if (!autoFillBackground() && frameWidth() == 0) {
        const QMargins margins = contentsMargins();
        const QRect room = QRect(QPoint(0, 0), box_.size()).marginsRemoved(margins);
        const PlacedText line = PlaceText(font(), kLetters.left(1), room, alignment(), overflow_);
        const int bottom =
            static_cast<int>(std::ceil(line.baseline.y() + QFontMetricsF(font()).descent()));
        place.setHeight(std::max(box_.height(), bottom + margins.bottom()));
    }
    setGeometry(place);
}

QRect WindowLabel::Room() const
{
    QRect room = contentsRect();
    if (box_.isValid()) room.setBottom(room.bottom() - (height() - box_.height()));
    return room;
}

PlacedText WindowLabel::Placed() const
{
    // As a plain label indents a text beside a border: half an "x".
    const int indent = this->indent() >= 0 ? this->indent()
                       : frameWidth() > 0  ? fontMetrics().horizontalAdvance('x') / 2
                                           : 0;
    PlacedFor wanted{text(), font(), Room(), alignment(), indent};
    if (placedFor_ != wanted) {
        placed_ = PlaceText(wanted.font, wanted.text, wanted.room, wanted.align, overflow_,
                            wanted.indent);
        placedFor_ = std::move(wanted);
    }
    return placed_;
}

QString WindowLabel::ShownToolTip() const
{
    if (text().isEmpty() || Placed().shown == text()) return toolTip();
    return text().trimmed();
}

bool WindowLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const QString tip = ShownToolTip();
        if (tip == toolTip()) break;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    case QEvent::FontChange:
    case QEvent::StyleChange:
        FollowFont();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void WindowLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);  // the border; the background is filled before
    if (text().isEmpty()) return;
    const PlacedText placed = Placed();
    QPainter painter(this);
    painter.setFont(placed.font);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(placed.baseline, placed.shown);
}

void FittedCaption::paintEvent(QPaintEvent*)
{
    const QRect room = contentsRect();
    auto wanted = std::make_tuple(font(), text(), room.size());
    if (fittedFor_ != wanted) {
        fitted_ = FitText(font(), text(), room.size());
        fittedFor_ = std::move(wanted);
    }
    QPainter painter(this);
    painter.setFont(fitted_.font);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room.topLeft() + fitted_.baseline, text());
}

}  // namespace lumentrace::ui
