#include "picker/image_view.h"

#include <algorithm>
#include <cmath>

namespace lumentrace::picker {

void ImageView::Reset(int imageWidth, int imageHeight, double widgetWidth, double widgetHeight)
{
    imageWidth_ = std::max(imageWidth, 0);
    imageHeight_ = std::max(imageHeight, 0);
    widgetWidth_ = std::max(widgetWidth, 1.0);
    widgetHeight_ = std::max(widgetHeight, 1.0);
    Fit();
}

void ImageView::Resize(double widgetWidth, double widgetHeight)
{
    const Point centre = ToImage({widgetWidth_ / 2, widgetHeight_ / 2});
    widgetWidth_ = std::max(widgetWidth, 1.0);
    widgetHeight_ = std::max(widgetHeight, 1.0);
    if (fitted_) {
        Fit();
        return;
    }
    const Point now = ToWidget(centre);
    left_ += widgetWidth_ / 2 - now.x;
    top_ += widgetHeight_ / 2 - now.y;
    KeepInView();
}

double ImageView::FitScale() const
{
    if (!HasImage()) return 1;
    return std::min(widgetWidth_ / imageWidth_, widgetHeight_ / imageHeight_);
}

void ImageView::Fit()
{
    scale_ = FitScale();
    left_ = (widgetWidth_ - imageWidth_ * scale_) / 2;
    top_ = (widgetHeight_ - imageHeight_ * scale_) / 2;
    fitted_ = true;
}

Point ImageView::ToWidget(Point image) const
{
    return {left_ + (image.x - 0.5) * scale_, top_ + (imageHeight_ + 0.5 - image.y) * scale_};
}

Point ImageView::ToImage(Point widget) const
{
    return {(widget.x - left_) / scale_ + 0.5, imageHeight_ + 0.5 - (widget.y - top_) / scale_};
}

bool ImageView::PixelAt(Point widget, int& column, int& row) const
{
    const Point p = ToImage(widget);
    const double c = std::floor(p.x + 0.5);
    const double r = std::floor(p.y + 0.5);
    if (!(c >= 1 && c <= imageWidth_ && r >= 1 && r <= imageHeight_)) return false;
    column = static_cast<int>(c);
    row = static_cast<int>(r);
    return true;
}

void ImageView::ZoomAt(Point anchor, double factor)
{
    if (!HasImage() || !(factor > 0) || !std::isfinite(factor)) return;
    const Point fixed = ToImage(anchor);
    const double lowest = std::min(FitScale() * kMinFitFraction, kMaxScale);
    const double next = std::clamp(scale_ * factor, lowest, std::max(kMaxScale, FitScale()));
    if (next == scale_) return;
    scale_ = next;
    left_ = anchor.x - (fixed.x - 0.5) * scale_;
    top_ = anchor.y - (imageHeight_ + 0.5 - fixed.y) * scale_;
    fitted_ = false;
    KeepInView();
}

void ImageView::Pan(double dx, double dy)
{
    if (!HasImage()) return;
    left_ += dx;
    top_ += dy;
    fitted_ = false;
    KeepInView();
}

// At least a quarter of the widget (or the whole image, when smaller) keeps showing image,
// so a wild drag never loses it.
void ImageView::KeepInView()
{
    const double width = imageWidth_ * scale_;
    const double height = imageHeight_ * scale_;
    const double keepX = std::min(width, widgetWidth_ / 4);
    const double keepY = std::min(height, widgetHeight_ / 4);
    left_ = std::clamp(left_, keepX - width, widgetWidth_ - keepX);
    top_ = std::clamp(top_, keepY - height, widgetHeight_ - keepY);
}

} // namespace lumentrace::picker
