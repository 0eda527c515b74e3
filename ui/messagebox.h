// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every message box of the program goes through here, so tests can record them instead of blocking.
#include "device/view.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;

namespace vt36 {

using MessageBoxHandler = std::function<void(const QString& text, MessageIcon icon, const QString& title)>;

// Replaces the handler and returns the one before; an empty handler restores the modal box.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// The box showMessageBox shows when no handler is set, not yet
// shown; with Qt's translations loaded its one button reads "确定".
std::unique_ptr<QMessageBox> createMessageBox(const QString& text, MessageIcon icon, const QString& title);

// A modal box with an OK button; an empty title means the application title.
void showMessageBox(const QString& text, MessageIcon icon = MessageIcon::None,
                    const QString& title = QString());

// A yes/no question; true for yes. Tests answer through a handler instead of a modal box. With
// no question handler but a message handler set, the message handler gets the text (icon
// Question) and the answer is no, so a test that only records messages never blocks.
using QuestionHandler = std::function<bool(const QString& text, const QString& title)>;
QuestionHandler setQuestionHandler(QuestionHandler handler);
bool askQuestion(const QString& text, const QString& title = QString());

} // namespace vt36
