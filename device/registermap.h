// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module's register map as the window uses it: which button reads or writes which register,
// where a reply is shown and how a control's value becomes the two data bytes of a write. A view
// of the settings table (device/settingstable.h), where a new setting is one row.
#include "device/settingrow.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vt36 {

// How a reply becomes a display.
enum class DecodeKind {
    Scaled,        // text box: signed value / 10
    ScaledOrError, // as Scaled, except that -2048 shows "错误"
    Signed,        // text box: signed value
    Unsigned,      // text box: 0 to 65535
    ListPos,       // list: pick the position held in the low byte
    Lamp,          // lamp: colour = low byte * 255
    SensorType,    // sensor list: the position of the sensor code in the low byte
    ResetConfirm,  // message when the echoed value is the reset guard value
    LogOnly,       // nothing shown
};

enum class TargetKind { TextBox, List, Lamp };

struct ReadButton {
    const char* button;
    std::uint16_t reg;
    std::int32_t requestCode;
    const char* target;
    DecodeKind kind;
};

// How a set button turns its control's value into data bytes.
enum class ValueRule {
    UnsignedWhole,    // text, rounded, 0 to 65535
    SignedWhole,      // text, rounded, -32768 to 32767, two's complement
    Tenths,           // text * 10, rounded, -32768 to 32767, two's complement
    ListPosition,     // picked position; refused when none is picked
    SensorCode,       // sensor code of the picked entry; refused when none is picked
    ProtocolPosition, // picked position with no refusal: none picked gives -1 = 0x00 0xFF
    On,               // 0x00 0x01
    Off,              // 0x00 0x00
    RestartGuard,     // kRestartGuardValue
    ResetGuard,       // kResetGuardValue, request code 4
};

struct SetButton {
    const char* button;
    std::uint16_t reg;
    const char* source; // control the value comes from; nullptr for fixed values
    ValueRule rule;
    const char* group; // caption of the group, to name it in a refusal
    const char* row;   // row within a two-row group, or nullptr
    // The setting's row: its range, guard value and confirmation are the ones the window uses.
    const Setting* setting;
};

inline constexpr std::int32_t kDetectingRequestCode = -1;
// The one read the window sends on its own: before the first one-register write on a port whose
// echo is not known yet (see CommandEngine::transmit).
inline constexpr std::int32_t kEchoCheckRequestCode = -2;

std::span<const ReadButton> readButtons();
std::span<const SetButton> setButtons();

const ReadButton* findReadButton(std::string_view button);
const SetButton* findSetButton(std::string_view button);
// The read row whose request code is code, or nullptr (handled as LogOnly, or ResetConfirm for 4).
const ReadButton* readButtonForCode(std::int32_t code);
DecodeKind decodeKindForCode(std::int32_t code);
// The write whose echo the window confirms under this request code (the reset), or nullptr.
const Setting* confirmedWriteForCode(std::int32_t code);
TargetKind targetKindOf(DecodeKind kind);

// Text boxes that a read leaves holding a single blank instead of nothing.
bool clearsToBlank(std::string_view target);

} // namespace vt36
