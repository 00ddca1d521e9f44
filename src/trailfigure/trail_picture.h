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

namespace lumentrace::trailpicture {

// Grey 8-bit rendering of [x0, x1] x [y0, y1] (FITS counting, clipped to the image) through
// `stretch`; one image pixel per picture pixel, row y1 at the top (as ds9 shows it).
QImage RenderImageRegion(const trail::Image& image, int x0, int y0, int x1, int y1,
                         const ContrastStretch& stretch);

// The whole picture, `width` pixels wide.
QImage RenderTrailPicture(const trail::Image& image, const trail::TrailResult& result,
                          int width = 1200);

// The picture as PNG, written to a temporary file beside `png` (fileio::WriteBeside) that the
// caller moves over it once the profile files are written; returns its path, or an empty
// path and sets `problem` (naming the file).
std::filesystem::path WriteTrailPictureTemporary(const std::filesystem::path& png,
                                                 const trail::Image& image,
                                                 const trail::TrailResult& result,
                                                 std::string& problem, int width = 1200);

} // namespace lumentrace::trailpicture
