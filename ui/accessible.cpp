// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/accessible.h"

#include "device/settings.h"
#include "ui/lamp.h"
#include "ui/language.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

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
        {"shijian", QT_TRANSLATE_NOOP("Accessible", "模块时间")},
    };
    for (const auto& r : kRoles)
        if (std::strcmp(r.name, c.name) == 0)
            return QCoreApplication::translate("Accessible", r.role);
    return {};
}

// The caption of the page c lies on, through its groups; empty for a control on the window.
QString pageOf(const ControlDef& c) {
    const char* container = c.container;
    for (int depth = 0; container && depth < 8; ++depth) {
        for (const PageDef& p : pages())
            if (std::strcmp(p.name, container) == 0)
                return QCoreApplication::translate(kTextContext, p.caption);
        const ControlDef* up = findControl(container);
        container = up ? up->container : nullptr;
    }
    return {};
}

// A group's caption, with its place among the groups of the same container that bear the same
// caption ("温度报警使能设置 2"), so that no two are named alike.
QString groupName(const ControlDef& g) {
    int same = 0;
    int place = 1;
    for (const ControlDef& o : controls()) {
        if (o.kind != ControlKind::Group || std::strcmp(o.container, g.container) != 0 ||
            std::strcmp(o.caption, g.caption) != 0)
            continue;
        ++same;
        if (&o != &g && (o.top < g.top || (o.top == g.top && o.left < g.left)))
            ++place;
    }
    QString name = translatedCaption(g);
    if (same > 1)
        name += QLatin1Char(' ') + QString::number(place);
    return name;
}

QString withPage(const ControlDef& c, const QString& name) {
    const QString page = pageOf(c);
    if (page.isEmpty() || name.isEmpty())
        return name;
    return page + QLatin1Char(' ') + name;
}

} // namespace

QString accessibleName(const ControlDef& c) {
    QString own = hasOwnCaption(c) ? translatedCaption(c) : roleOf(c);
    if (c.kind == ControlKind::Group)
        return withPage(c, groupName(c));
    if (const ControlDef* group = groupOf(c)) {
        QString name = groupName(*group);
        const QString row = rowOf(c);
        if (!row.isEmpty()) {
            // "温度设置 上限 读取": the set button's own caption already begins with its row.
            name += QLatin1Char(' ') + row;
            if (own.startsWith(row))
                own = own.mid(row.size());
            else if (own.endsWith(QLatin1Char(' ') + row, Qt::CaseInsensitive))
                own.chop(row.size() + 1); // "Set high" after "Temperature limits high"
        }
        return withPage(c, own.isEmpty() ? name : name + QLatin1Char(' ') + own);
    }
    if (c.kind == ControlKind::Lamp) {
        // The lamp of the group on its left: that group's name, page and all.
        const ControlDef* beside = leftNeighbour(c);
        const QString base = beside ? accessibleName(*beside) : withPage(c, QString());
        return (base.isEmpty() ? QString() : base + QLatin1Char(' ')) +
               QCoreApplication::translate("Accessible", "指示灯");
    }
    if (!own.isEmpty())
        return withPage(c, own);
    if (const ControlDef* beside = leftNeighbour(c))
        return accessibleName(*beside);
    return {};
}

namespace {

// A list as a screen reader should hear it: by its own name, its pick as the value. Qt's own
// list on Linux gives its current text as the name ("COM1", "300").
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (t == QAccessible::Name || t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return editor() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(list()->view());
        if (index == 1 && editor())
            return QAccessible::queryAccessibleInterface(editor());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (child->object() == list()->view())
            return 0;
        if (editor() && child->object() == editor())
            return 1;
        return -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (list()->view()->isVisible())
                list()->hidePopup();
            else
                list()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
    QLineEdit* editor() const { return list()->isEditable() ? list()->lineEdit() : nullptr; }
};

QAccessibleInterface* listFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    // The window's lists (asked for as soon as they get entries, before their names are set);
    // lists of other windows, a file dialog's, keep Qt's own interface.
    for (QObject* up = object->parent(); up; up = up->parent())
        if (up->inherits("frmMain") || up->inherits("vt36::TrendPage"))
            return new ListAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

void installListAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(listFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QString lampStateText(std::uint32_t color) {
    color &= 0xFFFFFFu;
    if (color == Lamp::kDarkGrey)
        return {};
    return color == 0 ? QCoreApplication::translate("Accessible", "关")
                      : QCoreApplication::translate("Accessible", "开");
}

} // namespace vt36::ui
