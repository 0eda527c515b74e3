// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's style: the platform's own, except that a group is drawn the way the twips layout
// was made for: the frame's top line runs through the middle of the caption's height and the
// caption sits on that line near the left, so the first row of controls lies inside the frame.
#include <QProxyStyle>

namespace vt36 {

class WindowStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Room between the frame's left edge and the caption, and around the caption on the line.
    static constexpr int kCaptionIndent = 6;
    static constexpr int kCaptionPad = 2;

    WindowStyle();

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* option, SubControl sc,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    // The keyboard focus is a dotted frame in the text colour, on buttons, lists and tabs alike:
    // plain to see on any face.
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // Draws the focus frame inside rect.
    static void drawFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette);
};

} // namespace vt36
