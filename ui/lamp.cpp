// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/lamp.h"

#include "ui/accessible.h"

#include <QPainter>

namespace vt36 {

Lamp::Lamp(QWidget* parent) : QWidget(parent) {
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
    p.setBrush(toQColor(m_color));
    const qreal side = qMin(width(), height()) - 1.0;
    p.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

} // namespace vt36
