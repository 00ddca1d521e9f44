#include "trailui/image_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace lumentrace::trailui {

namespace {

// A drag shorter than this (widget pixels) is still a click.
constexpr double kClickSlack = 4.0;
// Zoom per wheel notch (120 eighths of a degree).
constexpr double kZoomPerNotch = 1.25;

Point ToPoint(QPointF p)
{
    return {p.x(), p.y()};
}

// Half the size (rounded up), each pixel the mean of the 2 × 2 it covers; at an odd edge
// the mean of the pixels there are.
QImage Halved(const QImage& grey)
{
    // Rounding up keeps the last column of an odd width: 5 becomes 3, and the third pixel reads
    // column 4 twice, since x1 is held at the last index.
    const int w = (grey.width() + 1) / 2;
    const int h = (grey.height() + 1) / 2;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uchar* a = grey.constScanLine(2 * y);
        const uchar* b = grey.constScanLine(std::min(2 * y + 1, grey.height() - 1));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int x1 = std::min(2 * x + 1, grey.width() - 1);
            // The 2 added before dividing by 4 rounds to the nearest: four pixels that sum to 7
            // give 2, not 1.
            line[x] = static_cast<uchar>((a[2 * x] + a[x1] + b[2 * x] + b[x1] + 2) / 4);
        }
    }
    return out;
}

} // namespace

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("imageView");
    // Without tracking, moves arrive only while a button is down, and onPointer would miss the
    // rest.
    setMouseTracking(true);
    // paintEvent fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
    setCursor(Qt::CrossCursor);
}

void ImageWidget::SetImage(std::shared_ptr<const trail::Image> image)
{
    image_ = std::move(image);
    hasOverlay_ = false;
    if (image_) {
        stretch_.SetLevels(MeasureLevels(image_->pixels));
        view_.Reset(image_->width, image_->height, width(), height());
    } else {
        view_.Reset(0, 0, width(), height());
    }
    Render();
    update();
}

void ImageWidget::SetStretchSlider(int slider)
{
    if (slider == stretch_.Slider()) return;
    stretch_.SetSlider(slider);
    Render();
    update();
}

void ImageWidget::SetOverlay(const TrailOverlay& overlay)
{
    overlay_ = overlay;
    hasOverlay_ = true;
    update();
}

void ImageWidget::ClearOverlay()
{
    hasOverlay_ = false;
    comparison_.reset();
    update();
}

void ImageWidget::SetComparisonOverlay(const std::optional<TrailOverlay>& overlay)
{
    comparison_ = overlay;
    update();
}

void ImageWidget::FitView()
{
    view_.Fit();
    update();
}

