// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqtt.h"

#include "cli/mqttlib.h"
#include "cli/mqtttls.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSysInfo>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vt36::cli {

namespace {

// Hands a watch's samples and states to an MQTT broker without making the reading side wait for
// the network. A module's sample or silence is turned into JSON and passed to the publisher, which
// sends it at once or leaves it in the topic's single waiting slot. The library's callbacks run on
// its network thread and move things on: a connection sends what waits and repeats the states, an
// acknowledgement releases the next message. Both sides share the topic table, flags and counters
// under one mutex. start() has to succeed before anything is published, and close() says offline,
// waits for acknowledgements and stops the thread.
constexpr unsigned kRetryFirstS = 1; // reconnect backoff: 1, 2, 4 ... 30 s
constexpr unsigned kRetryLongestS = 30;
std::string mosquittoText(int rc);

// MOSQ_ERR_ERRNO only says that the system call's reason is in errno, so this must be called
// before anything else can overwrite errno.
std::string mosquittoText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquittoLibrary(nullptr)->mosquitto_strerror(rc);
}

} // namespace

const char* qualityWord(MqttQuality q) {
    switch (q) {
    case MqttQuality::Good:
        return "good";
    case MqttQuality::SensorError:
        return "sensor_error";
    case MqttQuality::Invalid:
        return "invalid";
    case MqttQuality::Refused:
        return "refused";
    case MqttQuality::NoAnswer:
        return "no_answer";
    case MqttQuality::NotRead:
        return "not_read";
    }
    // Reached only by a value outside the enum; with no default in the switch, the compiler can
    // still warn when a new quality has no word.
    return "no_answer";
}

