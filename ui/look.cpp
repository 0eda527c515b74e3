// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/look.h"

#include "ui/windowstyle.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QToolTip>
#include <QTranslator>

namespace vt36 {

namespace {
constexpr double kToolTipPt = 9;
} // namespace

QStringList windowFamilies() {
    // AR PL UMing CN: its Latin letters and digits are half an em wide, as in 宋体, so every text of
    // the layout fits its control (measured with vt36_font_fit); Noto's are wider.
    return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
}

QFont windowFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies(windowFamilies());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

bool loadQtTranslations() {
    static QPointer<QTranslator> translator;
    if (translator)
        return true;
    auto* t = new QTranslator(qApp);
    // By file name, not by locale: the window is Chinese on every desktop.
    if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

void applyWindowLook() {
    if (!qobject_cast<WindowStyle*>(QApplication::style()))
        QApplication::setStyle(new WindowStyle);
    QToolTip::setFont(windowFont(kToolTipPt));
    loadQtTranslations();
}

} // namespace vt36
