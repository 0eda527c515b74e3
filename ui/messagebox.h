#pragma once
// Every message box of the program goes through here, so tests can record them instead of blocking.
#include "device/view.h"

#include <QString>

#include <functional>

namespace vt36 {

using MessageBoxHandler = std::function<void(const QString& text, MessageIcon icon, const QString& title)>;

// Replaces the handler and returns the one before; an empty handler restores the modal box.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// A modal box with an OK button; an empty title means the application title.
void showMessageBox(const QString& text, MessageIcon icon = MessageIcon::None, const QString& title = QString());

} // namespace vt36