// Each reading puts two entries under the setting's key: its value in the object itself and its
// quality word in the nested "quality" object. The value stays null unless the quality ends as
// good, so a consumer never gets a number that did not parse.
QByteArray sampleJson(const std::vector<MqttReading>& readings, std::optional<std::uint16_t> hardwareId,
                      const std::string& time, std::uint64_t seq) {
    QJsonObject o, quality;
    for (const auto& r : readings) {
        const Setting& s = *r.setting;
        const auto word = r.words ? formatValue(s, *r.words) : std::nullopt;
        QJsonValue v(QJsonValue::Null);
        // Three cases: no words keeps the caller's reason, words that formatValue cannot express
        // are Invalid, the rest start as Good and may still be downgraded below.
        MqttQuality q = !r.words ? r.missing : word ? MqttQuality::Good : MqttQuality::Invalid;
        if (word && s.type == ValueType::TenthsOrError && *word == "error")
            q = MqttQuality::SensorError;
        if (q == MqttQuality::Good) {
            switch (s.type) {
            case ValueType::Tenths:
            case ValueType::TenthsOrError:
            case ValueType::Signed:
            case ValueType::Unsigned: {
                double number = 0;
                const auto [ptr, ec] = std::from_chars(word->data(), word->data() + word->size(), number);
                // The whole text has to be a number: "23.5" becomes 23.5, while a text with
                // anything left over after the digits becomes Invalid and stays null.
                if (ec == std::errc() && ptr == word->data() + word->size())
                    v = number;
                else
                    q = MqttQuality::Invalid;
                break;
            }
            case ValueType::OnOff:
                v = *word == "on";
                break;
            default:
                v = QString::fromStdString(*word);
            }
        }
        o.insert(QLatin1String(s.key), v);
        quality.insert(QLatin1String(s.key), QLatin1String(qualityWord(q)));
    }
    o.insert(QLatin1String("quality"), quality);
    // insert() replaces an existing key, so if hardware_id was also among the readings, the value
    // passed in here is the one that is sent.
    o.insert(QLatin1String("hardware_id"), hardwareId ? QJsonValue(*hardwareId) : QJsonValue());
    o.insert(QLatin1String("time"), QString::fromStdString(time));
    o.insert(QLatin1String("seq"), static_cast<qint64>(seq));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The member order matters: m_target is declared before m_statusTopic, so its prefix is already in
// place when the whole status topic is built from it.
MqttPublisher::MqttPublisher(MqttTarget target, std::string statusTopic)
    : m_target(std::move(target)),
      m_statusTopic(statusTopic.empty() ? std::string() : m_target.prefix + "/" + statusTopic) {}

MqttPublisher::~MqttPublisher() {
    // A watch that ended by an error still says offline, briefly waiting for the broker to take it.
    close(2000);
}

// Sets every option before the first connection, since the will, the login and TLS take effect
// when connecting. Then there are two ways on: a TLS broker that does not take TCP connections yet
// is left to a thread of our own, otherwise the library connects and this waits for the first
// answer. An empty return means publishing may begin, not that the broker is connected.
std::string MqttPublisher::start(int waitMs) {
    std::string loadError;
    m_api = mosquittoLibrary(&loadError);
    if (!m_api)
        return loadError;
    // A broker drops the older of two clients with the same id, so host name and process id keep
    // two runs apart. The host name is cut to 63 characters.
    const std::string id = "vt36ctl-" + QSysInfo::machineHostName().left(63).toStdString() + "-" +
                           std::to_string(QCoreApplication::applicationPid());
    m_mosq = m_api->mosquitto_new(id.c_str(), true, this);
    if (!m_mosq)
        return "cannot set up the MQTT client: " + std::string(std::strerror(errno));
    m_api->mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    m_api->mosquitto_connect_callback_set(m_mosq, &MqttPublisher::onConnect);
    m_api->mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    m_api->mosquitto_publish_callback_set(m_mosq, &MqttPublisher::onPublish);
    m_api->mosquitto_log_callback_set(m_mosq, &MqttPublisher::onLog);
    m_api->mosquitto_reconnect_delay_set(m_mosq, kRetryFirstS, kRetryLongestS, true);
    const std::string& status = m_statusTopic;
    // The broker publishes the will itself when the connection ends without a proper disconnect. 7
    // is the length of "offline"; it goes out with QoS 1 and retained, like the messages it stands
    // in for.
    int rc = !status.empty() ? m_api->mosquitto_will_set(m_mosq, status.c_str(), 7, "offline", 1, true)
                             : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS && !m_target.user.empty())
        rc = m_api->mosquitto_username_pw_set(m_mosq, m_target.user.c_str(),
                                              m_target.password ? m_target.password->c_str() : nullptr);
    if (rc == MOSQ_ERR_SUCCESS && m_target.tls) {
        const bool client = !m_target.certFile.empty();
        // Without a CA file the system's certificates are used. mosquitto_tls_set is then needed
        // only for a client certificate; with neither, this option is the whole TLS set-up.
        if (m_target.caFile.empty())
            rc = m_api->mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc == MOSQ_ERR_SUCCESS && (client || !m_target.caFile.empty()))
            // No passphrase is ever asked for: an encrypted key fails here instead of waiting at a
            // terminal.
            rc = m_api->mosquitto_tls_set(m_mosq, m_target.caFile.empty() ? nullptr : m_target.caFile.c_str(),
                                          nullptr, client ? m_target.certFile.c_str() : nullptr,
                                          client ? m_target.keyFile.c_str() : nullptr,
                                          [](char*, int, int, void*) { return 0; });
        if (rc != MOSQ_ERR_SUCCESS)
            return "cannot set up TLS for the broker" +
                   (m_target.caFile.empty() ? std::string() : " with --mqtt-ca " + m_target.caFile) +
                   (client ? " and the client certificate " + m_target.certFile + " with its key " +
                                 m_target.keyFile + " (a key with a passphrase is not taken)"
                           : std::string()) +
                   ": " + mosquittoText(rc);
    }
    if (rc != MOSQ_ERR_SUCCESS)
        return "cannot set up the MQTT client: " + mosquittoText(rc);
    // Stored before any connection exists, so the first successful onConnect() finds "online" as a
    // sticky message and sends it. Marking the topic as a state keeps it out of the sample counts.
    if (!status.empty()) {
        std::lock_guard lock(m_mutex);
        m_topics[status].sticky = QByteArray("online");
        m_topics[status].state = true;
    }
    // libmosquitto (2.0.11) turns at full speed, and cannot be stopped, on a TLS connection refused
    // at its very first try: that first try waits, in a thread of ours, until the broker takes TCP
    // connections. Its own reconnects later are sound.
    if (m_target.tls && tcpReachable(m_target.host, m_target.port, std::min(waitMs, 2000)) == Reachable::No) {
        std::lock_guard lock(m_mutex);
        // start() returns before any connection here, so from now on onLog() must queue errors as
        // notices instead of keeping them for start() to return.
        m_startDone = true;
        noteLocked("the MQTT broker at " + m_target.where() +
                   " does not answer yet; reading the modules and trying again");
        // With the loss already said, the first successful connection is announced as "is back".
        m_lostSaid = true;
        m_firstTry = std::thread([this] {
            // The waits are 1, 2, 4, 8 and 16 s, then 30 s each time, as doubling 16 to 32 is
            // capped.
            for (unsigned delayS = kRetryFirstS;; delayS = std::min(delayS * 2, kRetryLongestS)) {
                {
                    std::unique_lock wait(m_mutex);
                    // wait_for returns the predicate's value: true means close() wants the thread
                    // to end, false that the delay has passed. The lock is released before the
                    // probe, which may take up to 2 s.
                    if (m_changed.wait_for(wait, std::chrono::seconds(delayS), [this] { return m_closing; }))
                        return;
                }
                if (tcpReachable(m_target.host, m_target.port, 2000) != Reachable::Yes)
                    continue;
                // Checking m_closing and setting m_started under one lock leaves close() with just
                // two cases: the library was never started, or it is running and needs the full
                // goodbye.
                std::lock_guard held(m_mutex);
                if (m_closing)
                    return;
                m_api->mosquitto_connect_async(m_mosq, m_target.host.c_str(), m_target.port,
                                               m_target.keepAliveS);
                m_started = m_api->mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS;
                return;
            }
        });
        return {};
    }
    rc = m_api->mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS)
        return "cannot start the MQTT client's thread: " + mosquittoText(rc);
    // Set as soon as the thread runs, so that close() also stops it when one of the returns below
    // reports an error.
    m_started = true;
    rc = m_api->mosquitto_connect_async(m_mosq, m_target.host.c_str(), m_target.port, m_target.keepAliveS);
    std::unique_lock lock(m_mutex);
    if (rc == MOSQ_ERR_EAI)
        return "cannot find the broker's host " + m_target.host;
    // MOSQ_ERR_ERRNO is let through: a refused or unreachable connection counts as a broker that
    // is not there yet, and the network thread tries again.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO)
        return "cannot connect to the broker at " + m_target.where() + ": " + mosquittoText(rc) +
               (m_startError.empty() ? "" : " (" + m_startError + ")");
    // Ends early on an accepted or refused connection (onConnect) or on a library error (onLog).
    // Running out of time is no failure; the checks below sort out which case it was.
    m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_answered; });
    if (m_refusal != 0)
        return "the broker at " + m_target.where() +
               " refused the connection: " + m_api->mosquitto_connack_string(m_refusal);
    // A certificate not trusted, a host name it does not name: no retry makes that right.
    if (!m_connected && !m_startError.empty())
        return "cannot connect to the broker at " + m_target.where() + ": " + tlsInWords(m_startError);
    m_startDone = true;
    if (!m_connected) {
        noteLocked("the MQTT broker at " + m_target.where() +
                   " does not answer yet; reading the modules and trying again");
        m_lostSaid = true;
    }
    return {};
}

