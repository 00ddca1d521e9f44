#include "ui/layout.h"

#include <QStringList>
#include <cmath>

namespace lumentrace::ui {

QFont WindowFont(Face face, double points, bool bold, bool italic)
{
    QFont font;
    // OpenSymbol has digits and signs but no letters: those come from the next family.
    if (face == Face::Symbol)
        font.setFamilies({"OpenSymbol", "DejaVu Sans", "Liberation Sans", "Arial"});
    else
        font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans",
                          "Liberation Sans", "Arial"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace lumentrace::ui
