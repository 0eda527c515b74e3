// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window face of the engine and detector tests: every control the engine may address, with
// the list entries and first states of the real window (a test adds the port panel's lists it
// needs). Writing to a name the window does not have is a test failure, so a misspelt target in a
// table row cannot pass unnoticed.
#include "device/view.h"
#include "tests/support/qtprint.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

class FakeView : public vt36::View {
public:
    static constexpr std::uint32_t kDarkGrey = 0x404040;

    struct Message {
        QString text;
        vt36::MessageIcon icon;
        QString title;
        int monitorLinesBefore; // how many monitor lines were there when it was shown
    };

    FakeView() {
        for (const char* name :
             {"Slaveaddr", "shijian", "fhGPRSaddr", "random_ID",   "TC",           "tadjust",
              "Module_T",  "HADJ",    "genxinsudu", "slth",        "sltl",         "slrhh",
              "slrhl",     "relayth", "relaytl",    "relay_rh_h",  "relay_rh_l",   "T_H_HC",
              "T_L_HC",    "RH_H_HC", "RH_L_HC",    "relayontime", "relayofftime", "RESDATA"})
            texts.insert(QString::fromLatin1(name), QString());
        texts["Slaveaddr"] = QStringLiteral("0");
        const QStringList bauds{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                "19200", "38400", "43000", "56000", "57600", "115200"};
        lists["bt"] = bauds;
        lists["usart_stop"] = QStringList{"1.0", "1.5", "2.0"};
        lists["usart_PS"] = QStringList{"NONE", "ODD", "EVEN"};
        lists["mosi"] = QStringList{"远程模式", "模式1", "模式2"};
        lists["protocol"] = QStringList{"协议1", "协议2"};
        lists["sensor_type"] = QStringList{"PT100", "PT1000", "K", "J", "R", "S", "T", "E", "B", "N", "RES"};
        for (auto it = lists.cbegin(); it != lists.cend(); ++it)
            picks[it.key()] = -1;
        for (const char* name : {"slten", "slrhen", "Shape_relay_t", "Shape_relay_rh", "autosenden"})
            lamps.insert(QString::fromLatin1(name), kDarkGrey);
    }

    QMap<QString, QString> texts;
    QMap<QString, QStringList> lists;
    QMap<QString, int> picks;
    QMap<QString, std::uint32_t> lamps;
    QMap<QString, bool> enabled;
    std::vector<Message> messages;
    QStringList monitor;
    // When set, the time of each monitor line is kept in lineTimes.
    const std::uint32_t* clock = nullptr;
    QList<std::uint32_t> lineTimes;
    // Like the toolkit, a pick made by the program runs the list's own handler.
    std::function<void(const QString& list)> onPicked;
    // The port the panel shows; refreshPortPanel sets the panel's states as the window does.
    std::function<bool()> portOpen;

    QStringList messageTexts() const {
        QStringList out;
        for (const auto& m : messages)
            out << m.text;
        return out;
    }
    // Everything the engine can change, for "nothing changed" checks.
    QString snapshot() const {
        QString s;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            s += it.key() + '=' + it.value() + ';';
        for (auto it = picks.cbegin(); it != picks.cend(); ++it)
            s += it.key() + '#' + QString::number(it.value()) + ';';
        for (auto it = lamps.cbegin(); it != lamps.cend(); ++it)
            s += it.key() + '*' + QString::number(it.value()) + ';';
        return s;
    }

    QString text(const QString& control) const override {
        EXPECT_TRUE(texts.contains(control)) << "no text box " << control.toStdString();
        return texts.value(control);
    }
    void setText(const QString& control, const QString& text) override {
        EXPECT_TRUE(texts.contains(control)) << "no text box " << control.toStdString();
        texts[control] = text;
    }
    int listIndex(const QString& control) const override {
        EXPECT_TRUE(lists.contains(control)) << "no list " << control.toStdString();
        return picks.value(control, -1);
    }
    int listCount(const QString& control) const override {
        EXPECT_TRUE(lists.contains(control)) << "no list " << control.toStdString();
        return int(lists.value(control).size());
    }
    QString listItemText(const QString& control, int index) const override {
        const QStringList items = lists.value(control);
        return index >= 0 && index < items.size() ? items[index] : QString();
    }
    void setListIndex(const QString& control, int index) override {
        EXPECT_TRUE(lists.contains(control)) << "no list " << control.toStdString();
        if (index < -1 || index >= listCount(control))
            return;
        picks[control] = index;
        if (onPicked)
            onPicked(control);
    }
    void setLampColor(const QString& control, std::uint32_t color) override {
        EXPECT_TRUE(lamps.contains(control)) << "no lamp " << control.toStdString();
        lamps[control] = color;
    }
    void setEnabled(const QString& control, bool on) override { enabled[control] = on; }
    void showMessage(const QString& text, vt36::MessageIcon icon, const QString& title) override {
        messages.push_back({text, icon, title, int(monitor.size())});
        // A modal box runs the event loop: tests put what happens meanwhile here.
        if (whileMessageShown)
            whileMessageShown();
    }
    std::function<void()> whileMessageShown;
    void refreshPortPanel() override {
        const bool open = portOpen && portOpen();
        for (const char* name : {"ComboPort", "cmdOpenPort", "Combt", "StopBit", "Parity"})
            enabled[name] = !open;
        enabled["cmdClosePort"] = open;
    }
    struct ReplyStateShown {
        vt36::ReplyState state;
        QString words;
    };
    std::vector<ReplyStateShown> replyStates;
    void showReplyState(vt36::ReplyState state, const QString& words) override {
        replyStates.push_back({state, words});
    }
    void AddMonitorLine(const QString& text) override {
        monitor << text;
        if (clock)
            lineTimes << *clock;
    }
};