// Matches fragments of the TLS library's error text and puts them in terms of the command line.
// What it does not recognise is returned unchanged, so no error gets lost.
std::string MqttPublisher::tlsInWords(const std::string& error) const {
    auto has = [&](const char* text) { return error.find(text) != std::string::npos; };
    // The library's text does not say what is wrong with the certificate, so tlsRefusalReason is
    // asked with the same host, port and CA file; the raw text remains if it finds nothing.
    if (has("certificate verify failed")) {
        const std::string why = tlsRefusalReason(m_target.host, m_target.port, m_target.caFile);
        return why.empty() ? error : why;
    }
    if (has("host name verification failed"))
        return "its certificate does not name " + m_target.host;
    if (has("certificate required"))
        return "it wants a client certificate: give --mqtt-cert FILE --mqtt-key FILE";
    // These are alerts from the broker about the certificate we presented, unlike the cases above,
    // where our side rejected the broker's.
    if (has("unknown ca") || has("bad certificate") || has("certificate unknown") ||
        has("certificate expired"))
        return "it did not take the client certificate " + m_target.certFile + " (" + error + ")";
    if (has("wrong version number") || has("packet length too long"))
        return "it does not speak TLS on this port (mqtt:// for a plain one)";
    return error;
}

// The caller must hold m_mutex. Notices are queued rather than printed because many arise on the
// network thread; takeNotices() hands them to the caller's own thread.
void MqttPublisher::noteLocked(std::string text) {
    m_notices.push_back(std::move(text));
}

std::vector<std::string> MqttPublisher::takeNotices() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_notices, {});
}

bool MqttPublisher::connected() const {
    std::lock_guard lock(m_mutex);
    return m_connected;
}

// A topic adds at most one to each figure and can be in both, with one message unacknowledged and
// a newer one behind it.
MqttPublisher::Counts MqttPublisher::counts() const {
    std::lock_guard lock(m_mutex);
    Counts c;
    for (const auto& [name, t] : m_topics) {
        c.inFlight += t.inFlight != 0;
        c.waiting += t.waiting.has_value();
    }
    c.sent = m_sent;
    c.replaced = m_replaced;
    return c;
}