void ImageWidget::Render()
{
    reduced_.clear();
    if (!image_ || image_->width <= 0 || image_->height <= 0) {
        rendered_ = QImage();
        return;
    }
    const int w = image_->width;
    const int h = image_->height;
    rendered_ = QImage(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        // QImage counts rows from the top and FITS from the bottom, so the first stored row lands
        // on the last line.
        uchar* line = rendered_.scanLine(h - 1 - y);
        const float* source =
            image_->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x)
            line[x] = stretch_.Grey(source[x]);
    }
    // Down to 64 pixels a side, less than any view shrinks an image to.
    for (const QImage* level = &rendered_; std::max(level->width(), level->height()) > 64;
         level = &reduced_.back())
        reduced_.push_back(Halved(*level));
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(32, 32, 36));
    if (rendered_.isNull()) {
        p.setPen(QColor(190, 190, 190));
        p.drawText(rect(), Qt::AlignCenter,
                   tr("Open a FITS image (File > Open, or drop it here),\nthen click on a trail."));
        return;
    }
    // Shrunk, the view draws the reduction with pixels no smaller than half a widget
    // pixel, smoothed; zoomed in, image pixels stay square blocks.
    const double scale = view_.Scale();
    // At scale 0.2 the products are 0.4, 0.8 and 1.6, so with enough copies the loop stops at
    // level 2: reduced_[1], whose pixels cover 4 image pixels a side and 0.8 of a widget pixel.
    size_t level = 0;
    while (level < reduced_.size() && scale * static_cast<double>(2u << level) <= 1)
        ++level;
    const QImage& shown = level == 0 ? rendered_ : reduced_[level - 1];
    const double imagePixels = static_cast<double>(1u << level); // a side, per shown pixel
    const Point origin = view_.Origin();
    // Sized from the copy, not the image: 5 columns halved to 3 span 6, and squeezing them into 5
    // would shift the picture against the overlay.
    const QRectF target(origin.x, origin.y, shown.width() * imagePixels * scale,
                        shown.height() * imagePixels * scale);
    p.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    p.drawImage(target, shown);
    if (hasOverlay_) DrawOverlay(p);
    if (comparison_) {
        // Its aperture's edges and line in magenta, apart from the target's green and orange.
        const TrailOverlay& c = *comparison_;
        auto at = [&](double along, double offset) {
            const double across = c.intercept + c.slope * along + offset;
            const Point w = view_.ToWidget(c.vertical ? Point{across, along} : Point{along, across});
            return QPointF(w.x, w.y);
        };
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(240, 80, 240, 220), 1));
        // Half a pixel beyond the first and last centres, so the lines reach the outer edges of
        // the end pixels.
        for (const double edge : {-c.halfWidth, c.halfWidth})
            p.drawLine(at(c.first - 0.5, edge), at(c.last + 0.5, edge));
        p.setPen(QPen(QColor(240, 80, 240, 150), 1, Qt::DotLine));
        p.drawLine(at(c.first - 0.5, 0), at(c.last + 0.5, 0));
    }
}

QPointF ImageWidget::OverlayPoint(double along, double across) const
{
    const Point image = overlay_.vertical ? Point{across, along} : Point{along, across};
    const Point w = view_.ToWidget(image);
    return {w.x, w.y};
}

