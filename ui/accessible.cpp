// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/accessible.h"

#include "device/settings.h"
#include "ui/lamp.h"
#include "ui/language.h"

#include <QCoreApplication>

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

bool same(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// The row of a two-row group ("上限", "动作时间") that c belongs to, from the settings table.
QString rowOf(const ControlDef& c) {
    for (const Setting& s : allSettings()) {
        if (!s.row)
            continue;
        if (same(s.target, c.name) || same(s.source, c.name) || same(s.readButton, c.name) ||
            same(s.setButton, c.name) || same(s.offButton, c.name))
            return QCoreApplication::translate("frmMain", s.row);
    }
    return {};
}

// Controls with no caption of their own that a name alone would not tell apart.
QString roleOf(const ControlDef& c) {
    static const struct {
        const char* name;
        const char* role;
    } kRoles[] = {
        {"ComboPort", QT_TRANSLATE_NOOP("Accessible", "串口")},
        {"Combt", QT_TRANSLATE_NOOP("Accessible", "波特率")},
        {"StopBit", QT_TRANSLATE_NOOP("Accessible", "停止位")},
        {"Parity", QT_TRANSLATE_NOOP("Accessible", "校验")},
        {"txtMonitor", QT_TRANSLATE_NOOP("Accessible", "通讯监视")},
    };
    for (const auto& r : kRoles)
        if (std::strcmp(r.name, c.name) == 0)
            return QCoreApplication::translate("Accessible", r.role);
    return {};
}

} // namespace

QString accessibleName(const ControlDef& c) {
    QString own = hasOwnCaption(c) ? translatedCaption(c) : roleOf(c);
    if (const ControlDef* group = groupOf(c)) {
        QString name = translatedCaption(*group);
        const QString row = rowOf(c);
        if (!row.isEmpty()) {
            // "温度设置 上限 读取": the set button's own caption already begins with its row.
            name += QLatin1Char(' ') + row;
            if (own.startsWith(row))
                own = own.mid(row.size());
            else if (own.endsWith(QLatin1Char(' ') + row, Qt::CaseInsensitive))
                own.chop(row.size() + 1); // "Set high" after "Temperature limits high"
        }
        return own.isEmpty() ? name : name + QLatin1Char(' ') + own;
    }
    if (c.kind == ControlKind::Lamp) {
        const ControlDef* beside = leftNeighbour(c);
        const QString base = beside ? accessibleName(*beside) : QString();
        return (base.isEmpty() ? QString() : base + QLatin1Char(' ')) +
               QCoreApplication::translate("Accessible", "指示灯");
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
    return color == 0 ? QCoreApplication::translate("Accessible", "关")
                      : QCoreApplication::translate("Accessible", "开");
}

} // namespace vt36::ui
