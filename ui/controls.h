// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as data: one row per control, in twips, in the order the controls are built
// (every container comes before what it holds).
#include <cstdint>
#include <vector>

namespace vt36::ui {

enum class ControlKind { Group, Button, TextBox, List, Label, Lamp };

enum ControlFlag : unsigned {
    kNoFlags = 0,
    kHidden = 1u << 0,    // never shown for the life of the window
    kCentred = 1u << 1,   // text centred
    kMultiLine = 1u << 2, // multi-line text box, vertical scroll bar only
    kEditable = 1u << 3,  // list whose text the user may type; caption is a prompt, not an entry
};

inline constexpr std::uint32_t kDefaultColor = 0xFFFFFFFFu;
inline constexpr double kWindowFontPt = 14.25;
inline constexpr int kTwipsPerPixel = 15;

// Containers: kWindow, a page name from kPages, or the name of a group row.
inline constexpr const char* kWindow = "frmMain";
inline constexpr const char* kTabContainer = "SSTab1";

struct PageDef {
    const char* name;    // objectName of the page widget
    const char* caption; // tab caption
};

struct ControlDef {
    ControlKind kind;
    const char* name;
    const char* container;
    const char* caption;          // caption, initial text or prompt
    int left, top, width, height; // twips from the container's client corner
    double fontPt = 0;            // 0: the window's font
    bool bold = false;
    std::vector<const char*> entries = {};
    const char* tooltip = "";
    unsigned flags = kNoFlags;
    std::uint32_t textColor = kDefaultColor; // toolkit colour value, red in the lowest byte
};

// Window geometry in twips.
inline constexpr int kClientWidthTwips = 8355;
inline constexpr int kClientHeightTwips = 11745;
inline constexpr int kTabStripTwips = 400;
// The tab container, placed on the window.
inline constexpr int kTabLeft = 240, kTabTop = 2040, kTabWidth = 7935, kTabHeight = 7815;
// Which page the window opens on.
inline constexpr int kStartPage = 3;

const std::vector<PageDef>& pages();
const std::vector<ControlDef>& controls();
const ControlDef* findControl(const char* name);

// Twips to device-independent pixels, rounded to the nearest.
constexpr int twipsToPixels(int twips) {
    return (twips * 2 + kTwipsPerPixel) / (2 * kTwipsPerPixel);
}

} // namespace vt36::ui
