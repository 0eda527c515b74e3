// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36ctl's readings into an MQTT broker, through libmosquitto on its own network thread: the line
// never waits for the broker. Per module one retained QoS 1 message with the latest sample, at most
// one handed to the library and one waiting behind it, so an absent broker costs no memory over time.
//
//   PREFIX/<port>/line/status        online while a running watch reads the line, offline at its
//                                    end (or the will of the process reading it)
//   PREFIX/<port>/<address>          {"temperature":23.5,"humidity":45.2,...,"seq":17}
//   PREFIX/<port>/<address>/status   online / offline as the module answers or not
// A module is online for a consumer while its line's status and its own both say online.
#include "cli/mqtturl.h"
#include "device/settings.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;

namespace vt36::cli {

struct MosquittoApi; // libmosquitto's calls, loaded on first use

// Why a value of a sample is missing, for a consumer to alarm on; Good when it is there.
enum class MqttQuality {
    Good,
    SensorError, // the module answered with its sensor's error
    Invalid,     // the module answered with a value that is none of the setting's
    Refused,     // the module answered the read with an exception
    NoAnswer,    // the module did not answer
    NotRead,     // not asked in this sample (its line is lost)
};
// The words consumers see: "good", "sensor_error", "invalid", "refused", "no_answer", "not_read".
const char* qualityWord(MqttQuality q);

// One read setting of a sample: its words, or nothing and why.
struct MqttReading {
    const Setting* setting;
    std::optional<std::vector<std::uint16_t>> words;
    MqttQuality missing = MqttQuality::NoAnswer; // when words is empty
};

// A sample as one JSON object: numbers as numbers, switches as booleans, list entries and the clock
// as their words, null where a value is missing; "quality" names each value's state ("good" or why
// it is missing); then hardware_id, time, seq.
QByteArray sampleJson(const std::vector<MqttReading>& readings, std::optional<std::uint16_t> hardwareId,
                      const std::string& time, std::uint64_t seq);

class MqttPublisher {
public:
    // statusTopic (under the prefix): the state this publisher says, online while it runs,
    // offline at its end and as its will; none when empty.
    explicit MqttPublisher(MqttTarget target, std::string statusTopic = "status");
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts the network thread and waits up to waitMs for the broker's answer. An error text when
    // the set-up fails or the broker refuses us (name, password, TLS); a broker not reached in time
    // is no error: it is said as a notice and tried again in the background.
    std::string start(int waitMs = 3000);

    // The latest message of a topic under the prefix, retained, QoS 1; it replaces one of the same
    // topic still waiting. A sticky one (a state, not a sample) is sent again after a reconnect,
    // since a restarted broker may have lost it.
    void publish(const std::string& subtopic, QByteArray payload, bool sticky = false);
    // The same for a whole topic, outside the prefix (Home Assistant's discovery).
    void publishTopic(const std::string& topic, QByteArray payload, bool sticky = false);

    // offline on its status topic, waits up to waitMs for what is waiting to be taken, disconnects.
    // untilDelivered: waits for the broker even while it is away (a --count run that must know
    // every sample reached it).
    void close(int waitMs = 3000, bool untilDelivered = false);

    // Samples (not states) given to publish() that the broker has not acknowledged: replaced,
    // waiting or in the library's hands.
    std::uint64_t samplesNotTaken() const;

    // Lines for stderr since the last call (lost, back, refused), each said once per change.
    std::vector<std::string> takeNotices();

    bool connected() const;
    const MqttTarget& target() const { return m_target; }

    // What the library holds and what waits behind it, summed over topics (for tests and benchmarks).
    struct Counts {
        std::size_t inFlight = 0;
        std::size_t waiting = 0;
        std::uint64_t sent = 0;     // handed to the library
        std::uint64_t replaced = 0; // dropped for a newer sample of the same topic
    };
    Counts counts() const;

private:
    struct Topic {
        int inFlight = 0; // the library's message id, 0 for none
        std::optional<QByteArray> waiting;
        std::optional<QByteArray> sticky; // the last state, for a reconnect
        bool state = false;               // a status topic, not a sample's
    };
    void sendLocked(const std::string& topic, Topic& t, QByteArray payload);
    void noteLocked(std::string text);
    // A TLS failure of the library's in words: the certificate's fault, or what the broker wants.
    std::string tlsInWords(const std::string& error) const;
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    MqttTarget m_target;
    std::string m_statusTopic; // the whole topic, or empty
    const MosquittoApi* m_api = nullptr;
    mosquitto* m_mosq = nullptr;
    bool m_started = false; // the network thread runs (under m_mutex once m_firstTry runs)
    std::thread m_firstTry; // a TLS broker's first connection, once it takes TCP ones

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_answered = false; // the broker answered the first connect, either way
    int m_refusal = 0;       // the broker's refusal code of the last connect
    bool m_lostSaid = false; // "lost" said, "back" not yet
    bool m_closing = false;
    bool m_everConnected = false;
    bool m_startDone = false;
    std::string m_startError; // the library's error before the first connection
    std::map<std::string, Topic> m_topics;
    std::map<int, std::string> m_byMid;
    std::vector<std::string> m_notices;
    std::set<std::string> m_errorsSaid;
    std::uint64_t m_sent = 0, m_replaced = 0;
    std::uint64_t m_samples = 0, m_samplesTaken = 0;
};

// One module's part of a watch: its topic, sequence numbers and online state.
class MqttModule {
public:
    MqttModule(MqttPublisher& publisher, std::string_view port, int address);

    // The hardware ID is read once when the module comes (back), since a module put in its place
    // has another.
    bool needsHardwareId() const { return !m_hardwareId; }
    std::optional<std::uint16_t> hardwareId() const { return m_hardwareId; }
    // The hardware ID whose discovery configs were published for this topic, if any.
    std::optional<std::uint16_t> discovered;
    void setHardwareId(std::optional<std::uint16_t> id) { m_hardwareId = id; }

    // A sample the module answered: online if it was not, then the data.
    void sample(const std::vector<MqttReading>& readings, const std::string& time);
    // No answer: offline once, then the sample with every value missing and why.
    void silent(const std::vector<MqttReading>& readings, const std::string& time);

    const std::string& topic() const { return m_topic; }

private:
    MqttPublisher& m_publisher;
    std::string m_topic;
    std::optional<bool> m_online;
    std::optional<std::uint16_t> m_hardwareId;
    std::uint64_t m_seq = 0;
};

} // namespace vt36::cli
