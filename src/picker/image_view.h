#pragma once
// What part of a FITS image the picker shows and how its pixels map to the widget: plain
// values, no Qt, so that zoom and pan are tested without a window.
//
// Image coordinates count as FITS does: the centre of the first pixel is (1, 1), so pixel
// n spans n - 0.5 to n + 0.5. Rows grow upward on screen, as ds9 shows them.

namespace lumentrace::picker {

struct Point {
    double x = 0;
    double y = 0;
};

class ImageView {
public:
    // Widget pixels per image pixel, at most; a closer look shows nothing new.
    static constexpr double kMaxScale = 32.0;
    // How far below the fitted view one can zoom out, as a fraction of its scale.
    static constexpr double kMinFitFraction = 0.25;

    // An image of width × height pixels shown in a widget of the given size (pixels);
    // starts fitted to the widget.
    void Reset(int imageWidth, int imageHeight, double widgetWidth, double widgetHeight);
    // The widget changed size: a fitted view stays fitted, otherwise the image point at
    // the centre stays at the centre.
    void Resize(double widgetWidth, double widgetHeight);
    // The whole image, as large as fits, centred.
    void Fit();

    Point ToWidget(Point image) const;
    Point ToImage(Point widget) const;
    // The FITS pixel under a widget point; false outside the image.
    bool PixelAt(Point widget, int& column, int& row) const;

    // Zooms by factor (> 1 closer) keeping the image point under `anchor` (widget
    // pixels) where it is; the scale stays within its limits.
    void ZoomAt(Point anchor, double factor);
    // Moves the image by (dx, dy) widget pixels; some of it always stays in view.
    void Pan(double dx, double dy);

    double Scale() const { return scale_; } // widget pixels per image pixel
    bool IsFitted() const { return fitted_; }
    bool HasImage() const { return imageWidth_ > 0 && imageHeight_ > 0; }
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    double WidgetWidth() const { return widgetWidth_; }
    double WidgetHeight() const { return widgetHeight_; }
    // Widget position of the image's top-left corner (the outer edge of column 1 and of
    // the last row), pixels.
    Point Origin() const { return {left_, top_}; }

private:
    double FitScale() const;
    void KeepInView();

    int imageWidth_ = 0;
    int imageHeight_ = 0;
    double widgetWidth_ = 0;
    double widgetHeight_ = 0;
    double scale_ = 1;
    double left_ = 0;
    double top_ = 0;
    bool fitted_ = true;
};

} // namespace lumentrace::picker
