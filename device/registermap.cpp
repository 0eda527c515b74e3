// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/registermap.h"

#include "device/settingstable.h"

#include <algorithm>
#include <vector>

namespace vt36 {

namespace {
using DK = DecodeKind;
using VR = ValueRule;

// Follows the value type alone. Clock and Guard break out of the switch to LogOnly, so a read of
// such a row shows no value.
DK decodeKindOf(const Setting& s) {
    switch (s.type) {
    case ValueType::Tenths:
        return DK::Scaled;
    case ValueType::TenthsOrError:
        return DK::ScaledOrError;
    case ValueType::Signed:
        return DK::Signed;
    case ValueType::Unsigned:
        return DK::Unsigned;
    case ValueType::List:
        return DK::ListPos;
    case ValueType::OnOff:
        return DK::Lamp;
    case ValueType::SensorCode:
        return DK::SensorType;
    case ValueType::Clock:
    case ValueType::Guard:
        break;
    }
    return DK::LogOnly;
}

// Tenths and TenthsOrError share one write rule, because the error value matters only when a reply
// is shown. A List row sends its position even with nothing picked when it carries
// kSendsNonePicked, and is refused otherwise. A Guard row is told apart by its write request code:
// kResetRequestCode selects the reset value, any other code the restart value.
VR valueRuleOf(const Setting& s) {
    switch (s.type) {
    case ValueType::Tenths:
    case ValueType::TenthsOrError:
        return VR::Tenths;
    case ValueType::Signed:
        return VR::SignedWhole;
    case ValueType::Unsigned:
        return VR::UnsignedWhole;
    case ValueType::List:
        return (s.flags & kSendsNonePicked) ? VR::ProtocolPosition : VR::ListPosition;
    case ValueType::SensorCode:
        return VR::SensorCode;
    case ValueType::OnOff:
        return VR::On;
    case ValueType::Guard:
        return s.writeRequestCode == kResetRequestCode ? VR::ResetGuard : VR::RestartGuard;
    case ValueType::Clock:
        break;
    }
    // Only Clock gets here, and setRows() skips clock rows before asking for a rule, so this value
    // reaches no button.
    return VR::Off;
}

// Built from the settings table on the first call and not changed afterwards, so the spans and row
// pointers handed out from it stay valid. Rows keep the table's order.
const std::vector<ReadButton>& readRows() {
    static const std::vector<ReadButton> rows = [] {
        std::vector<ReadButton> out;
        for (const Setting& s : kSettingsTable)
            if (s.readButton)
                out.push_back({s.readButton, s.reg, s.requestCode, s.target, decodeKindOf(s)});
        return out;
    }();
    return rows;
}

const std::vector<SetButton>& setRows() {
    static const std::vector<SetButton> rows = [] {
        std::vector<SetButton> out;
        for (const Setting& s : kSettingsTable) {
            // The clock's button composes a request of its own from the PC's clock.
            if (!s.setButton || s.type == ValueType::Clock)
                continue;
            // The loop variable is a reference, so &s is the address of the table's own row;
            // looping by value would leave each button with a dangling pointer.
            out.push_back({s.setButton, s.reg, s.source, valueRuleOf(s), s.group, s.row, &s});
            // The off button shares the register and setting but always takes the Off rule,
            // writing 0. It is looked at only for a row that also has a set button, since the
            // check above skips the others.
            if (s.offButton)
                out.push_back({s.offButton, s.reg, s.source, VR::Off, s.group, s.row, &s});
        }
        return out;
    }();
    return rows;
}
} // namespace

std::span<const ReadButton> readButtons() {
    return readRows();
}
std::span<const SetButton> setButtons() {
    return setRows();
}

// Compares the text of the names, not their addresses, and returns the first match in table order,
// or nullptr.
const ReadButton* findReadButton(std::string_view button) {
    const auto& rows = readRows();
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const ReadButton& row) { return button == row.button; });
    return it == rows.end() ? nullptr : &*it;
}

// The clock's button gives nullptr too, as setRows() leaves it out; a caller has to handle that
// button separately.
const SetButton* findSetButton(std::string_view button) {
    const auto& rows = setRows();
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const SetButton& row) { return button == row.button; });
    return it == rows.end() ? nullptr : &*it;
}

// If several read rows shared a code, the first in table order would decide how the reply is
// shown.
const ReadButton* readButtonForCode(std::int32_t code) {
    const auto& rows = readRows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const ReadButton& row) { return row.requestCode == code; });
    return it == rows.end() ? nullptr : &*it;
}

const Setting* confirmedWriteForCode(std::int32_t code) {
    for (const Setting& s : kSettingsTable)
        if (s.confirmation && s.writeRequestCode == code)
            return &s;
    return nullptr;
}

// Confirmed writes are looked up first, so their code wins over a read row with the same one.
DecodeKind decodeKindForCode(std::int32_t code) {
    // A write whose echo the window confirms (the reset) has a request code of its own.
    if (confirmedWriteForCode(code))
        return DecodeKind::ResetConfirm;
    const ReadButton* row = readButtonForCode(code);
    return row ? row->kind : DecodeKind::LogOnly;
}

// The default also takes in ResetConfirm and LogOnly, so TextBox does not by itself mean that the
// reply is written to a text box.
TargetKind targetKindOf(DecodeKind kind) {
    switch (kind) {
    case DecodeKind::ListPos:
    case DecodeKind::SensorType:
        return TargetKind::List;
    case DecodeKind::Lamp:
        return TargetKind::Lamp;
    default:
        return TargetKind::TextBox;
    }
}

// The s.target test has to stand before the comparison, because comparing a string_view with a
// null char pointer is undefined.
bool clearsToBlank(std::string_view target) {
    return std::any_of(std::begin(kSettingsTable), std::end(kSettingsTable),
                       [&](const Setting& s) { return s.clearsToBlank && s.target && target == s.target; });
}

} // namespace vt36