// The caller must hold m_mutex through the call: the acknowledgement arrives on the network thread
// and onPublish() looks it up in m_byMid, so the id has to be stored before that callback gets the
// lock.
void MqttPublisher::sendLocked(const std::string& topic, Topic& t, QByteArray payload) {
    int mid = 0;
    const int rc = m_api->mosquitto_publish(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                            payload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS) {
        t.inFlight = mid;
        m_byMid[mid] = topic;
        ++m_sent;
    } else {
        t.waiting = std::move(payload); // e.g. out of memory: tried again on the next acknowledgement
    }
}

void MqttPublisher::publish(const std::string& subtopic, QByteArray payload, bool sticky) {
    publishTopic(m_target.prefix + "/" + subtopic, std::move(payload), sticky);
}

// Sends at once if the topic is free, otherwise fills the waiting slot. With samples 1, 2 and 3
// given before 1 is acknowledged, 2 waits and is then replaced by 3, so m_replaced is 1. Nothing
// is accepted before start() has created the client or once closing has begun.
void MqttPublisher::publishTopic(const std::string& topic, QByteArray payload, bool sticky) {
    std::lock_guard lock(m_mutex);
    if (!m_mosq || m_closing)
        return;
    Topic& t = m_topics[topic];
    // The copy is taken before the payload is moved on below. A topic once marked as a state stays
    // one, even if a later call is not sticky.
    if (sticky) {
        t.sticky = payload;
        t.state = true;
    }
    if (!t.state)
        ++m_samples;
    if (m_connected && t.inFlight == 0) {
        sendLocked(topic, t, std::move(payload));
        return;
    }
    if (t.waiting)
        ++m_replaced;
    t.waiting = std::move(payload);
}

// Runs on the network thread for every connection attempt the broker answers, refused ones
// included; self is the pointer given to mosquitto_new.
void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_mutex);
    p->m_answered = true;
    if (rc != 0) {
        // Said once for each new refusal, a lost broker said already or not: a password changed
        // at the broker is "not authorised", never only "lost".
        if (p->m_refusal != rc && p->m_started && p->m_startDone)
            p->noteLocked("the broker at " + p->m_target.where() + " refused the connection: " +
                          p->m_api->mosquitto_connack_string(rc) + "; trying again");
        p->m_refusal = rc;
        p->m_lostSaid = true;
        p->m_changed.notify_all();
        return;
    }
    p->m_refusal = 0;
    p->m_connected = true;
    p->m_everConnected = true;
    // After a successful connection the same library error counts as news again and may be said
    // once more.
    p->m_errorsSaid.clear();
    if (p->m_lostSaid)
        p->noteLocked("the MQTT broker at " + p->m_target.where() + " is back; publishing again");
    p->m_lostSaid = false;
    // What waited, and each state again (a restarted broker may have lost them). A topic whose
    // message the library still holds gets it resent by the library; its newer one follows its
    // acknowledgement, so the broker keeps the newest.
    for (auto& [topic, t] : p->m_topics) {
        if (t.inFlight != 0)
            continue;
        // The waiting message goes first because for a state it is at least as new as the sticky
        // copy: publishTopic() stores both together. While closing, old states are not repeated.
        if (t.waiting)
            p->sendLocked(topic, t, *std::exchange(t.waiting, std::nullopt));
        else if (t.sticky && !p->m_closing)
            p->sendLocked(topic, t, *t.sticky);
    }
    p->m_changed.notify_all();
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_mutex);
    // An rc other than 0 is a connection lost without our asking. inFlight and m_byMid are left
    // alone, since the library resends those messages and their acknowledgements still come under
    // the same ids.
    const bool was = p->m_connected;
    p->m_connected = false;
    if (rc != 0 && was && !p->m_closing && !p->m_lostSaid) {
        p->noteLocked("lost the MQTT broker at " + p->m_target.where() +
                      "; reading the modules on, keeping each one's latest sample, reconnecting");
        p->m_lostSaid = true;
    }
    p->m_changed.notify_all();
}

void MqttPublisher::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own errors (a certificate not trusted, a host name that does not match) say
    // more than "does not answer"; each once until a connection succeeds. They hold no password.
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_mutex);
    if (!p->m_everConnected && !p->m_startDone) {
        // Before the first connection such an error is the set-up's, not the network's: start() says it.
        if (p->m_startError.empty())
            p->m_startError = text;
    } else if (p->m_errorsSaid.insert(text).second) {
        p->noteLocked(std::string("MQTT: ") + text);
    }
    p->m_answered = true; // the first try has failed: start() need not wait longer
    p->m_changed.notify_all();
}

