#pragma once
// The one font the window and the splash draw with.
#include <QFont>

namespace vt36::ui {

// "宋体" where it exists; elsewhere fontconfig's CJK fallback still draws the Chinese texts.
QFont songti(double pointSize, bool bold = false);

} // namespace vt36::ui
