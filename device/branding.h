// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Maker texts used by the window title, the clock box's first text and the splash.
// The version they show (kVersionText) is the build's, from project() in CMake.
#include "vt36version.h"

#include <QtGlobal>

namespace vt36 {
// The message boxes' title.
inline constexpr const char* kAppTitle = QT_TRANSLATE_NOOP("frmMain", "VT36调试软件");
// The window's heading and the start of its title.
inline constexpr const char* kProductName = QT_TRANSLATE_NOOP("frmMain", "VT36 调试软件");
inline constexpr const char* kMakerUrl = "www.example.com";
inline constexpr const char* kCompanyName = QT_TRANSLATE_NOOP("frmSplash", "示例测控技术有限公司");
} // namespace vt36
