// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windowstyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

namespace vt36 {

// Adapts the platform style in two places: group boxes get their own layout and an etched frame
// broken by the caption, and focus is shown as a dotted rectangle on buttons, combo boxes and
// wherever the style is asked for a focus frame. Group box painting takes its frame and caption
// rectangles from subControlRect, so layout and drawing agree. Everything else goes to
// QProxyStyle, and no state is kept between calls.
WindowStyle::WindowStyle() : QProxyStyle() {}

QRect WindowStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* option, SubControl sc,
                                  const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (cc != CC_GroupBox || !group)
        return QProxyStyle::subControlRect(cc, option, sc, widget);

    const QRect r = group->rect;
    // A pixel above and below the font's line: some faces' Chinese ink reaches just past it.
    const int captionHeight = group->fontMetrics.height() + 2;
    // The frame's top line runs through the middle of the caption. With a font height of 16,
    // captionHeight is 18 and the frame starts 9 pixels down; without a caption it starts at the
    // top edge.
    const int lineY = group->text.isEmpty() ? 0 : captionHeight / 2;
    switch (sc) {
    case SC_GroupBoxFrame:
        return r.adjusted(0, lineY, 0, 0);
    case SC_GroupBoxLabel: {
        if (group->text.isEmpty())
            return {};
        const int width = group->fontMetrics.horizontalAdvance(group->text) + 2 * kCaptionPad;
        // visualRect mirrors the caption to the right-hand side in right-to-left layouts.
        return visualRect(group->direction, r,
                          QRect(r.left() + kCaptionIndent, r.top(), width, captionHeight));
    }
    case SC_GroupBoxContents:
        // Children start below both the line and the caption: in the example of height 16, max(11,
        // 18) gives 18. An untitled box only needs the 2 pixels of the etched line.
        return r.adjusted(2, std::max(lineY + 2, group->text.isEmpty() ? 2 : captionHeight), -2, -2);
    case SC_GroupBoxCheckBox:
        return {};
    default:
        return QProxyStyle::subControlRect(cc, option, sc, widget);
    }
}

void WindowStyle::drawFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette) {
    painter->save();
    QPen pen(palette.color(QPalette::WindowText), 1, Qt::DotLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the given width and height, so the
    // rectangle is shrunk to stay inside rect.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void WindowStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (pe == PE_FrameFocusRect) {
        drawFocusFrame(painter, option->rect, option->palette);
        return;
    }
    QProxyStyle::drawPrimitive(pe, option, painter, widget);
}

void WindowStyle::drawControl(ControlElement ce, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    // The base style paints first, as its button face would otherwise cover the dotted frame.
    QProxyStyle::drawControl(ce, option, painter, widget);
    if (ce == CE_PushButton && (option->state & State_HasFocus))
        drawFocusFrame(painter, option->rect.adjusted(3, 3, -3, -3), option->palette);
}

void WindowStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (cc != CC_GroupBox || !group) {
        QProxyStyle::drawComplexControl(cc, option, painter, widget);
        if (cc == CC_ComboBox && (option->state & State_HasFocus))
            drawFocusFrame(painter, option->rect.adjusted(2, 2, -2, -2), option->palette);
        return;
    }
    painter->save();
    const QRect frame = subControlRect(cc, option, SC_GroupBoxFrame, widget);
    const QRect label = subControlRect(cc, option, SC_GroupBoxLabel, widget);
    if (group->subControls & SC_GroupBoxFrame) {
        // An etched line, broken where the caption sits on it.
        QRegion clip(frame);
        if (!label.isEmpty())
            clip -= QRegion(label);
        painter->setClipRegion(clip);
        painter->setPen(group->palette.color(QPalette::Mid));
        painter->drawRect(frame.adjusted(0, 0, -2, -2));
        painter->setPen(group->palette.color(QPalette::Light));
        // Shifted one pixel from the Mid rectangle, and drawn over it where they cross. In a frame
        // 100 wide, Mid spans columns 0 to 98 and Light 1 to 99.
        painter->drawRect(frame.adjusted(1, 1, -1, -1));
        // The clip excludes the caption's rectangle, so the text would not appear if clipping
        // stayed on.
        painter->setClipping(false);
    }
    if ((group->subControls & SC_GroupBoxLabel) && !label.isEmpty()) {
        const QColor color =
            group->textColor.isValid() ? group->textColor : group->palette.color(QPalette::WindowText);
        QPalette pal = group->palette;
        pal.setColor(QPalette::WindowText, color);
        drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, pal,
                     group->state & State_Enabled, group->text, QPalette::WindowText);
    }
    painter->restore();
}

} // namespace vt36
