/*
 * Builds a font from Chinese families listed in order of preference.
 */
#include "ui/fonts.h"

#include <QStringList>

namespace vt36::ui {

QFont songti(double pointSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    // Must be above zero; Qt rejects other sizes.
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace vt36::ui
