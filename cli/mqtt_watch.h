// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// watch --mqtt: the broker's part of a watch, in the few calls its loop needs. Every module of
// every line gets its own feed; publish() may be called from each line's own thread.
#include "cli/mqtt.h"
#include "cli/mqttha.h"
#include "cli/session.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vt36::cli {

class WatchBroker {
public:
    // --mqtt and its options checked whole (a Failure, exit 2, when one is bad); nullptr without
    // --mqtt. Nothing is connected yet. port: the line this process reads, whose status
    // (PREFIX/<port>/status) and will it holds; empty in a watch over several lines, whose own
    // process only checks the options and hands them over.
    static std::unique_ptr<WatchBroker> fromOptions(const Options& opt, const std::string& port);

    // Before the processes serving the lines start: the password for them, in the environment
    // (never on their command lines). One from --mqtt-password-file they read themselves.
    void handOver() const;

    // The broker's message holds temperature and humidity whatever the keys: added to the read.
    // keys: the watch's own, whose switches get Home Assistant binary sensors.
    void addKeys(std::vector<const Setting*>& readKeys, std::set<std::string>& seen);

    // Connects once the ports are open (a Failure, exit 3, when the broker refuses us).
    void start(std::ostream& err);

    // What this module's next read needs beyond readKeys: its hardware ID when it is due.
    std::vector<const Setting*> extraFor(const std::string& port, int address,
                                         const std::set<std::string>& seen);

    // One sample: its data when the module answered anything, else its offline state.
    void publish(const std::string& port, int address, const std::vector<const Setting*>& readKeys,
                 const std::map<std::string, Session::Value>& values, const std::string& time);

    // The publisher's notices (lost, back) as "vt36ctl: ..." lines; from the watch's own thread.
    void sayNotices(std::ostream& err);

    // offline, the rest flushed, disconnected; the last notices to err unless it is nullptr.
    // untilDelivered: as MqttPublisher's. The samples the broker did not take.
    std::uint64_t close(std::ostream* err, bool untilDelivered = false);

    // host:port, for messages.
    std::string where() const { return m_publisher.target().where(); }

private:
    WatchBroker(MqttTarget target, const std::string& port, bool fromFile)
        : m_publisher(std::move(target), port.empty() ? std::string() : portTopic(port) + "/line/status"),
          m_fromFile(fromFile) {}
    MqttModule& module(const std::string& port, int address);

    // Home Assistant's configs of a module that answered with its hardware ID: published once a
    // hardware ID (and the old one's removed when another module took its place).
    void discover(MqttModule& feed, const std::string& port);

    MqttPublisher m_publisher;
    bool m_fromFile;
    std::optional<std::string> m_haPrefix; // --ha-discovery
    bool m_haRemove = false;               // --ha-discovery-remove
    std::vector<const Setting*> m_switches;
    std::mutex m_mutex;
    std::map<std::pair<std::string, int>, std::unique_ptr<MqttModule>> m_modules;
};

} // namespace vt36::cli
