// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's language: Chinese, the source language, or a translation from the committed .ts
// files (vt36_<code>.qm, built by lrelease). Qt's own texts (standard buttons, menus) follow with
// Qt's qtbase_<code>.qm. The choice is kept in the store, section "Config", key "Language".
#include "ui/controls.h"

#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

namespace vt36::ui {

inline constexpr const char* kSourceLanguage = "zh_CN";
inline constexpr const char* kLanguageKey = "Language";
// Where the table's texts are translated.
inline constexpr const char* kTextContext = "frmMain";

// Codes offered: the source language first, then every translation built into the program.
QStringList availableLanguages();
// The language's own name for itself ("中文", "English").
QString languageName(const QString& code);
// Normalises a user's code ("en", "EN", "zh", "zh_CN", "zh-CN"); empty when not offered.
QString matchLanguage(const QString& code);

// The stored choice, the source language when none or an unknown one is stored.
QString storedLanguage();
void storeLanguage(const QString& code);

// Installs the translators of code (removing those of the language before) and sends every
// window a LanguageChange. False, changing nothing, when code is not offered or a file is missing.
bool setLanguage(const QString& code);
QString currentLanguage();

// A table text in the current language. Where one caption serves several groups, the group's
// setting key tells them apart (QT_TRANSLATE_NOOP3's disambiguation).
QString translatedCaption(const ControlDef& c);
QString translatedTooltip(const ControlDef& c);
QString translatedEntry(const ControlDef& c, const char* entry);
// The setting key that disambiguates a group's caption, or nullptr when its caption is its own.
const char* captionDisambiguation(const ControlDef& c);

// Adds "语言" with one checkable entry per language; choosing one switches and stores it.
void addLanguageMenu(QMenu* menu);

} // namespace vt36::ui
