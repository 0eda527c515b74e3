// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program looks, set once for the whole application: the window's style, its face,
// tooltips in that face, and Qt's own Chinese texts for standard buttons and menus.
#include <QFont>
#include <QStringList>

namespace vt36 {

// The faces tried in order for "宋体": the face itself where it exists, then the substitute that
// fits the layout best, then faces that still draw Chinese.
QStringList windowFamilies();
QFont windowFont(double pointSize, bool bold = false);

// Loads Qt's own Simplified Chinese translations, whatever the user's locale; false when they
// could not be found (standard buttons then keep Qt's built-in English).
bool loadQtTranslations();

// Style, tooltip font and translations for the application. Call once, after QApplication.
void applyWindowLook();

} // namespace vt36
