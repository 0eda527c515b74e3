// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program looks, set once for the whole application: the window's style, its face,
// tooltips in that face, and Qt's own Chinese texts for standard buttons and menus.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>

class QWidget;

namespace vt36 {

// The faces tried in order for "宋体": the face itself where it exists, then the substitute that
// fits the layout best, then faces that still draw Chinese.
QStringList chineseFamilies();
// A Latin sans-serif face first, for a language written in Latin letters.
QStringList latinFamilies();
// The window's faces now: the Chinese ones, or the Latin ones before them (setLatinFace).
QStringList windowFamilies();
// The language's choice of face; windowFont() follows, and so does the tooltips' font.
void setLatinFace(bool latin);
bool latinFace();
// Gives root and every widget under it with a font of its own the faces of now, sizes kept.
void refreshFaces(QWidget* root);
// Whether any of the Chinese faces is installed: without one every Chinese text is boxes.
bool chineseFaceInstalled();
QFont windowFont(double pointSize, bool bold = false);

// Loads Qt's own Simplified Chinese translations, whatever the user's locale; false when they
// could not be found (standard buttons then keep Qt's built-in English).
bool loadQtTranslations();

// The window's own light palette, whatever the desktop's: the layout's colours (the blue title,
// the dark grey of an unread lamp) were chosen for a light face, and keep their contrast on it.
QPalette windowPalette();

// WCAG contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Style, tooltip font and translations for the application. Call once, after QApplication.
void applyWindowLook();

} // namespace vt36