void ImageWidget::DrawOverlay(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const TrailOverlay& o = overlay_;
    auto across = [&](double along, double offset) {
        return OverlayPoint(along, o.intercept + o.slope * along + offset);
    };
    auto band = [&](double from, double to) {
        QPainterPath path;
        path.moveTo(across(o.first - 0.5, from));
        path.lineTo(across(o.last + 0.5, from));
        path.lineTo(across(o.last + 0.5, to));
        path.lineTo(across(o.first - 0.5, to));
        path.closeSubpath();
        return path;
    };

    // Sky bands: faint blue with their edges; the aperture's edges: green; the fitted
    // line: orange, thin enough to leave the trail visible.
    p.setPen(QPen(QColor(110, 170, 255, 190), 1, Qt::DashLine));
    p.setBrush(QColor(70, 150, 255, 28));
    p.drawPath(band(o.skyInner, o.skyOuter));
    p.drawPath(band(-o.skyOuter, -o.skyInner));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(90, 235, 130, 210), 1));
    p.drawLine(across(o.first - 0.5, -o.halfWidth), across(o.last + 0.5, -o.halfWidth));
    p.drawLine(across(o.first - 0.5, o.halfWidth), across(o.last + 0.5, o.halfWidth));
    p.setPen(QPen(QColor(255, 150, 40, 150), 1, Qt::DotLine));
    p.drawLine(across(o.first - 0.5, 0), across(o.last + 0.5, 0));

    // The trail's ends in time order as bars across it: where it starts in green, where it
    // ends in red with an arrowhead pointing the way time runs; each with its word.
    const double timeStart = o.reverse ? o.end : o.start;
    const double timeEnd = o.reverse ? o.start : o.end;
    if (!std::isfinite(timeStart) || !std::isfinite(timeEnd)) return;
    const QColor startColour(60, 220, 90), endColour(255, 80, 80);
    p.setPen(QPen(startColour, 2));
    p.drawLine(across(timeStart, -o.skyOuter), across(timeStart, o.skyOuter));
    p.setPen(QPen(endColour, 2));
    p.drawLine(across(timeEnd, -o.skyOuter), across(timeEnd, o.skyOuter));
    const QPointF tip = OverlayPoint(timeEnd, o.intercept + o.slope * timeEnd);
    const QPointF back = OverlayPoint(timeStart, o.intercept + o.slope * timeStart);
    const QLineF towards(tip, back);
    if (towards.length() > 1) {
        // Screen pixels, whatever the zoom.
        QLineF side = towards;
        side.setLength(12);
        QPolygonF head;
        head << tip;
        side.setAngle(towards.angle() + 25);
        head << side.p2();
        side.setAngle(towards.angle() - 25);
        head << side.p2();
        p.setBrush(endColour);
        p.drawPolygon(head);
        p.setBrush(Qt::NoBrush);
    }
    // The words beside the bars' outer ends, on the side toward the other end, so that one
    // at the image's edge stays on the picture and clear of the arrowhead.
    auto word = [&](double at, double other, const QString& text, const QColor& colour) {
        const QPointF bar = across(at, -o.skyOuter);
        const QPointF inward = across(other, -o.skyOuter) - bar;
        const double length = std::hypot(inward.x(), inward.y());
        const QRectF box = p.fontMetrics().boundingRect(text);
        QPointF corner = bar - QPointF(box.width() / 2, 0);
        if (length > 0) {
            const QPointF unit = inward / length;
            // Screen pixels from the bar to the near edge of the word.
            corner = bar + unit * (6 + box.width() / 2) - QPointF(box.width() / 2, 0);
        }
        // A dark rim keeps the word legible over the bands and the trail.
        const QPointF baseline = corner + QPointF(0, -6);
        p.setPen(QColor(0, 0, 0, 200));
        for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            p.drawText(baseline + d, text);
        p.setPen(colour);
        p.drawText(baseline, text);
    };
    word(timeStart, timeEnd, tr("start"), startColour);
    word(timeEnd, timeStart, tr("end"), endColour);
}

void ImageWidget::resizeEvent(QResizeEvent*)
{
    view_.Resize(width(), height());
}

void ImageWidget::wheelEvent(QWheelEvent* event)
{
    // Touchpads can send parts of a notch; the power below makes them add up to the same zoom. One
    // notch back gives 1 / 1.25 = 0.8.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0 && view_.HasImage()) {
        view_.ZoomAt(ToPoint(event->position()), std::pow(kZoomPerNotch, notches));
        update();
    }
    event->accept();
}

void ImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        pressAt_ = lastDrag_ = event->position();
    } else if (event->button() == Qt::RightButton && view_.HasImage()) {
        FitView(); // a right click shows the whole image again
    }
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_ && QLineF(pressAt_, at).length() > kClickSlack) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) {
            // On the first pan lastDrag_ still holds the press point, so the slack is made good
            // and the image catches up with the pointer.
            view_.Pan(at.x() - lastDrag_.x(), at.y() - lastDrag_.y());
            lastDrag_ = at;
            update();
        }
    }
    if (onPointer) {
        int column = 0, row = 0;
        const bool on = image_ && view_.PixelAt(ToPoint(at), column, row);
        onPointer(on, column, row);
    }
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of another button, or one whose press this widget did not see, picks nothing.
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::CrossCursor);
        return;
    }
    const bool comparison = event->modifiers().testFlag(Qt::ShiftModifier);
    const auto& pick = comparison ? onPickComparison : onPick;
    if (image_ && pick) {
        int column = 0, row = 0;
        // PixelAt serves only as the test for being on the image; the pick passes on the exact
        // position, fractions included.
        if (view_.PixelAt(ToPoint(event->position()), column, row))
            pick(view_.ToImage(ToPoint(event->position())));
    }
}

void ImageWidget::leaveEvent(QEvent*)
{
    if (onPointer) onPointer(false, 0, 0);
}

} // namespace lumentrace::trailui
