/*
 * Draws one PNG-ready report image from a trail extraction: three header lines, a stretched
 * cut-out of the image with the overlay on it, and the profile plot. RenderTrailPicture first
 * derives the cut-out's bounds, then asks the plot for its area and along range, and places the
 * strip by them, so that a feature in the strip sits right above its sample in the curve.
 * Horizontal and vertical trails share this path in along/across coordinates, turned back to x and
 * y only where the image is read.
 */
#include "trailfigure/trail_picture.h"

#include "fileio/replace_file.h"
#include "trailfigure/overlay.h"
#include "trailfigure/profile_drawing.h"

#include <QBuffer>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumentrace::trailfigure {

using namespace lumentrace::trail;

namespace {

// A figure of the summary's (FiguresOf), so that the picture says what the command prints.
QString Figure(const std::string& figure)
{
    return QString::fromStdString(figure);
}

QString Number(const char* pattern, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, v);
    return QString::fromUtf8(text);
}

} // namespace

// Both corners are clamped separately, so a region that sticks out is cut to the image; x0 <= x1
// and y0 <= y1 are expected.
QImage RenderImageRegion(const Image& image, int x0, int y0, int x1, int y1,
                         const ContrastStretch& stretch)
{
    x0 = std::clamp(x0, 1, image.width);
    x1 = std::clamp(x1, 1, image.width);
    y0 = std::clamp(y0, 1, image.height);
    y1 = std::clamp(y1, 1, image.height);
    QImage out(x1 - x0 + 1, y1 - y0 + 1, QImage::Format_Grayscale8);
    for (int y = y1; y >= y0; --y) {
        uchar* line = out.scanLine(y1 - y);
        for (int x = x0; x <= x1; ++x)
            line[x - x0] = stretch.Grey(static_cast<float>(image.At(x, y)));
    }
    return out;
}

