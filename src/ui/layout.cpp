#include "ui/layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace lumentrace::ui {

QFont WindowFont(Face face, double points, bool bold, bool italic)
{
    QFont font;
    // OpenSymbol has digits and signs but no letters: those come from the next family.
    if (face == Face::Symbol)
        font.setFamilies({"OpenSymbol", "DejaVu Sans", "Liberation Sans", "Arial"});
    else
        font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans",
                          "Liberation Sans", "Arial"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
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

void FittedCaption::paintEvent(QPaintEvent*)
{
    const QRect room = contentsRect();
    const FittedText fit = FitText(font(), text(), room.size());
    QPainter painter(this);
    painter.setFont(fit.font);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room.topLeft() + fit.baseline, text());
}

}  // namespace lumentrace::ui
