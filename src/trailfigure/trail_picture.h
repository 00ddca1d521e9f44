#pragma once
// The report picture of an extraction: the image around the trail, contrast-stretched,
// with the window's overlay (trailfigure/overlay.h) drawn on it, and below it the
// profile plotted against the column. Qt Gui only (QImage, QPainter), no window.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <filesystem>
#include <string>

#include "trail/trail.h"
#include "trailfigure/stretch.h"

namespace lumentrace::trailfigure {

// Grey 8-bit rendering of [x0, x1] x [y0, y1] (FITS counting, clipped to the image) through
// `stretch`; one image pixel per picture pixel, row y1 at the top (as ds9 shows it).
QImage RenderImageRegion(const trail::Image& image, int x0, int y0, int x1, int y1,
                         const ContrastStretch& stretch);

// The whole picture, `width` pixels wide.
QImage RenderTrailPicture(const trail::Image& image, const trail::TrailResult& result,
                          int width = 1200);

// The picture's PNG bytes, for the caller to write with the profile files; empty when it
// cannot be encoded.
std::string TrailPicturePng(const trail::Image& image, const trail::TrailResult& result,
                            int width = 1200);

} // namespace lumentrace::trailfigure
