// Draws the desktop icons of both programs in the hicolor sizes, as vector drawings, so
// that every size is sharp instead of a scaled copy of one bitmap:
//   make_icons DIR   writes DIR/hicolor/NxN/apps/lumentrace.png and lumentrace-trail.png.
// The output is committed under app/icons; run it again after changing a drawing.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

const QColor kNavy(42, 42, 96);
const QColor kTrail(224, 224, 224);
const QColor kMark(0, 230, 0);
const QColor kMagenta(255, 0, 255);

// The rounded dark tile both icons stand on, in a 64-unit square.
void Tile(QPainter& p, QColor fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 7, 7);
}

// The main window's picture: a trail's profile with the occultation gap, the two event
// marks on its edges and the quiet-window bar below.
void DrawLumentrace(QPainter& p, int size)
{
    Tile(p, kNavy);
    QPainterPath profile;
    profile.moveTo(5, 49);
    profile.lineTo(12, 49);
    profile.lineTo(14, 20);
    profile.lineTo(26, 20);
    profile.lineTo(28, 39);
    profile.lineTo(36, 39);
    profile.lineTo(38, 20);
    profile.lineTo(50, 20);
    profile.lineTo(52, 49);
    profile.lineTo(59, 49);
    p.setBrush(Qt::NoBrush);
    // At the smallest sizes a thinner line would vanish into the tile.
    p.setPen(QPen(kTrail, size <= 24 ? 4.5 : 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(profile);
    p.setPen(Qt::NoPen);
    p.setBrush(kMark);
    const double r = size <= 24 ? 4.5 : 3.6;
    p.drawEllipse(QPointF(27, 30), r, r);
    p.drawEllipse(QPointF(37, 30), r, r);
    if (size >= 32) { // a detail that only clutters the small sizes
        p.setBrush(kMagenta);
        p.drawRect(QRectF(16, 54, 10, 3));
    }
}

// The trail picker's picture: a CCD frame with a tilted star trail broken by the
// occultation gap, the fitted line along it and the aperture's edges beside it.
void DrawTrail(QPainter& p, int size)
{
    Tile(p, QColor(16, 16, 28));
    const bool small = size <= 24;
    if (!small) { // faint field stars
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 170));
        for (const QPointF& s :
             {QPointF(14, 14), QPointF(47, 12), QPointF(52, 46), QPointF(20, 52), QPointF(34, 9)})
            p.drawEllipse(s, 1.1, 1.1);
    }
    const QPointF a(7, 41), b(57, 25); // the trail runs from a to b
    const QPointF along = (b - a) / 50.0;
    const QPointF across(along.y() * 50 / 52.5, -along.x() * 50 / 52.5); // unit normal, roughly
    // Aperture edges, the fit line, and the trail in two pieces on top.
    p.setPen(QPen(QColor(255, 200, 0), small ? 2.0 : 1.4, Qt::DashLine, Qt::FlatCap));
    if (!small) {
        p.drawLine(a + across * 7, b + across * 7);
        p.drawLine(a - across * 7, b - across * 7);
    }
    // The fit line runs under the trail, so that it shows in the gap and past the ends.
    p.setPen(QPen(QColor(0, 200, 255), small ? 2.0 : 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a - along * 3, b + along * 3);
    p.setPen(QPen(QColor(255, 255, 235), small ? 7.0 : 5.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, a + along * 26);
    p.drawLine(a + along * 36, b);
}

bool Write(const QString& dir, const char* name, int size, void (*draw)(QPainter&, int))
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        draw(p, size);
    }
    const QString folder = QString("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
    if (!QDir().mkpath(folder)) return false;
    return image.save(QString("%1/%2.png").arg(folder, name));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (const int size : kSizes) {
        if (!Write(dir, "lumentrace", size, DrawLumentrace) ||
            !Write(dir, "lumentrace-trail", size, DrawTrail)) {
            std::fprintf(stderr, "make_icons: cannot write the %d pixel icons under %s\n", size,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
