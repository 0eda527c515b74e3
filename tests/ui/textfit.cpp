// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/textfit.h"

#include "device/settings.h"
#include "ui/controls.h"
#include "ui/frmmain.h"
#include "ui/language.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <cstring>

namespace vt36::test {

namespace {

// QLineEdit keeps this much room between its contents rectangle and its text.
constexpr int kLineEditMargin = 2;

// A push button has no alignment property to ask, so its centred caption is stated here. Combo
// boxes and group boxes reach the last line, which fits the left edge that textArea() gives them.
Qt::Alignment alignmentOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->alignment();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->alignment();
    if (qobject_cast<const QPushButton*>(w))
        return Qt::AlignCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The values a box shows for its setting, from the settings table: its most negative and its
// widest, as the window writes them ("-3276.8"), and a sample the layout cut before ("-100.5").
QStringList valuesOf(const char* box) {
    QStringList texts;
    // The loop does not stop at a match, so when several settings name the same box each adds its
    // texts. A box that is no setting's target yields an empty list.
    for (const Setting& s : allSettings()) {
        if (!s.target || std::strcmp(s.target, box) != 0)
            continue;
        switch (s.type) {
        // Such a box can show the error word or a number, so this case adds the word and falls
        // through for the numbers.
        case ValueType::TenthsOrError:
            texts << QStringLiteral("错误");
            [[fallthrough]];
        case ValueType::Tenths:
            // The limits are held in tenths, so 250 stands for 25.0; dividing by 10.0 rather than
            // 10 keeps the decimal.
            texts << QLocale().toString(s.min / 10.0, 'f', 1) << QLocale().toString(s.max / 10.0, 'f', 1)
                  << QLocale().toString(-100.5, 'f', 1);
            break;
        case ValueType::Signed:
        case ValueType::Unsigned:
            texts << QString::number(s.min) << QString::number(s.max);
            break;
        default:
            break;
        }
    }
    return texts;
}

// An empty caption adds nothing, so a control may yield no texts at all; measureTexts() then has
// no entry for it.
QStringList textsOf(const ui::ControlDef& def) {
    QStringList texts = valuesOf(def.name);
    if (def.kind == ui::ControlKind::TextBox && (def.flags & ui::kMultiLine))
        return texts; // the pane wraps its lines
    // In the language installed now (the table's own Chinese when none is).
    if (*def.caption)
        texts << ui::translatedCaption(def);
    for (const char* e : def.entries)
        texts << ui::translatedEntry(def, e);
    const QString name = QString::fromLatin1(def.name);
    if (name == QLatin1String("ComboPort"))
        for (int n = 1; n <= 100; ++n)
            texts << QStringLiteral("COM%1").arg(n);
    if (name == QLatin1String("shijian")) {
        // What the clock button writes there; every digit is as wide as any other in these faces.
        texts << QDateTime(QDate(2026, 12, 31), QTime(23, 58, 58))
                     .toString(
                         QCoreApplication::translate("vt36::CommandEngine", "yyyy年MM月dd日HH时mm分ss秒"));
    }
    return texts;
}

} // namespace

// The advance is checked apart from the ink because spaces take width without leaving ink, while a
// glyph's ink can reach past its advance. Both rectangles use QRect's inclusive right and bottom,
// so plain differences count pixels: an area from 2 to 51 with ink ending at 54 gives 3. Starting
// from 0 keeps spare room from giving a negative result.
int TextFit::overflow() const {
    int worst = std::max(0, advance - area.width());
    worst = std::max(worst, area.left() - ink.left());
    worst = std::max(worst, ink.right() - area.right());
    worst = std::max(worst, area.top() - ink.top());
    worst = std::max(worst, ink.bottom() - area.bottom());
    return worst;
}

QRect textArea(const QWidget* w) {
    const QStyle* style = w->style();
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        // The option is filled by hand because the widget's own initStyleOption() is protected.
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.features = QStyleOptionButton::None;
        return style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    }
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->contentsRect();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.rect = e->rect();
        opt.lineWidth = e->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        QRect r =
            style->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
        return r.adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        // An editable list draws its text in an inner line edit. The recursive call answers in
        // that editor's coordinates, so its position is added to get back to those of the combo
        // box.
        if (QLineEdit* edit = c->lineEdit())
            return textArea(edit).translated(edit->pos());
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = false;
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        opt.currentText = c->currentText();
        // The label is drawn one pixel inside the edit field on either side.
        return style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
            .adjusted(1, 0, -1, 0);
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        const QRect frame = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, g);
        // The caption may run as far right as it starts from the left edge.
        const int inset = label.left() - frame.left();
        // With a frame 200 wide and the label starting 9 in, the caption gets 200 - 18 = 182. The
        // label's own width is left out of it, as that follows the title shown now.
        return QRect(label.left(), label.top(), frame.width() - 2 * inset, label.height());
    }
    return w->rect();
}

QList<TextFit> measureTexts(const frmMain& window, const QString& family) {
    QList<TextFit> out;
    for (const ui::ControlDef& def : ui::controls()) {
        const QWidget* w = window.control(QString::fromLatin1(def.name));
        if (!w)
            continue;
        QFont font = w->font();
        if (!family.isEmpty())
            font.setFamilies({family});
        const QFontMetrics fm(font);
        // Taken once for each control, from the widget as it stands and in its own font; family
        // changes only the text measurements below.
        const QRect area = textArea(w);
        const Qt::Alignment align = alignmentOf(w);
        for (const QString& text : textsOf(def)) {
            TextFit fit;
            fit.control = QString::fromLatin1(def.name);
            fit.text = text;
            fit.area = area;
            fit.advance = fm.horizontalAdvance(text);
            int x = area.left();
            // A centred text that is too wide starts left of the area: width 40 and advance 50
            // give an offset of -5, and overflow() reports 10 from the advance. For right
            // alignment the 1 makes up for the inclusive right(): an area from 0 to 39 and an
            // advance of 30 start the text at 10.
            if (align & Qt::AlignHCenter)
                x = area.left() + (area.width() - fit.advance) / 2;
            else if (align & Qt::AlignRight)
                x = area.right() + 1 - fit.advance;
            int lineTop = area.top();
            if (align & Qt::AlignVCenter)
                lineTop = area.top() + (area.height() - fm.height()) / 2;
            else if (align & Qt::AlignBottom)
                lineTop = area.bottom() + 1 - fm.height();
            // tightBoundingRect() is relative to the baseline, with ink above it at negative y, so
            // it is moved down to the line's top plus the ascent. In an area 20 high from 0, a
            // centred line of height 16 and ascent 12 starts at 2 with its baseline at 14; ink
            // topping out at -9 then lands at 5.
            fit.ink = fm.tightBoundingRect(text).translated(x, lineTop + fm.ascent());
            out << fit;
        }
    }
    return out;
}

} // namespace vt36::test
