// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The narrow face of the window that the engine and the detector's handlers write through.
// Controls are addressed by name; frmMain implements it, tests use a fake.
#include <QString>

#include <cstdint>

namespace vt36 {

enum class MessageIcon { None, Information, Warning, Critical, Question };
// What the last request came to, for a status line where the user looks.
enum class ReplyState { Answered, NoAnswer, Refused };

class View {
public:
    virtual ~View() = default;
    virtual QString text(const QString& control) const = 0;
    virtual void setText(const QString& control, const QString& text) = 0;
    // Picked list position, -1 when none is picked.
    virtual int listIndex(const QString& control) const = 0;
    virtual int listCount(const QString& control) const = 0;
    virtual QString listItemText(const QString& control, int index) const = 0;
    // -1 clears the pick; a position the list does not have leaves it as it was.
    virtual void setListIndex(const QString& control, int index) = 0;
    // Toolkit colour value: red in the lowest byte, green next, blue third.
    virtual void setLampColor(const QString& control, std::uint32_t color) = 0;
    virtual void setEnabled(const QString& control, bool enabled) = 0;
    // Modal; an empty title means the application title.
    virtual void showMessage(const QString& text, MessageIcon icon, const QString& title = QString()) = 0;
    virtual void AddMonitorLine(const QString& text) = 0;
    // Shows the port panel as the window's port now is, as after "关闭" when it is closed: asked
    // when someone else (a search) has opened or closed the port. A face without one ignores it.
    virtual void refreshPortPanel() {}
    // The last request's outcome: Answered clears what is shown; NoAnswer and Refused carry the
    // words to show. A face without a status line ignores it.
    virtual void showReplyState(ReplyState, const QString&) {}
};

} // namespace vt36
