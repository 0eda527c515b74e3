// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a screen reader says for each control, derived from the control tables: many buttons read
// only "读取" or "设置", so each name carries its group's caption too.
#include "ui/controls.h"

#include <QString>

#include <cstdint>

namespace vt36::ui {

// The group's caption and the control's own, joined by a blank ("实时温度 读取"). A control without
// a caption of its own in a group takes the group's caption alone; one outside any group (a lamp,
// the clock box) takes the name of the control beside it on its left, on the same row.
QString accessibleName(const ControlDef& control);

// Makes the window's named lists say their names, not their picks, to a screen reader. Once per
// program; before the first list is asked for.
void installListAccessible();

// A lamp's state as its colour shows it: "关" for black, "开" for any other colour the module's
// reply gives, empty while it still shows the dark grey of the start (nothing read yet).
QString lampStateText(std::uint32_t color);

} // namespace vt36::ui
