// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measures every text of the main window against the area its control draws it in, with the
// window's own style: what a user would see cut.
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

class frmMain;
class QWidget;

namespace vt36::test {

struct TextFit {
    QString control;
    QString text;
    QRect area;      // where the control draws this text, in the control's coordinates
    QRect ink;       // where the text's ink lands, same coordinates
    int advance = 0; // the text's advance width
    bool fits() const { return advance <= area.width() && area.contains(ink); }
    int overflow() const; // worst excess over the area in pixels, 0 when it fits
};

// Every text of every control from the tables, in the language installed now: caption, initial
// text, each list entry, the prompt
// of an editable list, COM1–COM100 for ComboPort and a clock reading for shijian. With family
// set, each control's font is measured in that face instead (same size and weight).
QList<TextFit> measureTexts(const frmMain& window, const QString& family = QString());

// The text area of a control for one of its texts, as its style lays it out.
QRect textArea(const QWidget* control);

} // namespace vt36::test
