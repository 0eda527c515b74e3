// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/messagebox.h"

#include "device/branding.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace vt36 {

namespace {
// Shows messages and yes/no questions through a replaceable handler or, without one, in a modal Qt
// box. Two function-local statics hold the handlers; the setters swap them, and showMessageBox and
// askQuestion read them afresh on each call. A question goes to the question handler first, then
// to the message handler, and only then to a real box.
MessageBoxHandler& handlerSlot() {
    static MessageBoxHandler handler;
    return handler;
}

QuestionHandler& questionSlot() {
    static QuestionHandler handler;
    return handler;
}

QMessageBox::Icon toQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    // None arrives here through its break, as would a value outside the enum.
    return QMessageBox::NoIcon;
}

void modalBox(const QString& text, MessageIcon icon, const QString& title) {
    // The temporary unique_ptr lives until the end of this statement, so the box outlasts exec()
    // and is destroyed once it is closed.
    createMessageBox(text, icon, title)->exec();
}
} // namespace

std::unique_ptr<QMessageBox> createMessageBox(const QString& text, MessageIcon icon, const QString& title) {
    // Its button's text comes from Qt's translations (applyWindowLook loads them).
    return std::make_unique<QMessageBox>(toQtIcon(icon), title, text, QMessageBox::Ok);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    // The old handler is moved out before the slot is overwritten, so a caller can pass the
    // returned one back later to restore it.
    MessageBoxHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void showMessageBox(const QString& text, MessageIcon icon, const QString& title) {
    const QString shownTitle = title.isEmpty() ? QCoreApplication::translate("frmMain", kAppTitle) : title;
    // Copy first: a handler may replace itself while it runs.
    MessageBoxHandler handler = handlerSlot();
    if (handler)
        handler(text, icon, shownTitle);
    else
        modalBox(text, icon, shownTitle);
}

QuestionHandler setQuestionHandler(QuestionHandler handler) {
    QuestionHandler previous = std::move(questionSlot());
    questionSlot() = std::move(handler);
    return previous;
}

bool askQuestion(const QString& text, const QString& title) {
    const QString shownTitle = title.isEmpty() ? QString::fromUtf8(kAppTitle) : title;
    const QuestionHandler question = questionSlot();
    if (question)
        return question(text, shownTitle);
    const MessageBoxHandler message = handlerSlot();
    if (message) {
        message(text, MessageIcon::Question, shownTitle);
        return false;
    }
    QMessageBox box(QMessageBox::Question, shownTitle, text, QMessageBox::Yes | QMessageBox::No);
    // Enter answers yes. Esc or closing the window counts as No, the box's one button with a
    // rejecting role, so the comparison below yields false.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace vt36
