#pragma once
// A window face for handler tests: named texts, lists and enabled states, and the monitor lines.
#include "device/view.h"

#include <QMap>
#include <QString>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

class FakeView : public vt36::View {
public:
    QMap<QString, QString> texts;
    QMap<QString, QStringList> lists;
    QMap<QString, int> picks;
    QMap<QString, bool> enabled;
    QStringList monitor;
    QStringList messages;
    // When set, the time of each monitor line is kept in lineTimes.
    const std::uint32_t* clock = nullptr;
    QList<std::uint32_t> lineTimes;
    // The port the panel shows; refreshPortPanel sets the panel's states as the window does.
    std::function<bool()> portOpen;

    QString text(const QString& control) const override { return texts.value(control); }
    void setText(const QString& control, const QString& text) override { texts[control] = text; }
    int listIndex(const QString& control) const override { return picks.value(control, -1); }
    int listCount(const QString& control) const override { return int(lists.value(control).size()); }
    QString listItemText(const QString& control, int index) const override {
        const QStringList items = lists.value(control);
        return index >= 0 && index < items.size() ? items[index] : QString();
    }
    void setListIndex(const QString& control, int index) override {
        if (index >= -1 && index < listCount(control)) picks[control] = index;
    }
    void setLampColor(const QString&, std::uint32_t) override {}
    void setEnabled(const QString& control, bool on) override { enabled[control] = on; }
    void showMessage(const QString& text, vt36::MessageIcon, const QString&) override { messages << text; }
    void refreshPortPanel() override {
        const bool open = portOpen && portOpen();
        for (const char* name : {"ComboPort", "cmdOpenPort", "Combt", "StopBit", "Parity"})
            enabled[name] = !open;
        enabled["cmdClosePort"] = open;
    }
    void AddMonitorLine(const QString& text) override {
        monitor << text;
        if (clock) lineTimes << *clock;
    }
};