// Called when the broker has acknowledged a QoS 1 message. It frees the topic and at once sends
// what waited behind it, so each topic moves on at the broker's pace.
void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_mutex);
    const auto it = p->m_byMid.find(mid);
    if (it == p->m_byMid.end())
        return;
    // Copied, because erasing the entry destroys the string it refers to.
    const std::string topic = it->second;
    p->m_byMid.erase(it);
    Topic& t = p->m_topics[topic];
    if (!t.state)
        ++p->m_samplesTaken;
    if (t.inFlight == mid)
        t.inFlight = 0;
    if (t.inFlight == 0 && t.waiting && p->m_connected)
        p->sendLocked(topic, t, *std::exchange(t.waiting, std::nullopt));
    p->m_changed.notify_all();
}

// Had samples 1 to 3 been given, 2 replaced and 1 and 3 acknowledged, this would be 3 - 2 = 1.
// Samples still waiting or in flight count too, so the figure is final only after close().
std::uint64_t MqttPublisher::samplesNotTaken() const {
    std::lock_guard lock(m_mutex);
    return m_samples - m_samplesTaken;
}

// Ends the first-try thread, then says offline and waits, and last stops the library's thread and
// frees the client. A second call, such as the destructor's after an explicit close, finds m_mosq
// null and does nothing.
void MqttPublisher::close(int waitMs, bool untilDelivered) {
    if (!m_mosq)
        return;
    if (m_firstTry.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            // If that thread has started the library in the meantime, m_closing stays false so
            // that the offline message below is still sent.
            if (!m_started)
                m_closing = true; // the first try gives up; nothing was ever handed to the library
        }
        m_changed.notify_all();
        // Joined without the mutex held, because the thread needs it to wake up and to finish.
        m_firstTry.join();
    }
    if (m_started) {
        std::unique_lock lock(m_mutex);
        if (!m_closing && !m_statusTopic.empty()) {
            const std::string& status = m_statusTopic;
            Topic& t = m_topics[status];
            // Without this, a reconnect during the wait below could send "online" again after
            // "offline".
            t.sticky.reset();
            if (m_connected && t.inFlight == 0)
                sendLocked(status, t, QByteArray("offline"));
            else
                t.waiting = QByteArray("offline");
        }
        // Set only after offline is queued: from here publishTopic() takes nothing more, so the
        // set of messages waited for can only shrink, and the coming disconnect is not reported as
        // a loss.
        m_closing = true;
        // Everything taken by the broker, offline last, or the time is up; without a broker there
        // is nothing to wait for (its will has said offline).
        m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this, untilDelivered] {
            if (!m_connected && !untilDelivered)
                return true;
            for (const auto& [name, t] : m_topics)
                if (t.inFlight != 0 || t.waiting)
                    return false;
            return true;
        });
        // mosquitto_loop_stop waits for the network thread, whose callbacks take m_mutex; keeping
        // the lock would block both.
        lock.unlock();
        // Without a connection the network thread would go on trying: it is stopped instead.
        const bool clean = m_api->mosquitto_disconnect(m_mosq) == MOSQ_ERR_SUCCESS;
        m_api->mosquitto_loop_stop(m_mosq, !clean);
        m_started = false;
    }
    m_api->mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

MqttModule::MqttModule(MqttPublisher& publisher, std::string_view port, int address)
    : m_publisher(publisher), m_topic(portTopic(port) + "/" + std::to_string(address)) {}

// m_online starts empty, which equals neither true nor false, so the first sample or silence
// publishes the status in either case. After that it is published only on a change. Sequence
// numbers start at 1 and run on through silent samples.
void MqttModule::sample(const std::vector<MqttReading>& readings, const std::string& time) {
    if (m_online != true) {
        m_online = true;
        m_publisher.publish(m_topic + "/status", QByteArray("online"), true);
    }
    m_publisher.publish(m_topic, sampleJson(readings, m_hardwareId, time, ++m_seq));
}

void MqttModule::silent(const std::vector<MqttReading>& readings, const std::string& time) {
    // Forgotten so that needsHardwareId() asks for it again when a module answers here, as it may
    // be a different one.
    m_hardwareId.reset();
    if (m_online != false) {
        m_online = false;
        m_publisher.publish(m_topic + "/status", QByteArray("offline"), true);
    }
    m_publisher.publish(m_topic, sampleJson(readings, std::nullopt, time, ++m_seq));
}

} // namespace vt36::cli
