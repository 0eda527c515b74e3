// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/accessible.h"

#include "ui/lamp.h"

#include <cstring>

namespace vt36::ui {

namespace {

bool hasOwnCaption(const ControlDef& c) {
    // A text box's or list's caption cell holds its initial text or prompt, not a name.
    return *c.caption &&
           (c.kind == ControlKind::Button || c.kind == ControlKind::Group || c.kind == ControlKind::Label);
}

const ControlDef* groupOf(const ControlDef& c) {
    const ControlDef* container = findControl(c.container);
    return container && container->kind == ControlKind::Group ? container : nullptr;
}

// The nearest control on the same container to the left whose rows take in c's middle.
const ControlDef* leftNeighbour(const ControlDef& c) {
    const int middle = c.top + c.height / 2;
    const ControlDef* best = nullptr;
    for (const ControlDef& o : controls()) {
        if (&o == &c || std::strcmp(o.container, c.container) != 0 || !hasOwnCaption(o))
            continue;
        if (o.left + o.width > c.left || middle < o.top || middle >= o.top + o.height)
            continue;
        if (!best || o.left + o.width > best->left + best->width)
            best = &o;
    }
    return best;
}

} // namespace

QString accessibleName(const ControlDef& c) {
    const QString own = hasOwnCaption(c) ? QString::fromUtf8(c.caption) : QString();
    if (const ControlDef* group = groupOf(c)) {
        const QString groupCaption = QString::fromUtf8(group->caption);
        return own.isEmpty() ? groupCaption : groupCaption + QLatin1Char(' ') + own;
    }
    if (!own.isEmpty())
        return own;
    if (const ControlDef* beside = leftNeighbour(c))
        return accessibleName(*beside);
    return {};
}

QString lampStateText(std::uint32_t color) {
    color &= 0xFFFFFFu;
    if (color == Lamp::kDarkGrey)
        return {};
    return color == 0 ? QStringLiteral("关") : QStringLiteral("开");
}

} // namespace vt36::ui
