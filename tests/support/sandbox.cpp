// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/sandbox.h"

#include "ui/frmmain.h"
#include "ui/settings.h"

// Swaps the program's global store, screen area and message box hooks for the sandbox's own, and
// clears them on destruction.
WindowSandbox::WindowSandbox() {
    install();
}

WindowSandbox::~WindowSandbox() {
    // The handler holds this object's address, so it must go before the members do.
    vt36::setMessageBoxHandler({});
    vt36::setQuestionHandler({});
    vt36::settings::setStoreFile({});
    frmMain::setScreenArea({});
}

void WindowSandbox::install() {
    vt36::settings::setStoreFile(storeFile());
    frmMain::setScreenArea([] { return QRect(0, 0, 1920, 1080); });
    vt36::setMessageBoxHandler([this](const QString& text, vt36::MessageIcon icon, const QString& title) {
        messages << text;
        if (onMessage)
            onMessage(text, icon, title);
    });
}
