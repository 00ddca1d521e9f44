#pragma once
// The plot's drawing surface kept in a QImage: drawing persists until Clear, and the
// widget repaints from the image whenever it is uncovered. Positions and pen widths are in
// logical pixels (the widget's); the image holds device pixels, devicePixelRatio per
// logical pixel, so that lines and dots are as sharp as the screen allows.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPainter>
#include <functional>
#include <memory>

#include "mainwindow/surface.h"

namespace lumentrace::ui {

class QImageSurface : public PlotSurface {
public:
    // pixels: the plot's size in logical pixels.
    explicit QImageSurface(QSize pixels, QColor background, qreal devicePixelRatio = 1);
    ~QImageSurface() override;
    QImageSurface(const QImageSurface&) = delete;
    QImageSurface& operator=(const QImageSurface&) = delete;

    void SetScale(float left, float top, float right, float bottom) override;
    void Clear() override;
    void SetPenWidth(int width) override;
    void DrawLine(float x1, float y1, float x2, float y2, Rgb colour) override;
    void DrawPoint(float x, float y, Rgb colour) override;
    void DrawCircle(float x, float y, float radius, Rgb colour) override;
    float UserWidth() const override { return right_ - left_; }
    void SetPointer(PlotPointer pointer) override;
    void TakeFocus() override;

    // Ends the drawing in progress, so what is returned is complete.
    const QImage& Image() const;
    void SetBackground(QColor background) { background_ = background; }
    // Device pixels per logical pixel. A change keeps the drawing, resampled, until the
    // next redraw draws it afresh at the new ratio.
    void SetDevicePixelRatio(qreal ratio);
    qreal DevicePixelRatio() const { return ratio_; }
    // The plot's size in logical pixels, whatever the ratio.
    QSize LogicalSize() const { return logicalSize_; }
    // Logical pixel position to user units (mouse events), and user units to logical pixels.
    QPointF ToUser(QPointF pixel) const;
    QPointF ToPixel(float x, float y) const;

    // The widget that shows the surface hooks these.
    std::function<void()> onDrawn;
    std::function<void(PlotPointer)> onPointer;
    std::function<void()> onFocus;

private:
    double PixelsPerUnitX() const;
    double PixelsPerUnitY() const;
    // One painter stays open across the many calls of a redraw (opening one per dot costs
    // more than the dot); it is closed whenever the image is read or filled.
    QPainter& Painter();
    void EndPainting() const;
    // Pen changes cost an allocation each; the pen is set only when colour or width differ.
    QPainter& UsePen(Rgb colour, int width, bool antialias);

    mutable std::unique_ptr<QPainter> painter_;
    mutable bool penSet_ = false;  // the pen below is the painter's
    Rgb penColour_{};
    int penWidthSet_ = 0;
    QImage image_;
    QSize logicalSize_;
    qreal ratio_ = 1;
    QColor background_;
    int penWidth_ = 1;
    float left_ = 0, top_ = 1, right_ = 1, bottom_ = 0;
};

}  // namespace lumentrace::ui
