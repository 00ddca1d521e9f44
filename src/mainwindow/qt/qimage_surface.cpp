#include "mainwindow/qt/qimage_surface.h"

#include <QPainter>
#include <QPen>
#include <cmath>

namespace lumentrace::ui {

namespace {

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

// A backing image of logical size at the given ratio; QPainter on it works in logical pixels.
QImage BackingImage(QSize logical, qreal ratio, QColor background)
{
    const QSize device(static_cast<int>(std::ceil(logical.width() * ratio - 1e-9)),
                       static_cast<int>(std::ceil(logical.height() * ratio - 1e-9)));
    QImage image(device, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    return image;
}

}  // namespace

QImageSurface::QImageSurface(QSize pixels, QColor background, qreal devicePixelRatio)
    : logicalSize_(pixels),
      ratio_(devicePixelRatio > 0 ? devicePixelRatio : 1),
      background_(background)
{
    image_ = BackingImage(logicalSize_, ratio_, background_);
}

void QImageSurface::SetDevicePixelRatio(qreal ratio)
{
    if (!(ratio > 0) || ratio == ratio_) return;
    EndPainting();
    QImage next = BackingImage(logicalSize_, ratio, background_);
    {
        QPainter painter(&next);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(logicalSize_)), image_);
    }
    image_ = std::move(next);
    ratio_ = ratio;
}

QImageSurface::~QImageSurface() { EndPainting(); }

QPainter& QImageSurface::Painter()
{
    if (!painter_) painter_ = std::make_unique<QPainter>(&image_);
    return *painter_;
}

QPainter& QImageSurface::UsePen(Rgb colour, int width, bool antialias)
{
    QPainter& painter = Painter();
    if (!penSet_ || !(colour == penColour_) || width != penWidthSet_) {
        QPen pen(ToQColor(colour));
        pen.setWidth(width);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        penSet_ = true;
        penColour_ = colour;
        penWidthSet_ = width;
    }
    if (painter.testRenderHint(QPainter::Antialiasing) != antialias)
        painter.setRenderHint(QPainter::Antialiasing, antialias);
    return painter;
}

void QImageSurface::EndPainting() const
{
    penSet_ = false;
    if (painter_) painter_.reset();
}

const QImage& QImageSurface::Image() const
{
    EndPainting();
    return image_;
}

void QImageSurface::SetScale(float left, float top, float right, float bottom)
{
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

void QImageSurface::Clear()
{
    EndPainting();
    image_.fill(background_);
    if (onDrawn) onDrawn();
}

void QImageSurface::SetPenWidth(int width) { penWidth_ = width < 1 ? 1 : width; }

// A zero extent maps as one unit centred on its value, so nothing divides by zero.
double QImageSurface::PixelsPerUnitX() const
{
    const double extent = static_cast<double>(right_) - left_;
    return logicalSize_.width() / (extent == 0 ? 1.0 : extent);
}

double QImageSurface::PixelsPerUnitY() const
{
    const double extent = static_cast<double>(bottom_) - top_;
    return logicalSize_.height() / (extent == 0 ? -1.0 : extent);
}

QPointF QImageSurface::ToPixel(float x, float y) const
{
    const double x0 = right_ == left_ ? left_ - 0.5 : left_;
    const double y0 = bottom_ == top_ ? top_ + 0.5 : top_;
    return {(x - x0) * PixelsPerUnitX(), (y - y0) * PixelsPerUnitY()};
}

QPointF QImageSurface::ToUser(QPointF pixel) const
{
    const double x0 = right_ == left_ ? left_ - 0.5 : left_;
    const double y0 = bottom_ == top_ ? top_ + 0.5 : top_;
    return {x0 + pixel.x() / PixelsPerUnitX(), y0 + pixel.y() / PixelsPerUnitY()};
}

void QImageSurface::DrawLine(float x1, float y1, float x2, float y2, Rgb colour)
{
    const QPointF a = ToPixel(x1, y1);
    const QPointF b = ToPixel(x2, y2);
    // Far-off points (a mark outside the view) are clipped by the painter; keep them finite.
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
        !std::isfinite(b.y()))
        return;
    UsePen(colour, penWidth_, false).drawLine(a, b);
    if (onDrawn) onDrawn();
}

void QImageSurface::DrawPoint(float x, float y, Rgb colour)
{
    const QPointF c = ToPixel(x, y);
    if (!std::isfinite(c.x()) || !std::isfinite(c.y())) return;
    if (penWidth_ <= 1) {
        UsePen(colour, 1, false).drawPoint(c.toPoint());
    } else if (penWidth_ == 2) {
        // A sample dot: a 2 x 2 pixel square looks the same and costs far less than a disc.
        Painter().fillRect(QRectF(c.x() - 1, c.y() - 1, 2, 2), ToQColor(colour));
    } else {
        // A disc of the pen's diameter: a round-capped point of that width.
        UsePen(colour, penWidth_, true).drawPoint(c);
    }
    if (onDrawn) onDrawn();
}

void QImageSurface::DrawCircle(float x, float y, float radius, Rgb colour)
{
    const QPointF c = ToPixel(x, y);
    const double r = std::fabs(radius * PixelsPerUnitX());
    if (!std::isfinite(c.x()) || !std::isfinite(c.y()) || !std::isfinite(r)) return;
    QPainter& painter = UsePen(colour, penWidth_, true);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, r, r);
    if (onDrawn) onDrawn();
}

void QImageSurface::SetPointer(PlotPointer pointer)
{
    if (onPointer) onPointer(pointer);
}

void QImageSurface::TakeFocus()
{
    if (onFocus) onFocus();
}

}  // namespace lumentrace::ui
