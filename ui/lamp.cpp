// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/lamp.h"

#include "ui/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace vt36 {

namespace {

// A lamp is read as a check box that only the module sets: screen readers announce the role and
// its state ("已选中" when lit) where a plain widget would be "filler".
class LampAccessible : public QAccessibleWidget {
public:
    explicit LampAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = true;
        st.readOnly = true;
        const auto* lamp = static_cast<const Lamp*>(widget());
        st.checked = lamp->color() != Lamp::kDarkGrey && lamp->color() != 0;
        return st;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* lampFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("vt36::Lamp") && object && object->isWidgetType())
        return new LampAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

Lamp::Lamp(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(lampFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleDescription(ui::lampStateText(m_color));
}

void Lamp::setColor(uint color) {
    color &= 0xFFFFFFu;
    if (color == m_color)
        return;
    m_color = color;
    // A screen reader cannot see the colour: it reads the state instead.
    setAccessibleDescription(ui::lampStateText(m_color));
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
    emit colorChanged(m_color);
}

QColor Lamp::toQColor(uint color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QSize Lamp::sizeHint() const {
    return {25, 25};
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rim takes the system's window-background colour: the background of text boxes and lists
    // (Base), not the face of the form.
    p.setPen(QPen(palette().color(QPalette::Base), 1));
    p.setBrush(palette().color(QPalette::Base));
    const qreal side = qMin(width(), height()) - 1.0;
    const QRectF outer((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.drawEllipse(outer);
    p.setPen(QPen(ringColor(), 1));
    p.setBrush(toQColor(m_color));
    p.drawEllipse(outer.adjusted(1.5, 1.5, -1.5, -1.5));
}

} // namespace vt36