// Draws text, so a Gui application must exist. The height is fixed at 76 + 260 + 300 = 636 pixels;
// only the width is the caller's.
QImage RenderTrailPicture(const Image& image, const TrailResult& result, int width)
{
    const Extraction& ex = result.extraction;
    const TrailLine& line = ex.line;
    const ResultFigures f = FiguresOf(result);
    // The region: the extracted stretch and the sky bands with some room around them.
    const int alongSize = line.vertical ? image.height : image.width;
    const int acrossSize = line.vertical ? image.width : image.height;
    // For a vertical trail these "columns" are image rows, hence the limit by alongSize.
    const int a0 = std::max(1, ex.firstColumn);
    const int a1 = std::min(alongSize, ex.lastColumn);
    const double c0 = line.AcrossAt(a0), c1 = line.AcrossAt(a1);
    // At least 12 pixels beyond the outer sky edge, more for a wide trail: skyOuter 20 with FWHM 5
    // gives 32, with FWHM 8 gives 36.
    const double room = ex.geometry.skyOuter + std::max(12.0, 2 * line.fwhm);
    const int lowAcross = std::max(1, static_cast<int>(std::floor(std::min(c0, c1) - room)));
    const int highAcross =
        std::min(acrossSize, static_cast<int>(std::ceil(std::max(c0, c1) + room)));
    // Back from along/across to image x and y, which RenderImageRegion takes.
    const int x0 = line.vertical ? lowAcross : a0, x1 = line.vertical ? highAcross : a1;
    const int y0 = line.vertical ? a0 : lowAcross, y1 = line.vertical ? a1 : highAcross;

    const int headerHeight = 76;
    const int stripHeight = 260;
    const int plotHeight = 300;
    QImage picture(width, headerHeight + stripHeight + plotHeight, QImage::Format_RGB32);
    picture.fill(QColor(250, 250, 250));
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);

    // Header: what was found and measured.
    painter.setPen(QColor(20, 20, 20));
    const QString title = QString::fromStdString(image.name).section('/', -1) +
                          QString("   %1 trail, tilt %2°, FWHM %3 px, %4 extraction")
                              .arg(line.vertical ? "vertical" : "horizontal")
                              .arg(Figure(f.tilt))
                              .arg(Figure(f.fwhm))
                              .arg(ex.method == Method::Optimal ? "optimal" : "aperture");
    painter.drawText(QRectF(12, 6, width - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
    QString times = result.times.found ? QString("%1  %2 to %3 UTC")
                                             .arg(QString::fromStdString(result.times.date),
                                                  QString::fromStdString(result.times.start),
                                                  QString::fromStdString(result.times.end))
                                       : QString("no times in the header");
    const QString second =
        QString("median flux %1 per sample, S/N %2 per sample, %3 samples, trail %4 to %5;   %6")
            .arg(Figure(f.medianFlux))
            .arg(Figure(f.signalToNoise))
            .arg(ex.samples.size())
            .arg(Figure(f.trailStart))
            .arg(Figure(f.trailEnd))
            .arg(times);
    // The times go in as the last argument, so that no later arg() can replace a percent sign and
    // digit in the header's text.
    painter.drawText(QRectF(12, 28, width - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, second);

    // The profile below, as the picker plots it; the strip above keeps to its along axis.
    const QRectF plotTarget(0, headerHeight + stripHeight, width, plotHeight);
    // The plot's margins are measured with this font, so the painter must have it set again before
    // DrawProfile, or strip and curve would no longer line up.
    QFont small = painter.font();
    small.setPixelSize(12);
    const ProfileCurve curve =
        CurveOf(ex, line.vertical ? "image row (FITS pixels)" : "image column (FITS pixels)",
                "intensity (image units)");
    const QRectF plotArea = ProfileArea(plotTarget, QFontMetricsF(small));
    const auto [alongMin, alongMax] = AlongRange(curve);

    // The image strip, along to the right; a vertical trail is turned a quarter.
    // The picker's stretch at its default setting, so that the strip looks as the window
    // first shows the trail.
    const ContrastStretch stretch(MeasureLevels(image.pixels), ContrastStretch::kSliderDefault);
    QImage region =
        RenderImageRegion(image, x0, y0, x1, y1, stretch).convertToFormat(QImage::Format_RGB32);
    {
        // Scaled up first, pixel by pixel, so that the smooth scaling below keeps them crisp.
        const int scale = std::max(
            1, std::min(4, 1200 / std::max(1, std::max(region.width(), region.height()) / 4)));
        // Plain scaled() repeats pixels without smoothing. The factor falls as the longer side
        // grows: 1200 pixels give 1200 / 300 = 4, 2000 give 1200 / 500 = 2, and 4000 give 1.
        QImage big = region.scaled(region.width() * scale, region.height() * scale);
        // A quarter turn, then a flip, so that along runs right and across up, as for a
        // horizontal trail.
        if (line.vertical) big = big.transformed(QTransform().rotate(90)).mirrored(false, true);
        // Same left edge and width as the plot area, with 6 pixels free above and below.
        const QRectF frameRect(plotArea.left(), headerHeight + 6, plotArea.width(),
                               stripHeight - 12);
        // Along range a0..a1 of the strip against the plot's along axis.
        const double sx = frameRect.width() / (alongMax - alongMin);
        // Pixel a0 reaches from a0 - 0.5 to a0 + 0.5. With alongMin 100, a0 101 and sx 2, the
        // strip starts 1 picture pixel right of the frame's edge.
        const QRectF stripRect(frameRect.left() + (a0 - 0.5 - alongMin) * sx, frameRect.top(),
                               (a1 - a0 + 1) * sx, frameRect.height());
        const double sy = stripRect.height() / (highAcross - lowAcross + 1);
        painter.save();
        // Keeps strip and overlay inside the frame; restore() below lifts the clip, which would
        // otherwise cut off the header line drawn after it.
        painter.setClipRect(frameRect);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(stripRect, big);
        // The overlay in the picture's own pixels, as the window draws it in its own.
        auto toStrip = [&](double x, double y) {
            const double along = line.vertical ? y : x, across = line.vertical ? x : y;
            // The upper edge of pixel highAcross, at highAcross + 0.5, maps to the strip's top, so
            // its centre lies sy / 2 below.
            return QPointF(stripRect.left() + (along - (a0 - 0.5)) * sx,
                           stripRect.top() + (highAcross + 0.5 - across) * sy);
        };
        DrawTrailOverlay(painter, OverlayOf(ex), toStrip, "start", "end");
        painter.restore();
        painter.setPen(QColor(70, 70, 70));
        // Picture pixels per image pixel across, over those along: 62 rows in the 248-pixel frame
        // give 4, and with sx 2 the caption says 2.0x.
        const double acrossScale = frameRect.height() / (highAcross - lowAcross + 1) / sx;
        painter.drawText(QRectF(12, 50, width - 24, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QString("Image %1 %2..%3 across the trail, drawn %4x taller than wide.  "
                                 "Fitted line orange, aperture green, sky bands blue, trail "
                                 "start green, end red.%5")
                             .arg(line.vertical ? "columns" : "rows")
                             .arg(lowAcross)
                             .arg(highAcross)
                             .arg(Number("%.1f", acrossScale))
                             .arg(ex.saturatedColumns.empty()
                                      ? QString()
                                      : QString("  Saturated %1 shaded magenta.")
                                            .arg(line.vertical ? "rows" : "columns")));
    }
    painter.setFont(small);
    DrawProfile(painter, plotTarget, curve);
    // Ended by hand, because the painter would otherwise still be active on the picture while it
    // is returned.
    painter.end();
    return picture;
}

std::string TrailPicturePng(const Image& image, const TrailResult& result, int width)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to tell it from.
    if (!RenderTrailPicture(image, result, width).save(&buffer, "PNG")) return {};
    // Built with the length, since PNG data contains zero bytes.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace lumentrace::trailfigure
