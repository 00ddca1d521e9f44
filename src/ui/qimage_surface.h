#pragma once
// The plot's drawing surface kept in a QImage: drawing persists until Clear, and the
// widget repaints from the image whenever it is uncovered.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPainter>
#include <functional>
#include <memory>

#include "plot/surface.h"

namespace lumentrace::ui {

class QImageSurface : public PlotSurface {
public:
    explicit QImageSurface(QSize pixels, QColor background);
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
    // Pixel position to user units (mouse events), and user units to pixels.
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
    QColor background_;
    int penWidth_ = 1;
    float left_ = 0, top_ = 1, right_ = 1, bottom_ = 0;
};

}  // namespace lumentrace::ui
