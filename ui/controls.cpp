/*
 * Keeps the main window's layout as two tables, one of pages and one of controls, and looks up
 * control rows by name. frmMain::buildControls makes the pages first, then walks the control rows
 * once in order, finding each parent by its container string among the widgets already made. Tab
 * order, retranslation and accessible names read the same rows again later, so an edited cell
 * shows up in all of them. Both tables are built on first use and stay unchanged until the program
 * ends, so pointers to rows may be kept.
 */
#include "ui/controls.h"

#include "device/branding.h"
#include "device/settingstable.h"

#include <cstring>

namespace vt36::ui {

namespace {
// The kind decides which widget buildControls makes and how the other cells are read. A group row
// is also a container: its name may stand in the container cell of later rows, and its caption
// becomes part of their accessible names.
constexpr auto G = ControlKind::Group;
// A button's click reaches the engine as the row's name, except for the four buttons that
// bindEvents connects itself. The settings table refers to buttons by the same strings, so a
// button must be renamed in both places.
constexpr auto B = ControlKind::Button;
// Becomes a one-line edit holding the caption as its initial text, or the monitor pane when
// kMultiLine is set.
constexpr auto T = ControlKind::TextBox;
// A list starts with nothing picked. Its caption is used only with kEditable, where it is shown as
// a prompt; in a pick-only list that cell has no effect.
constexpr auto L = ControlKind::List;
// Label text is drawn from the top of its box, and a box lower than its font's line is made taller
// when built, so leave room below a label.
constexpr auto Lb = ControlKind::Label;
// A lamp takes its accessible name from the captioned control on its left whose rows take in its
// middle. For "slten" the middle is 1080 + 375 / 2 = 1267; "Frame22" covers 600 to 1455 and ends
// at 4080 + 3015 = 7095, left of the lamp's 7200, so it gives the name. Moving either one can
// change what a screen reader says.
constexpr auto Lp = ControlKind::Lamp;

// Each page name serves both as the page's row in pages() and as the container cell of its
// controls, so the two cannot drift apart. "SSTab1_4" is already taken by the trend page that
// buildControls adds itself.
constexpr const char* P1 = "SSTab1_0";
constexpr const char* P2 = "SSTab1_1";
constexpr const char* P3 = "SSTab1_2";
constexpr const char* P4 = "SSTab1_3";

// The module's baud list, as the settings table captions it; the PC's list shows the same rates.
const std::vector<const char*> kBaudEntries = [] {
    // Only the pointers are collected, not the text, so the captions have to live as long as the
    // control table.
    std::vector<const char*> entries;
    // The order is kept because it carries meaning: Load restores the pick of "Combt" from a
    // stored position, so reordering the rates changes what that position selects. Load bounds it
    // by the size of reg::kModuleBaudRates, which therefore has to match the number of entries
    // here.
    for (const vt36::ListEntry& e : vt36::kBaudRateEntries)
        entries.push_back(e.caption);
    // This runs during static initialisation, while controls() copies the result on its first
    // call. Calling controls() from another file's static initialiser could therefore copy a list
    // that is still empty.
    return entries;
}();
// Shared as the tooltip of several lists, on the port panel and on the pages; a change here
// reaches all of them.
constexpr const char* kNo43000 = "不支持43000";
} // namespace

// Row order is tab order. buildControls adds one tab per row and retranslate sets the captions by
// the same index, with the trend page always last.
const std::vector<PageDef>& pages()
{
    // kStartPage is a zero-based index into these rows: 3 opens the window on P4. Inserting or
    // moving a row means checking that constant too.
    static const std::vector<PageDef> kPages{
        {P1, "基本功能"},
        {P2, "传感器"},
        {P3, "声光报警"},
        {P4, "继电器输出"},
    };
    return kPages;
}

// A container must precede what it holds, or buildControls finds no parent and skips the control.
// Positions count from the container's corner: "ComboPort" at 120 in "Frame1" at 240 lands 8 + 16
// = 24 pixels from the client's left edge. Cells left off the end take the ControlDef defaults,
// and a font of 0 means the window's 14.25 points. Names must be unique, since widgets are kept in
// a map by name. Within the pages, row order is also Tab order. Hidden rows are still built, so
// code can reach them by name.
const std::vector<ControlDef>& controls()
{
    // kind, name, container, caption, left, top, width, height, font pt, bold, entries, tooltip, flags, colour
    static const std::vector<ControlDef> kControls{
        // On the window
        {Lb, "Label5", kWindow, "VT36 调试软件", 240, 120, 7920, 615, 27.75, true, {}, "", kCentred, 0xFF0000},
        {G, "Frame1", kWindow, "通迅口", 240, 840, 3930, 1095, 9},
        {G, "Frame15", kWindow, "通迅地址", 4320, 1080, 1215, 810, 10.5},
        {B, "Command25", kWindow, "复位通信参数", 6840, 840, 1335, 495, 9, false, {},
         "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"},
        {B, "Command38", kWindow, "重启模块", 6840, 1440, 1335, 495},
        {B, "Command23", kWindow, "CLR", 7080, 9960, 825, 330},
        {T, "txtMonitor", kWindow, "本软件不支持43000波特率\r\n", 240, 10080, 8010, 1605, 9, false, {}, "", kMultiLine},
        {Lp, "autosenden", kWindow, "", 11520, 3240, 375, 375, 0, false, {}, "", kHidden},

        // Port panel
        {L, "ComboPort", "Frame1", "", 120, 240, 975, 300, 9},
        {L, "Combt", "Frame1", "", 1200, 240, 1215, 330, 10.5, false, kBaudEntries, kNo43000},
        {L, "StopBit", "Frame1", "", 2520, 240, 1215, 330, 10.5, false, {"1", "2"}, "不支持1.5位"},
        {B, "cmdClosePort", "Frame1", "关闭", 480, 600, 555, 345, 9},
        {B, "cmdOpenPort", "Frame1", "打开", 1440, 585, 585, 345, 9},
        {L, "Parity", "Frame1", "", 2520, 600, 1215, 330, 10.5, false, {"None", "Odd", "Even"}, kNo43000},
        {B, "Command1", "Frame1", "自动查找", 4320, 240, 1335, 735, 0, false, {}, "请先关闭串口", kHidden},

        // Slave address
        {T, "Slaveaddr", "Frame15", "0", 105, 315, 975, 375, 0, false, {}, "需要配置的设备的站地址,0为广播地址",
         kCentred},

        // First page
        {B, "tiamset", P1, "设置为当前时间", 120, 600, 2175, 495},
        {T, "shijian", P1, vt36::kMakerUrl, 2400, 600, 4335, 555, 15.75, false, {}, "", kCentred},
        {G, "Frame5", P1, "站地址设置", 120, 1320, 3135, 855, 10.5},
        {B, "Command21", "Frame5", "设置", 120, 360, 855, 375},
        {T, "fhGPRSaddr", "Frame5", "", 1080, 360, 855, 375, 0, false, {}, "", kCentred},
        {B, "Command20", "Frame5", "读取", 2160, 360, 855, 375},
        {G, "Frame7", P1, "波特率", 3600, 1320, 3135, 855, 10.5},
        {B, "Command6", "Frame7", "设置", 120, 360, 735, 375},
        {L, "bt", "Frame7", "", 960, 360, 1215, 330, 10.5, false, kBaudEntries, kNo43000},
        {B, "Command7", "Frame7", "读取", 2280, 360, 735, 375},
        {G, "Frame11", P1, "ID", 120, 2280, 3135, 810, 10.5},
        {T, "random_ID", "Frame11", "", 105, 315, 1695, 375, 0, false, {}, "硬件随机编号", kCentred},
        {B, "Command36", "Frame11", "读取", 2025, 315, 855, 375},
        {G, "Frame24", P1, "停止位", 3600, 2280, 3135, 855, 10.5},
        {B, "Command64", "Frame24", "设置", 120, 360, 735, 375},
        {L, "usart_stop", "Frame24", "", 960, 360, 1215, 330, 10.5, false, {"1.0", "1.5", "2.0"},
         "PC端不支持1.5，可使用2.0停止位测试"},
        {B, "Command65", "Frame24", "读取", 2280, 360, 735, 375},
        {G, "Frame23", P1, "校验", 3600, 3240, 3135, 885, 10.5},
        {B, "Command60", "Frame23", "设置", 120, 360, 735, 375},
        {L, "usart_PS", "Frame23", "", 960, 360, 1215, 330, 10.5, false, {"NONE", "ODD", "EVEN"},
         "可设置为物理量或AD值显示"},
        {B, "Command55", "Frame23", "读取", 2280, 360, 735, 375},

        // Second page
        {G, "Frame3", P2, "实时温度", 480, 960, 3135, 855, 10.5},
        {T, "TC", "Frame3", "", 240, 360, 1695, 375, 0, false, {}, "", kCentred},
        {B, "Command8", "Frame3", "读取", 2160, 360, 855, 375},
        {G, "Frame6", P2, "传感器温度校准", 3840, 960, 3135, 855, 10.5},
        {B, "Command9", "Frame6", "设置", 120, 360, 855, 375},
        {T, "tadjust", "Frame6", "", 1080, 360, 855, 375, 0, false, {}, "", kCentred},
        {B, "Command10", "Frame6", "读取", 2160, 360, 855, 375},
        {G, "Frame8", P2, "实时湿度", 480, 1920, 3135, 855, 10.5},
        {T, "Module_T", "Frame8", "", 240, 360, 1695, 375, 0, false, {}, "", kCentred},
        {B, "Command11", "Frame8", "读取", 2160, 360, 855, 375},
        {G, "Frame13", P2, "传感器湿度校准", 3840, 1920, 3135, 855, 10.5},
        {B, "Command27", "Frame13", "设置", 120, 360, 855, 375},
        {T, "HADJ", "Frame13", "", 1080, 360, 975, 375, 0, false, {}, "", kCentred},
        {B, "Command26", "Frame13", "读取", 2160, 360, 855, 375},
        {G, "Frame30", P2, "测量更新时间", 480, 2880, 3135, 855, 10.5},
        {B, "Command42", "Frame30", "设置", 120, 360, 855, 375},
        {T, "genxinsudu", "Frame30", "", 1080, 360, 855, 375, 0, false, {}, "", kCentred},
        {B, "Command40", "Frame30", "读取", 2160, 360, 855, 375},

        // Third page
        {G, "Frame10", P3, "温度设置", 240, 600, 3495, 1455, 10.5},
        {B, "Command73", "Frame10", "上限设置", 120, 360, 1095, 375, 10.5},
        {T, "slth", "Frame10", "", 1320, 360, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command72", "Frame10", "读取", 2400, 360, 975, 375, 10.5},
        {B, "Command71", "Frame10", "下限设置", 120, 840, 1095, 375, 10.5},
        {T, "sltl", "Frame10", "", 1320, 840, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command70", "Frame10", "读取", 2400, 840, 975, 375, 10.5},
        {G, "Frame21", P3, "湿度设置", 240, 2280, 3495, 1455, 10.5},
        {B, "Command74", "Frame21", "上限设置", 120, 360, 1095, 375, 10.5},
        {T, "slrhh", "Frame21", "", 1320, 360, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command75", "Frame21", "读取", 2400, 360, 975, 375, 10.5},
        {B, "Command76", "Frame21", "下限设置", 120, 840, 1095, 375, 10.5},
        {T, "slrhl", "Frame21", "", 1320, 840, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command77", "Frame21", "读取", 2400, 840, 975, 375, 10.5},
        {G, "Frame22", P3, "温度报警使能设置", 4080, 600, 3015, 855, 10.5},
        {B, "Command79", "Frame22", "打开", 120, 360, 855, 375},
        {B, "Command80", "Frame22", "关闭", 1080, 360, 855, 375},
        {B, "Command78", "Frame22", "读取", 2040, 360, 855, 375},
        {Lp, "slten", P3, "", 7200, 1080, 375, 375},
        {G, "Frame9", P3, "温度报警使能设置", 4080, 2280, 3015, 855, 10.5},
        {B, "Command82", "Frame9", "打开", 120, 360, 855, 375},
        {B, "Command83", "Frame9", "关闭", 1080, 360, 855, 375},
        {B, "Command81", "Frame9", "读取", 2040, 360, 855, 375},
        {Lp, "slrhen", P3, "", 7200, 2760, 375, 375},

        // Fourth page
        {G, "Frame25", P4, "继电器温度动作值设置", 120, 600, 3495, 1455, 10.5},
        {B, "Command39", "Frame25", "上限设置", 120, 360, 1095, 375, 10.5},
        {T, "relayth", "Frame25", "", 1320, 360, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command37", "Frame25", "读取", 2400, 360, 975, 375, 10.5},
        {B, "Command28", "Frame25", "下限设置", 120, 840, 1095, 375, 10.5},
        {T, "relaytl", "Frame25", "", 1320, 840, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command29", "Frame25", "读取", 2400, 840, 975, 375, 10.5},
        {G, "Frame26", P4, "继电器湿度动作值设置", 120, 2160, 3495, 1455, 10.5},
        {B, "Command90", "Frame26", "上限设置", 120, 360, 1095, 375, 10.5},
        {T, "relay_rh_h", "Frame26", "", 1320, 360, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command89", "Frame26", "读取", 2400, 360, 975, 375, 10.5},
        {B, "Command88", "Frame26", "下限设置", 120, 840, 1095, 375, 10.5},
        {T, "relay_rh_l", "Frame26", "", 1320, 840, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command32", "Frame26", "读取", 2400, 840, 975, 375, 10.5},
        {G, "Frame17", P4, "继电器温度回差值", 120, 3720, 3495, 1455, 10.5},
        {B, "Command13", "Frame17", "上限设置", 120, 360, 1095, 375, 10.5},
        {T, "T_H_HC", "Frame17", "", 1320, 360, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command33", "Frame17", "读取", 2400, 360, 975, 375, 10.5},
        {B, "Command31", "Frame17", "下限设置", 120, 840, 1095, 375, 10.5},
        {T, "T_L_HC", "Frame17", "", 1320, 840, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command30", "Frame17", "读取", 2400, 840, 975, 375, 10.5},
        {G, "Frame18", P4, "继电器湿度回差值", 120, 5280, 3495, 1455, 10.5},
        {B, "Command17", "Frame18", "上限设置", 120, 360, 1095, 375, 10.5},
        {T, "RH_H_HC", "Frame18", "", 1320, 360, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command16", "Frame18", "读取", 2400, 360, 975, 375, 10.5},
        {B, "Command15", "Frame18", "下限设置", 120, 840, 1095, 375, 10.5},
        {T, "RH_L_HC", "Frame18", "", 1320, 840, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command14", "Frame18", "读取", 2400, 840, 975, 375, 10.5},
        {G, "Frame27", P4, "温度报警使能设置", 4080, 600, 3015, 855, 10.5},
        {B, "Command92", "Frame27", "打开", 120, 360, 855, 375},
        {B, "Command91", "Frame27", "关闭", 1080, 360, 855, 375},
        {B, "Command93", "Frame27", "读取", 2040, 360, 855, 375},
        {Lp, "Shape_relay_t", P4, "", 7320, 960, 375, 375},
        {G, "Frame28", P4, "温度报警使能设置", 4080, 1560, 3015, 855, 10.5},
        {B, "Command95", "Frame28", "打开", 120, 360, 855, 375},
        {B, "Command94", "Frame28", "关闭", 1080, 360, 855, 375},
        {B, "Command96", "Frame28", "读取", 2040, 360, 855, 375},
        {Lp, "Shape_relay_rh", P4, "", 7320, 1800, 375, 375},
        {G, "Frame29", P4, "RY-T继电器动作测试", 4080, 2520, 3015, 855, 10.5},
        {B, "Command97", "Frame29", "打开", 120, 360, 1095, 375},
        {B, "Command86", "Frame29", "关闭", 1560, 360, 1095, 375},
        {G, "Frame14", P4, "RY-H继电器动作测试", 4080, 3600, 3015, 855, 10.5},
        {B, "Command84", "Frame14", "打开", 120, 360, 1095, 375},
        {B, "Command85", "Frame14", "关闭", 1560, 360, 1095, 375},
        {G, "Frame16", P4, "继电器动作模式", 4080, 4560, 3495, 975, 12},
        {B, "Command12", "Frame16", "设置", 120, 360, 855, 375, 12},
        {L, "mosi", "Frame16", "模式选择", 1080, 360, 1335, 300, 9, false, {"远程模式", "模式1", "模式2"}, "",
         kEditable},
        {B, "Command43", "Frame16", "读取", 2640, 360, 735, 375},
        {G, "Frame19", P4, "继电器延时设置(秒）", 4080, 5640, 3495, 1935, 10.5},
        {Lb, "Label6", "Frame19", "动作时间", 120, 240, 1455, 255},
        {B, "Command58", "Frame19", "设置", 120, 600, 1095, 375, 10.5},
        {T, "relayontime", "Frame19", "", 1320, 600, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command57", "Frame19", "读取", 2400, 600, 975, 375, 10.5},
        {Lb, "Label8", "Frame19", "断开时间", 120, 1080, 1335, 255},
        {B, "Command59", "Frame19", "设置", 120, 1440, 1095, 375, 10.5},
        {T, "relayofftime", "Frame19", "", 1320, 1440, 975, 405, 10.5, false, {}, "", kCentred},
        {B, "Command18", "Frame19", "读取", 2400, 1440, 975, 375, 10.5},

        // Groups that are never shown, on the window beyond its right edge
        {G, "Frame20", kWindow, "电阻值", 8280, 4800, 3135, 855, 10.5, false, {}, "", kHidden},
        {T, "RESDATA", "Frame20", "", 240, 360, 1695, 375, 0, false, {}, "热电阻模式下也可以读到电阻值", kCentred},
        {B, "Command41", "Frame20", "读取", 2160, 360, 855, 375},
        {G, "Frame12", kWindow, "自动发送协议", 8280, 3840, 3135, 855, 10.5, false, {}, "", kHidden},
        {B, "Command3", "Frame12", "设置", 120, 360, 735, 375},
        {L, "protocol", "Frame12", "请选择", 960, 360, 1215, 330, 10.5, false, {"协议1", "协议2"}, kNo43000, kEditable},
        {B, "Command24", "Frame12", "读取", 2280, 360, 735, 375},
        {G, "Frame2", kWindow, "自动发送功能", 8280, 2880, 3135, 855, 10.5, false, {}, "", kHidden},
        {B, "Command19", "Frame2", "打开", 120, 360, 855, 375},
        {B, "Command22", "Frame2", "关闭", 1080, 360, 855, 375},
        {B, "Command2", "Frame2", "读取", 2040, 360, 855, 375},
        {G, "Frame4", kWindow, "传感器类型设置", 8280, 5880, 3135, 810, 10.5, false, {}, "(-12.8-12.7)", kHidden},
        {B, "Command34", "Frame4", "设置", 120, 360, 855, 375},
        {L, "sensor_type", "Frame4", "", 1080, 360, 975, 330, 10.5, false,
         {"PT100", "PT1000", "K", "J", "R", "S", "T", "E", "B", "N", "RES"}, "RTD型可选PT100/PT1000,TC型可选8种类型"},
        {B, "Command35", "Frame4", "读取", 2160, 360, 855, 375},
    };
    // Handed out by reference, so callers share one table and row addresses stay valid.
    return kControls;
}

// Finds the first row with exactly this name, case included, by a linear scan. The name must not
// be null, as it goes straight to strcmp; an empty one simply matches no row.
const ControlDef* findControl(const char* name)
{
    // The loop variable has to be a reference: the address returned must be that of the table's
    // row, not of a copy that dies with the loop.
    for (const auto& c : controls())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    // Null is an ordinary answer, since the window and the pages are containers without rows here.
    // For "Command21" pageOf looks up "Frame5", moves on to its container "SSTab1_0" and matches a
    // page; for a control on the window the lookup gives null and ends the climb.
    return nullptr;
}

} // namespace vt36::ui
