#pragma once
// Maker texts used by the window title, the clock box's first text and the splash.
#include <QtGlobal>

namespace vt36 {
// The message boxes' title.
inline constexpr const char* kAppTitle = QT_TRANSLATE_NOOP("frmMain", "VT36调试软件");
// The window's heading and the start of its title.
inline constexpr const char* kProductName = QT_TRANSLATE_NOOP("frmMain", "VT36 调试软件");
inline constexpr const char* kMakerUrl = "www.example.com";
inline constexpr const char* kCompanyName = QT_TRANSLATE_NOOP("frmSplash", "示例测控技术有限公司");
inline constexpr const char* kVersionText = "V1.0";
} // namespace vt36
