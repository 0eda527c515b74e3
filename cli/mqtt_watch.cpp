// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqtt_watch.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <fstream>

namespace vt36::cli {

// Connects a watch's options and readings to the MQTT publisher. The options are checked first and
// become a broker object, or null when no broker was asked for; a wrong combination ends in a
// usage error before anything connects. For each sample the caller gets the extra settings to
// read, then passes in the values, which are sorted into readings with a quality and given to that
// module's feed. A module's hardware ID, once known, also triggers the Home Assistant discovery
// messages. Closing reports how many samples the broker did not acknowledge.
std::unique_ptr<WatchBroker> WatchBroker::fromOptions(const Options& opt, const std::string& port) {
    if (!opt.mqtt) {
        if (opt.mqttCa || opt.mqttPasswordFile || opt.mqttCert || opt.mqttKey || opt.haDiscovery ||
            opt.haDiscoveryRemove || opt.mqttKeepAliveS)
            fail(kExitUsage, "--mqtt-ca, --mqtt-password-file, --mqtt-cert, --mqtt-key and --ha-discovery go "
                             "with --mqtt URL");
        return nullptr;
    }
    std::string error;
    auto target = parseMqttUrl(*opt.mqtt, &error);
    if (!target)
        fail(kExitUsage, "--mqtt: " + error);
    if (opt.mqttCa) {
        if (!target->tls)
            fail(kExitUsage, "--mqtt-ca is for an mqtts:// broker");
        if (const std::string e = regularFileError(*opt.mqttCa, "--mqtt-ca"); !e.empty())
            fail(kExitUsage, e);
        target->caFile = *opt.mqttCa;
    }
    if (opt.mqttCert.has_value() != opt.mqttKey.has_value())
        fail(kExitUsage, "--mqtt-cert and --mqtt-key go together: the client's certificate and its key");
    if (opt.mqttCert) {
        if (!target->tls)
            fail(kExitUsage, "--mqtt-cert and --mqtt-key are for an mqtts:// broker");
        for (const auto& [option, file] :
             {std::pair{"--mqtt-cert", *opt.mqttCert}, {"--mqtt-key", *opt.mqttKey}})
            if (const std::string e = regularFileError(file, option); !e.empty())
                fail(kExitUsage, e);
        target->certFile = *opt.mqttCert;
        target->keyFile = *opt.mqttKey;
    }
    if (error = completePassword(*target, opt.mqttPasswordFile); !error.empty())
        fail(kExitUsage, error);
    if (opt.mqttKeepAliveS)
        target->keepAliveS = *opt.mqttKeepAliveS;
    std::optional<std::string> haPrefix = opt.haDiscovery;
    if (opt.haDiscoveryRemove && !haPrefix)
        haPrefix = "homeassistant";
    if (haPrefix) {
        // Read by the URL's own rule for a prefix, so that it is one topic level or more, no wildcard.
        std::string why;
        const auto check = parseMqttUrl("mqtt://localhost/" + *haPrefix, &why);
        if (!check || check->prefix != *haPrefix)
            fail(kExitUsage, "--ha-discovery: '" + *haPrefix + "' is no topic prefix" +
                                 (why.empty() ? std::string(" (no '%', no '/' at either end)") : ": " + why));
    }
    auto broker = std::unique_ptr<WatchBroker>(
        new WatchBroker(std::move(*target), port, opt.mqttPasswordFile.has_value()));
    broker->m_haPrefix = haPrefix;
    broker->m_haRemove = opt.haDiscoveryRemove;
    return broker;
}

// Puts the password into this process's environment, which child processes inherit by default. One
// that came from a password file is left out.
void WatchBroker::handOver() const {
    const auto& password = m_publisher.target().password;
    if (password && !m_fromFile)
        qputenv(kPasswordVariable, QByteArray::fromStdString(*password));
}

// m_switches keeps the list as it was before temperature and humidity are added, and discovery
// later works from that copy. If X alone was asked for, X, temperature and humidity are read while
// m_switches holds just X; seen prevents a setting from being read twice.
void WatchBroker::addKeys(std::vector<const Setting*>& readKeys, std::set<std::string>& seen) {
    m_switches = readKeys;
    for (const char* k : {"temperature", "humidity"})
        if (seen.insert(k).second)
            readKeys.push_back(&settingOrFail(k));
}

// A broker that does not answer in time is no error here, only a notice, which is printed at once
// so the user sees why nothing arrives yet.
void WatchBroker::start(std::ostream& err) {
    if (const std::string e = m_publisher.start(); !e.empty())
        fail(kExitNoPort, e);
    sayNotices(err);
}

// Creates the feed on first use. The lock covers only the map; the reference stays valid after it
// because the feed is held by pointer and not moved when others are added. Calls for one module
// should come from one thread at a time.
MqttModule& WatchBroker::module(const std::string& port, int address) {
    std::lock_guard lock(m_mutex);
    auto& m = m_modules[{port, address}];
    if (!m)
        m = std::make_unique<MqttModule>(m_publisher, port, address);
    return *m;
}

// The hardware ID is requested until one has been read, and again after the module has been
// silent, unless this sample reads it anyway.
std::vector<const Setting*> WatchBroker::extraFor(const std::string& port, int address,
                                                  const std::set<std::string>& seen) {
    if (module(port, address).needsHardwareId() && !seen.count("hardware_id"))
        return {&settingOrFail("hardware_id")};
    return {};
}

void WatchBroker::publish(const std::string& port, int address, const std::vector<const Setting*>& readKeys,
                          const std::map<std::string, Session::Value>& values, const std::string& time) {
    MqttModule& feed = module(port, address);
    bool answered = false;
    // One value with words is enough to count the module as online; the others then carry their
    // own reasons.
    for (const auto& [key, v] : values)
        answered = answered || !v.words.empty();
    // Done before the sample is published so that this same sample already carries the ID.
    // Anything but exactly one word is ignored and the ID is asked for again next time.
    if (const auto id = values.find("hardware_id"); id != values.end() && id->second.words.size() == 1)
        feed.setHardwareId(id->second.words[0]);
    std::vector<MqttReading> readings;
    for (const Setting* s : readKeys) {
        const auto v = values.find(s->key);
        if (v != values.end() && !v->second.words.empty()) {
            readings.push_back({s, v->second.words});
            continue;
        }
        // Lost: asked and not answered; an error without that: answered otherwise; neither: the
        // line was not there to ask.
        const MqttQuality why = v == values.end()         ? MqttQuality::NotRead
                                : v->second.lost          ? MqttQuality::NoAnswer
                                : v->second.error.empty() ? MqttQuality::NotRead
                                                          : MqttQuality::Refused;
        readings.push_back({s, std::nullopt, why});
    }
    if (answered)
        feed.sample(readings, time);
    else
        feed.silent(readings, time);
    // Discovery runs once per hardware ID. If a module with ID 5 goes silent and returns as 5,
    // nothing is sent; if 7 answers in its place, the entries of 5 are withdrawn and those of 7
    // published.
    if (m_haPrefix && answered && feed.hardwareId() && feed.discovered != feed.hardwareId())
        discover(feed, port);
}

void WatchBroker::discover(MqttModule& feed, const std::string& port) {
    const std::string& prefix = m_publisher.target().prefix;
    // feed.topic() lacks the prefix and publishTopic() adds none, so the whole topics are put
    // together here.
    const HaModuleTopics topics{prefix + "/" + feed.topic(), prefix + "/" + portTopic(port) + "/line/status",
                                prefix + "/" + feed.topic() + "/status"};
    // Another module in this one's place: its device no longer reads from here.
    if (feed.discovered)
        for (const HaEntity& e : haEntities(*m_haPrefix, *feed.discovered, topics, m_switches, true))
            m_publisher.publishTopic(e.topic, e.payload, true);
    // With m_haRemove set, the same call yields the withdrawing messages instead. They are sticky,
    // so a broker that restarts gets them again and they do not count as samples.
    for (const HaEntity& e : haEntities(*m_haPrefix, *feed.hardwareId(), topics, m_switches, m_haRemove))
        m_publisher.publishTopic(e.topic, e.payload, true);
    feed.discovered = feed.hardwareId();
}

void WatchBroker::sayNotices(std::ostream& err) {
    for (const auto& n : m_publisher.takeNotices())
        err << "vt36ctl: " << n << "\n" << std::flush;
}

// Notices are fetched after the publisher has closed, so those from the final wait are included;
// without a stream they are dropped. The count can still be read then because closing leaves the
// counters in place.
std::uint64_t WatchBroker::close(std::ostream* err, bool untilDelivered) {
    m_publisher.close(3000, untilDelivered);
    if (err)
        sayNotices(*err);
    else
        m_publisher.takeNotices();
    return m_publisher.samplesNotTaken();
}

} // namespace vt36::cli
