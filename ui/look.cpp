// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/look.h"

#include "ui/windowstyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPointer>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>
#include <cmath>

namespace vt36 {

namespace {
// Supplies the fonts, palette and Qt texts that give the window the same look on every desktop.
// One flag decides whether the Latin or the Chinese families lead, and windowFont reads it when
// called, so a font built earlier keeps its old order until refreshFaces rewrites it.
// applyWindowLook sets the style, the tooltip font and the Chinese Qt translator, and needs the
// application object to exist.
constexpr double kToolTipPt = 9;
} // namespace

namespace {
// Returns a reference so that setLatinFace can write the flag through it; the Chinese families
// lead until then.
bool& latinFirst() {
    static bool latin = false;
    return latin;
}
} // namespace

QStringList chineseFamilies() {
    // AR PL UMing CN: its Latin letters and digits are half an em wide, as in 宋体, so every text of
    // the layout fits its control (measured with vt36_font_fit); Noto's are wider.
    return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
}

QStringList latinFamilies() {
    // A sans-serif face whose "l" is not a "1": a serif CJK face's Latin letters read "Genera1".
    return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")};
}

QStringList windowFamilies() {
    // Chinese characters in a Latin text still come from the Chinese faces, which follow.
    return latinFirst() ? latinFamilies() + chineseFamilies() : chineseFamilies();
}

void setLatinFace(bool latin) {
    latinFirst() = latin;
    // The tooltip font is a finished copy, so it is rebuilt after the flag changes; before it, the
    // old order would be used again.
    QToolTip::setFont(windowFont(kToolTipPt));
}

bool latinFace() {
    return latinFirst();
}

void refreshFaces(QWidget* root) {
    if (!root)
        return;
    // findChildren leaves out root itself, so it is added by hand.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : std::as_const(widgets)) {
        // A widget without a font of its own inherits its parent's; setting one here would cut it
        // off from later changes there.
        if (!w->testAttribute(Qt::WA_SetFont))
            continue;
        QFont f = w->font();
        if (f.families() == windowFamilies())
            continue;
        // Only the families are replaced, so the widget keeps its size and weight.
        f.setFamilies(windowFamilies());
        w->setFont(f);
    }
}

bool chineseFaceInstalled() {
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& family : chineseFamilies())
        if (installed.contains(family, Qt::CaseInsensitive))
            return true;
    return false;
}

QFont windowFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies(windowFamilies());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QPalette windowPalette() {
    // Qt derives a full palette from this one colour, so a role not set below still has a value in
    // each state.
    QPalette pal(QColor(0xF0, 0xF0, 0xF0));
    // Leaves the Disabled group alone; its greys are set separately at the end.
    const auto both = [&pal](QPalette::ColorRole role, const QColor& c) {
        pal.setColor(QPalette::Active, role, c);
        pal.setColor(QPalette::Inactive, role, c);
    };
    both(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    both(QPalette::WindowText, Qt::black);
    both(QPalette::Base, Qt::white);
    both(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
    both(QPalette::Text, Qt::black);
    both(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    both(QPalette::ButtonText, Qt::black);
    both(QPalette::BrightText, Qt::white);
    both(QPalette::Light, Qt::white);
    both(QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3));
    both(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
    both(QPalette::Dark, QColor(0x69, 0x69, 0x69));
    both(QPalette::Shadow, Qt::black);
    both(QPalette::Highlight, QColor(0x00, 0x5A, 0x9E));
    both(QPalette::HighlightedText, Qt::white);
    both(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    both(QPalette::ToolTipText, Qt::black);
    both(QPalette::PlaceholderText, QColor(0x60, 0x60, 0x60));
    both(QPalette::Link, QColor(0x00, 0x00, 0xEE));
    // Greyed texts still readable: #6D6D6D on the face is 4.6:1.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(0x6D, 0x6D, 0x6D));
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
    pal.setColor(QPalette::Disabled, QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    pal.setColor(QPalette::Disabled, QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    return pal;
}

// The WCAG ratio, from 1 for equal colours to 21: black on white gives (1 + 0.05) / (0 + 0.05) =
// 21. The order of the arguments does not matter, and alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool loadQtTranslations() {
    // Turns null when setLanguage's removal deletes the translator, so a later call loads it
    // afresh instead of relying on a dead object.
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
    // A second call keeps the WindowStyle already in place; the application owns the style it is
    // given.
    if (!qobject_cast<WindowStyle*>(QApplication::style()))
        QApplication::setStyle(new WindowStyle);
    QToolTip::setFont(windowFont(kToolTipPt));
    loadQtTranslations();
}

} // namespace vt36
