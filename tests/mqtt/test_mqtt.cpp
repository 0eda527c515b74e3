// SPDX-License-Identifier: GPL-3.0-or-later
// watch --mqtt against a real mosquitto broker, with mosquitto_sub as the independent subscriber;
// vt36ctl runs as its own process (signals, its command line in /proc), the simulated module
// in-process on a pty linked as COM3.
#include "cli/mqtt.h"
#include "cli/mqttha.h"
#include "sim/simulator.h"
#include "tests/support/mosquitto.h"
#include "tests/support/peerprocess.h"
#include "tests/support/pty.h"
#include "vt36version.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vt36::cli;

namespace {

// ---- The URL, the topics and the message, without a broker.

struct UrlRow {
    const char* name;
    const char* url;
    bool ok;
    bool tls;
    const char* host;
    int port;
    const char* user;
    const char* password; // nullptr: none
    const char* prefix;
};

// The row's name, so that test listings (ctest -N) read "GetParam() = <name>", not its bytes.
void PrintTo(const UrlRow& row, std::ostream* os) {
    *os << row.name;
}

UrlRow refused(const char* name, const char* url) {
    return {name, url, false, false, "", 0, "", nullptr, ""};
}

class MqttUrl : public ::testing::TestWithParam<UrlRow> {};

TEST_P(MqttUrl, ParsesOrRefusesWithoutRepeatingThePassword) {
    const UrlRow& r = GetParam();
    std::string error;
    const auto t = parseMqttUrl(r.url, &error);
    ASSERT_EQ(t.has_value(), r.ok) << error;
    if (!r.ok) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(t->tls, r.tls);
    EXPECT_EQ(t->host, r.host);
    EXPECT_EQ(t->port, r.port);
    EXPECT_EQ(t->user, r.user);
    EXPECT_EQ(t->password.has_value(), r.password != nullptr);
    if (r.password) {
        EXPECT_EQ(*t->password, r.password);
    }
    EXPECT_EQ(t->prefix, r.prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MqttUrl,
    ::testing::Values(
        UrlRow{"plain", "mqtt://broker/plant", true, false, "broker", 1883, "", nullptr, "plant"},
        UrlRow{"tlsDefaultPort", "mqtts://broker.example/a/b/", true, true, "broker.example", 8883, "",
               nullptr, "a/b"},
        UrlRow{"userPasswordPort", "mqtt://line1:hunter2@10.0.0.5:1884/site/hall", true, false, "10.0.0.5",
               1884, "line1", "hunter2", "site/hall"},
        UrlRow{"percentEncoded", "mqtt://a%40b:p%3Aw%2F@h/p", true, false, "h", 1883, "a@b", "p:w/", "p"},
        UrlRow{"atInPasswordLastAtWins", "mqtt://u:x@y@h/p", true, false, "h", 1883, "u", "x@y", "p"},
        UrlRow{"ipv6", "mqtt://[::1]:1999/p", true, false, "::1", 1999, "", nullptr, "p"},
        refused("noScheme", "broker:1883/plant"), refused("http", "http://u:hunter2@broker/p"),
        refused("noPrefix", "mqtt://u:hunter2@broker"), refused("emptyPrefix", "mqtt://broker/"),
        refused("wildcardPrefix", "mqtt://u:hunter2@broker/plant/#"),
        refused("emptyLevel", "mqtt://broker/a//b"), refused("badPort", "mqtt://u:hunter2@broker:99999/p"),
        refused("emptyPort", "mqtt://broker:/p"), refused("noHost", "mqtt://u:hunter2@/p"),
        refused("badPercent", "mqtt://u:hunter%zz@h/p"), refused("emptyUser", "mqtt://:hunter2@h/p"),
        // The one host rule of every address: nothing the C library would read as another number.
        refused("leadingZeroPart", "mqtt://u:hunter2@127.0.0.010/p"), refused("octal", "mqtt://0177.0.0.1/p"),
        refused("hexParts", "mqtt://0x7f.1/p"), refused("oneNumber", "mqtt://2130706433/p"),
        refused("shortForm", "mqtt://127.1/p"), refused("zoneId", "mqtt://[fe80::1%25eth0]/p"),
        refused("zoneIdRaw", "mqtt://[fe80::1%eth0]/p"), refused("ipv6Unbracketed", "mqtt://::1/p"),
        refused("badIpv6", "mqtt://[::1::2]/p"), refused("numberLastLabel", "mqtt://plant.10/p"),
        refused("leadingZeroPort", "mqtt://u:hunter2@broker:01883/p"),
        refused("signedPort", "mqtt://broker:+1883/p"), refused("underscoreHost", "mqtt://my_broker/p"),
        // The prefix: no broker's own topics, wildcards (raw or escaped), query, control or bad UTF-8.
        refused("dollarPrefix", "mqtt://broker/$SYS/x"), refused("escapedWildcard", "mqtt://broker/a%23"),
        refused("escapedPlus", "mqtt://broker/a/%2B/b"), refused("query", "mqtt://broker/p?x=1"),
        refused("controlInPrefix", "mqtt://broker/a%0Ab"), refused("nulInPrefix", "mqtt://broker/a%00b"),
        refused("rawControl", "mqtt://broker/a\tb"), refused("badUtf8", "mqtt://broker/a%FFb"),
        refused("overlong", "mqtt://broker/a%C0%AFb"), refused("badPercentPrefix", "mqtt://broker/a%2"),
        refused("escapedEmptyLevel", "mqtt://broker/a%2F%2Fb"),
        refused("controlInUser", "mqtt://u%01:hunter2@h/p"),
        refused("nulInPassword", "mqtt://u:hunter2%00@h/p"),
        UrlRow{"escapedSlashIsALevel", "mqtt://broker/plant%2Fhall2", true, false, "broker", 1883, "",
               nullptr, "plant/hall2"},
        UrlRow{"utf8Prefix", "mqtt://broker/%E8%BD%A6%E9%97%B4", true, false, "broker", 1883, "", nullptr,
               "\xE8\xBD\xA6\xE9\x97\xB4"},
        UrlRow{"ipv4Mapped", "mqtt://[::ffff:192.0.2.1]/p", true, false, "::ffff:192.0.2.1", 1883, "",
               nullptr, "p"},
        UrlRow{"hostNameWithDigits", "mqtt://broker-2.plant7.example/p", true, false,
               "broker-2.plant7.example", 1883, "", nullptr, "p"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MqttUrlLength, APrefixTooLongIsRefusedInOurWords) {
    std::string error;
    EXPECT_TRUE(parseMqttUrl("mqtt://broker/" + std::string(256, 'a'), &error)) << error;
    EXPECT_FALSE(parseMqttUrl("mqtt://broker/" + std::string(257, 'a'), &error));
    EXPECT_NE(error.find("longer than 256 bytes"), std::string::npos) << error;
    EXPECT_FALSE(parseMqttUrl("mqtt://broker/" + std::string(70000, 'a'), &error));
}

TEST(MqttTopic, PortAsGiven) {
    EXPECT_EQ(portTopic("COM3"), "COM3");
    EXPECT_EQ(portTopic("tcp://10.0.0.5:4001"), "10.0.0.5_4001");
    EXPECT_EQ(portTopic("rfc2217://serial-7.plant:2217/"), "serial-7.plant_2217");
    EXPECT_EQ(portTopic("tcp://[fe80::1]:4001"), "fe80::1_4001");
    EXPECT_EQ(portTopic("/dev/ttyUSB0"), "dev_ttyUSB0");
    EXPECT_EQ(portTopic("odd+#name"), "odd__name");
}

TEST(MqttMessage, NumbersNullsSwitchesAndWords) {
    auto row = [](const char* key) { return vt36::findSetting(key); };
    const std::vector<MqttReading> readings{
        {row("temperature"), std::vector<std::uint16_t>{0xF800}}, // the sensor's error
        {row("humidity"), std::vector<std::uint16_t>{452}},
        {row("alarm_temp_high"), std::vector<std::uint16_t>{static_cast<std::uint16_t>(-105)}},
        {row("alarm_temp_enable"), std::vector<std::uint16_t>{1}},
        {row("relay_mode"), std::vector<std::uint16_t>{0}},
        {row("relay_on_time"), std::nullopt, MqttQuality::NoAnswer},
        {row("relay_temp_enable"), std::nullopt, MqttQuality::NotRead},
        {row("alarm_hum_enable"), std::nullopt, MqttQuality::Refused},
        {row("baud_rate"), std::vector<std::uint16_t>{999}}, // none of its entries
    };
    const QByteArray json = sampleJson(readings, 36017, "2026-12-31T10:00:00.000+08:00", 7);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_TRUE(o.value("temperature").isNull());
    EXPECT_TRUE(o.contains("temperature"));
    // Every value's state, so that a consumer tells a sensor error from a silent module.
    const QJsonObject quality = o.value("quality").toObject();
    const std::map<QString, QString> expected{{"temperature", "sensor_error"},
                                              {"humidity", "good"},
                                              {"alarm_temp_high", "good"},
                                              {"alarm_temp_enable", "good"},
                                              {"relay_mode", "good"},
                                              {"relay_on_time", "no_answer"},
                                              {"relay_temp_enable", "not_read"},
                                              {"alarm_hum_enable", "refused"},
                                              {"baud_rate", "invalid"}};
    EXPECT_EQ(quality.size(), static_cast<qsizetype>(expected.size()));
    for (const auto& [key, word] : expected)
        EXPECT_EQ(quality.value(key).toString(), word) << key.toStdString();
    EXPECT_TRUE(o.value("baud_rate").isNull());
    EXPECT_TRUE(o.value("relay_temp_enable").isNull());
    EXPECT_DOUBLE_EQ(o.value("humidity").toDouble(), 45.2);
    EXPECT_DOUBLE_EQ(o.value("alarm_temp_high").toDouble(), -10.5);
    EXPECT_EQ(o.value("alarm_temp_enable"), QJsonValue(true));
    EXPECT_EQ(o.value("relay_mode"), QJsonValue("remote"));
    EXPECT_TRUE(o.value("relay_on_time").isNull());
    EXPECT_EQ(o.value("hardware_id"), QJsonValue(36017));
    EXPECT_EQ(o.value("time"), QJsonValue("2026-12-31T10:00:00.000+08:00"));
    EXPECT_EQ(o.value("seq"), QJsonValue(7));
    EXPECT_TRUE(json.contains("\"humidity\":45.2")) << json.constData(); // a number, never "45.2"
}

// Home Assistant's discovery payloads, checked against the fields its MQTT documentation names
// (integrations/mqtt: discovery topic, device, origin, availability; sensor.mqtt and
// binary_sensor.mqtt: their options): every field ours has is one of those, the ones it needs are
// there, and they point at the topics the watch publishes.
TEST(MqttHomeAssistant, ConfigsUseOnlyDocumentedFields) {
    const std::set<QString> entityFields{
        "availability",   "availability_mode", "device",      "device_class", "name",
        "origin",         "state_class",       "state_topic", "unique_id",    "unit_of_measurement",
        "value_template", "payload_on",        "payload_off"};
    const std::set<QString> deviceFields{"identifiers", "name", "model", "serial_number"};
    const std::set<QString> originFields{"name", "sw_version", "support_url"};
    const std::set<QString> availabilityFields{"topic", "payload_available", "payload_not_available"};
    const std::set<QString> sensorClasses{"temperature", "humidity"}; // of the documented device classes
    const HaModuleTopics topics{"plant/COM3/7", "plant/COM3/line/status", "plant/COM3/7/status"};
    const std::vector<const vt36::Setting*> switches{vt36::findSetting("alarm_temp_enable"),
                                                     vt36::findSetting("relay_mode"), // a list: none
                                                     vt36::findSetting("relay_hum_enable")};
    const auto entities = haEntities("homeassistant", 36017, topics, switches);
    ASSERT_EQ(entities.size(), 4u);
    const QRegularExpression topic(
        R"(^homeassistant/(sensor|binary_sensor)/vt36_36017/[a-zA-Z0-9_-]+/config$)");
    std::set<std::string> uniqueIds;
    for (const HaEntity& e : entities) {
        SCOPED_TRACE(e.topic);
        const auto m = topic.match(QString::fromStdString(e.topic));
        ASSERT_TRUE(m.hasMatch());
        const QJsonObject c = QJsonDocument::fromJson(e.payload).object();
        for (const QString& key : c.keys())
            EXPECT_TRUE(entityFields.count(key)) << key.toStdString();
        for (const char* need : {"name", "unique_id", "state_topic", "value_template", "device", "origin"})
            EXPECT_TRUE(c.contains(need)) << need;
        EXPECT_TRUE(uniqueIds.insert(c.value("unique_id").toString().toStdString()).second);
        EXPECT_EQ(c.value("state_topic"), QJsonValue("plant/COM3/7"));
        const QJsonObject device = c.value("device").toObject();
        for (const QString& key : device.keys())
            EXPECT_TRUE(deviceFields.count(key)) << key.toStdString();
        EXPECT_EQ(device.value("identifiers"), QJsonArray{"vt36_36017"});
        EXPECT_EQ(device.value("model"), QJsonValue("VT36"));
        const QJsonObject origin = c.value("origin").toObject();
        for (const QString& key : origin.keys())
            EXPECT_TRUE(originFields.count(key)) << key.toStdString();
        EXPECT_EQ(origin.value("name"), QJsonValue("vt36ctl"));
        EXPECT_EQ(origin.value("sw_version"), QJsonValue(QString::fromLatin1(vt36::kVersion)));
        // Available by the rule for consumers: the line read and the module answering, both.
        EXPECT_EQ(c.value("availability_mode"), QJsonValue("all"));
        QStringList availability;
        for (const QJsonValue& a : c.value("availability").toArray()) {
            for (const QString& key : a.toObject().keys())
                EXPECT_TRUE(availabilityFields.count(key)) << key.toStdString();
            EXPECT_EQ(a.toObject().value("payload_available"), QJsonValue("online"));
            EXPECT_EQ(a.toObject().value("payload_not_available"), QJsonValue("offline"));
            availability << a.toObject().value("topic").toString();
        }
        EXPECT_EQ(availability, (QStringList{"plant/COM3/line/status", "plant/COM3/7/status"}));
        if (m.captured(1) == "sensor") {
            EXPECT_TRUE(sensorClasses.count(c.value("device_class").toString()));
            EXPECT_EQ(c.value("state_class"), QJsonValue("measurement"));
            EXPECT_TRUE(c.value("value_template")
                            .toString()
                            .contains("value_json." + c.value("device_class").toString()));
        } else {
            EXPECT_EQ(c.value("payload_on"), QJsonValue("ON"));
            EXPECT_EQ(c.value("payload_off"), QJsonValue("OFF"));
        }
    }
    const QJsonObject t = QJsonDocument::fromJson(entities[0].payload).object();
    EXPECT_EQ(t.value("unit_of_measurement"), QJsonValue(QStringLiteral("°C")));
    EXPECT_EQ(QJsonDocument::fromJson(entities[1].payload).object().value("unit_of_measurement"),
              QJsonValue("%"));
    EXPECT_EQ(entities[2].topic, "homeassistant/binary_sensor/vt36_36017/alarm_temp_enable/config");
    // Removal: the same topics, empty payloads.
    const auto removal = haEntities("homeassistant", 36017, topics, switches, true);
    ASSERT_EQ(removal.size(), entities.size());
    for (std::size_t i = 0; i < removal.size(); ++i) {
        EXPECT_EQ(removal[i].topic, entities[i].topic);
        EXPECT_TRUE(removal[i].payload.isEmpty());
    }
}

TEST(MqttPassword, ScrubbedFromTheArgumentsInPlace) {
    std::string a0 = "vt36ctl", a1 = "watch", a2 = "--mqtt", a3 = "mqtt://u:hunter2@h:1/p",
                a4 = "--mqtt=mqtts://v:hunter2@h/q", a5 = "mqtt://x:hunter2@h/not-an-option-value";
    std::vector<char*> argv{a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    const std::size_t size3 = a3.size();
    ::unsetenv(kPasswordVariable);
    takePasswordsOut(args, static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(argv[3], "mqtt://u@h:1/p");
    EXPECT_EQ(std::string(argv[3], size3).find("hunter2"), std::string::npos); // the whole space
    EXPECT_STREQ(argv[4], "--mqtt=mqtts://v@h/q");
    EXPECT_STREQ(argv[5], "mqtt://x:hunter2@h/not-an-option-value");
    // The copy the program runs on has it in the environment instead, for the first URL; the
    // second keeps its own, so that watch refuses two passwords.
    EXPECT_EQ(args[2], "mqtt://u@h:1/p");
    EXPECT_EQ(args[3], "--mqtt=mqtts://v:hunter2@h/q");
    EXPECT_STREQ(std::getenv(kPasswordVariable), "hunter2");
    ::unsetenv(kPasswordVariable);
}

TEST(MqttPassword, OneSourceOnlyAndNeverWithoutAUser) {
    QTemporaryDir dir;
    const QString file = dir.filePath("pw");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("from-file\r\nsecond line\n");
    f.close();
    ::unsetenv(kPasswordVariable);

    auto target = [](const char* url) { return *parseMqttUrl(url, nullptr); };
    MqttTarget t = target("mqtt://u@h/p");
    EXPECT_EQ(completePassword(t, file.toStdString()), "");
    EXPECT_EQ(t.password.value_or(""), "from-file");

    t = target("mqtt://u@h/p");
    ::setenv(kPasswordVariable, "from-env", 1);
    EXPECT_EQ(completePassword(t, std::nullopt), "");
    EXPECT_EQ(t.password.value_or(""), "from-env");
    EXPECT_EQ(std::getenv(kPasswordVariable), nullptr) << "not handed on to children";

    t = target("mqtt://u:in-url@h/p");
    EXPECT_NE(completePassword(t, file.toStdString()), "");
    t = target("mqtt://h/p");
    EXPECT_NE(completePassword(t, file.toStdString()), "");
    t = target("mqtt://u@h/p");
    EXPECT_NE(completePassword(t, (dir.path() + "/missing").toStdString()), "");
}

// Without a broker the publisher holds one message per topic: the newest.
TEST(MqttPublisherAlone, KeepsOnlyTheLatestSampleOfEachTopic) {
    MosquittoBroker nobody; // never started: its port is one nothing listens on
    MqttTarget t = *parseMqttUrl("mqtt://127.0.0.1:9/plant", nullptr);
    MqttPublisher p(t);
    ASSERT_EQ(p.start(200), "");
    for (int i = 0; i < 1000; ++i) {
        p.publish("COM3/1", QByteArray::number(i));
        p.publish("COM4/1", QByteArray::number(i));
    }
    const auto c = p.counts();
    EXPECT_EQ(c.inFlight, 0u);
    EXPECT_EQ(c.waiting, 2u); // the online state waits as the state to send on connecting
    EXPECT_EQ(c.replaced, 2u * 999u);
    const auto notices = p.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("does not answer"), std::string::npos);
    p.close(100);
}

// ---- The program against a real broker.

const QString kPrefix = QStringLiteral("plant");
const QString kModule = QStringLiteral("plant/COM3/1");
const QString kLine = QStringLiteral("plant/COM3/line/status");

// The README's rule for consumers, applied to the retained messages: a module is online while its
// line's status and its own both say online, offline (not answering) while the line says online
// and the module offline; with the line offline nothing reads it.
QString consumerState(const QStringList& retained, const QString& port, int address) {
    const QString line = kPrefix + "/" + port + "/line/status";
    const QString module = kPrefix + "/" + port + "/" + QString::number(address) + "/status";
    if (!retained.contains(line + " online"))
        return "not read";
    if (retained.contains(module + " online"))
        return "online";
    return retained.contains(module + " offline") ? "offline" : "no state";
}

class MqttWatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MosquittoBroker::installed())
            GTEST_SKIP() << "mosquitto is not installed (it is on scripts/packages.txt)";
        ASSERT_TRUE(ports.ok());
        vt36::sim::Options opt;
        opt.drift = false;
        opt.linkPath = ports.path().toStdString() + "/COM3";
        sim = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        prepareBroker();
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    }
    void TearDown() override {
        if (watch.state() != QProcess::NotRunning) {
            watch.kill();
            watch.waitForFinished(3000);
        }
    }
    virtual void prepareBroker() {}

    QString url(const QString& userInfo = {}) const {
        return QStringLiteral("mqtt://") + (userInfo.isEmpty() ? QString() : userInfo + "@") +
               QStringLiteral("127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix);
    }

    void startWatch(const QStringList& args,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        watch.setProcessEnvironment(env);
        watch.start(QStringLiteral(VT36CTL_BIN),
                    QStringList{"--port", "COM3", "watch", "--interval", "0.2"} + args);
        ASSERT_TRUE(watch.waitForStarted(5000));
    }
    // Exit status after the watch ended by itself or by signal (-1 when it had to be killed).
    int finish(int signal = 0, int timeoutMs = 8000) {
        if (signal)
            ::kill(static_cast<pid_t>(watch.processId()), signal);
        if (!watch.waitForFinished(timeoutMs)) {
            watch.kill();
            watch.waitForFinished(3000);
            return -1;
        }
        out += watch.readAllStandardOutput();
        err += watch.readAllStandardError();
        return watch.exitStatus() == QProcess::NormalExit ? watch.exitCode() : -2;
    }
    QString stderrSoFar() {
        err += watch.readAllStandardError();
        return QString::fromUtf8(err);
    }
    // True once the watch has said text on stderr.
    bool waitForStderr(const QString& text, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!stderrSoFar().contains(text)) {
            if (deadline.hasExpired())
                return false;
            watch.waitForReadyRead(20);
        }
        return true;
    }

    static QJsonObject json(const QString& payload) {
        return QJsonDocument::fromJson(payload.toUtf8()).object();
    }
    static int seqOf(const QString& payload) { return json(payload).value("seq").toInt(); }

    TempPortDir ports;
    std::unique_ptr<vt36::sim::Simulator> sim;
    MosquittoBroker broker;
    MqttSubscriber sub;
    QProcess watch;
    QByteArray out, err;
};

TEST_F(MqttWatch, SamplesAsNumbersRetainedWithOnlineThenOffline) {
    ASSERT_TRUE(sub.start(broker, kPrefix + "/#"));
    startWatch({"temperature", "alarm_temp_enable", "relay_mode", "--count", "3", "--mqtt", url()});
    ASSERT_EQ(finish(), 0) << err.toStdString();
    ASSERT_TRUE(sub.waitFor(kLine + " offline", 3000)) << sub.lines().join('\n').toStdString();

    const QStringList lines = sub.lines();
    EXPECT_EQ(lines.first(), kLine + " online");
    EXPECT_EQ(lines.last(), kLine + " offline");
    EXPECT_TRUE(lines.contains("plant/COM3/1/status online"));
    const QStringList samples = sub.payloads(kModule);
    ASSERT_EQ(samples.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = json(samples[i]);
        EXPECT_EQ(o.value("seq"), QJsonValue(i + 1));
        EXPECT_EQ(o.value("temperature"), QJsonValue(23.5)) << samples[i].toStdString();
        EXPECT_EQ(o.value("humidity"), QJsonValue(45.2)) << "always there, asked or not";
        EXPECT_EQ(o.value("alarm_temp_enable").type(), QJsonValue::Bool);
        EXPECT_EQ(o.value("relay_mode").type(), QJsonValue::String);
        EXPECT_EQ(o.value("hardware_id"), QJsonValue(36017));
        EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$)")
                        .match(o.value("time").toString())
                        .hasMatch())
            << o.value("time").toString().toStdString();
    }
    // A subscriber that comes later finds the state and the newest sample.
    const QStringList retained = retainedMessages(broker, kPrefix + "/#");
    EXPECT_TRUE(retained.contains(kLine + " offline")) << retained.join('\n').toStdString();
    EXPECT_TRUE(retained.contains("plant/COM3/1/status online"));
    EXPECT_EQ(consumerState(retained, "COM3", 1), "not read");
    EXPECT_TRUE(retained.contains("plant/COM3/1 " + samples.last()));
}

TEST_F(MqttWatch, SensorErrorIsNull) {
    sim->setSensorError(true);
    ASSERT_TRUE(sub.start(broker, kModule));
    startWatch({"--count", "1", "--mqtt", url()});
    EXPECT_EQ(finish(), 0) << "the module answered: a sensor error is a value";
    ASSERT_TRUE(sub.waitFor(kModule + " {", 3000, true));
    const QJsonObject o = json(sub.payloads(kModule).first());
    EXPECT_TRUE(o.contains("temperature") && o.value("temperature").isNull());
    EXPECT_TRUE(o.contains("humidity") && o.value("humidity").isNull());
    EXPECT_EQ(o.value("quality").toObject().value("temperature"), QJsonValue("sensor_error"));
    EXPECT_EQ(o.value("hardware_id"), QJsonValue(36017)) << "the module answered";
}

// Every end of a watch leaves the same picture: the line not read, the module never said to be
// offline while it answered. Ctrl-C and SIGTERM say it themselves (a read cut short is no
// sample), a killed watch leaves it to the broker's will.
class MqttWatchThirty : public MqttWatch {
protected:
    void prepareBroker() override {
        // Thirty modules, so that the stop comes in the middle of a sample.
        vt36::sim::Options opt;
        opt.drift = false;
        for (int a = 1; a <= 30; ++a)
            opt.addresses.push_back(static_cast<std::uint8_t>(a));
        opt.linkPath = ports.path().toStdString() + "/COM3";
        sim.reset();
        sim = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
};

class MqttWatchEnd : public MqttWatchThirty, public ::testing::WithParamInterface<int> {};

TEST_P(MqttWatchEnd, LineNotReadAndNoModuleOffline) {
    ASSERT_TRUE(sub.start(broker, kPrefix + "/#"));
    watch.start(QStringLiteral(VT36CTL_BIN),
                {"--port", "COM3", "--addresses", "1-30", "watch", "--interval", "0.05", "--mqtt", url()});
    ASSERT_TRUE(watch.waitForStarted(5000));
    ASSERT_TRUE(sub.waitForCount("plant/COM3/30", 2, 8000))
        << stderrSoFar().toStdString() << sub.lines().join('\n').toStdString();
    QThread::msleep(137); // somewhere in the next sample
    const int status = finish(GetParam());
    if (GetParam() != SIGKILL) {
        EXPECT_EQ(status, 0) << err.toStdString();
    }
    ASSERT_TRUE(sub.waitFor(kLine + " offline", 3000)) << sub.lines().join('\n').toStdString();
    EXPECT_EQ(sub.lines().last(), kLine + " offline");
    EXPECT_EQ(sub.payloads(kLine), (QStringList{"online", "offline"}));
    const QStringList retained = retainedMessages(broker, "plant/#");
    for (int a = 1; a <= 30; ++a) {
        const QString module = "plant/COM3/" + QString::number(a) + "/status";
        EXPECT_EQ(sub.payloads(module), QStringList{"online"}) << module.toStdString();
        EXPECT_EQ(consumerState(retained, "COM3", a), "not read");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MqttWatchEnd, ::testing::Values(SIGINT, SIGTERM, SIGKILL), [](const auto& row) {
        return std::string(row.param == SIGINT ? "CtrlC" : row.param == SIGTERM ? "Terminated" : "Killed");
    });

// Polling groups: the settings at their own interval, temperature and humidity at every sample;
// a line that cannot keep its interval says so once, with what a sample takes.
TEST_F(MqttWatchThirty, PollingGroupsAndALineThatFallsBehind) {
    ASSERT_TRUE(sub.start(broker, "plant/COM3/1"));
    watch.start(QStringLiteral(VT36CTL_BIN),
                {"--port", "COM3", "--addresses", "1", "watch", "--interval", "0.2", "--every",
                 "relay_mode,alarm_temp_enable=0.8", "--count", "9", "--mqtt", url()});
    ASSERT_TRUE(watch.waitForStarted(5000));
    ASSERT_EQ(finish(), 0) << err.toStdString();
    ASSERT_TRUE(sub.waitForCount("plant/COM3/1", 9, 3000)) << sub.lines().join('\n').toStdString();
    const QStringList samples = sub.payloads("plant/COM3/1");
    std::vector<int> withSettings;
    for (int i = 0; i < samples.size(); ++i) {
        const QJsonObject o = json(samples[i]);
        EXPECT_EQ(o.value("temperature"), QJsonValue(23.5)) << "every sample";
        EXPECT_EQ(o.contains("relay_mode"), o.contains("alarm_temp_enable"));
        EXPECT_EQ(o.contains("relay_mode"), o.value("quality").toObject().contains("relay_mode"));
        if (o.contains("relay_mode"))
            withSettings.push_back(i);
    }
    // At 0, 0.8 and 1.6 s of 9 samples 0.2 s apart: the first, then every fourth or so.
    ASSERT_FALSE(withSettings.empty());
    EXPECT_EQ(withSettings.front(), 0);
    EXPECT_GE(withSettings.size(), 2u);
    EXPECT_LE(withSettings.size(), 4u) << samples.join('\n').toStdString();
    EXPECT_FALSE(err.contains("more than the")) << err.toStdString();

    // Thirty modules at 9600 bit/s take some 0.8 s a sample: more than 0.2 s, said once.
    err.clear();
    watch.start(QStringLiteral(VT36CTL_BIN),
                {"--port", "COM3", "--addresses", "1-30", "watch", "--interval", "0.2", "--count", "3"});
    ASSERT_TRUE(watch.waitForStarted(5000));
    ASSERT_EQ(finish(), 0) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(err).count("COM3: a sample of its 30 modules takes "), 1)
        << err.toStdString();
    EXPECT_TRUE(err.contains("s, more than the 0.2 s interval")) << err.toStdString();

    // Groups that are none: refused before anything is read.
    for (const QStringList& every :
         {QStringList{"relay_mode=0"}, QStringList{"relay_mode=soon"}, QStringList{"no_such_key=60"},
          QStringList{"relay_mode"}, QStringList{"relay_mode=60", "--every", "relay_mode,parity=5"}}) {
        err.clear();
        watch.start(QStringLiteral(VT36CTL_BIN),
                    QStringList{"--port", "COM3", "watch", "--count", "1", "--every"} + every);
        ASSERT_TRUE(watch.waitForStarted(5000));
        EXPECT_EQ(finish(), 2) << every.join(' ').toStdString() << ": " << err.toStdString();
    }
}

// The host cut off: the watch frozen whole (SIGSTOP), as the broker sees a host that vanished
// from the network. Within 1.5 x the keep-alive the will says the line is not read.
TEST_F(MqttWatch, HostCutOffIsNotReadWithinTheKeepAlive) {
    ASSERT_TRUE(sub.start(broker, "plant/#"));
    startWatch({"--mqtt", url(), "--mqtt-keepalive", "5"});
    ASSERT_TRUE(sub.waitFor(kModule + " {", 5000, true)) << stderrSoFar().toStdString();
    const auto frozen = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(watch.processId()), SIGSTOP), 0);
    const bool said = sub.waitFor(kLine + " offline", 20000);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - frozen).count();
    ::kill(static_cast<pid_t>(watch.processId()), SIGCONT);
    ASSERT_TRUE(said) << sub.lines().join('\n').toStdString();
    // 1.5 x the keep-alive, and mosquitto looks at its clients every few seconds.
    EXPECT_LT(took, 1.5 * 5 + 6) << took << " s";
    EXPECT_EQ(consumerState(retainedMessages(broker, "plant/#"), "COM3", 1), "not read");
    EXPECT_FALSE(sub.payloads(kModule + "/status").contains("offline")) << "the module answered";
    // Back on the network, it is read again: online once more.
    ASSERT_TRUE(sub.waitForCount(kLine, 3, 10000)) << sub.lines().join('\n').toStdString();
    EXPECT_EQ(sub.payloads(kLine).last(), "online");
    EXPECT_EQ(finish(SIGINT), 0) << err.toStdString();
}

TEST_F(MqttWatch, BrokerRestartedMidWatch) {
    ASSERT_TRUE(sub.start(broker, kModule));
    startWatch({"--mqtt", url()});
    ASSERT_TRUE(sub.waitFor(kModule + " {", 5000, true));
    broker.stop();
    QThread::msleep(1200); // samples go on being read meanwhile
    EXPECT_EQ(watch.state(), QProcess::Running);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(sub.start(broker, kModule));
    // The reconnect backoff is 1, 2, 4 s: back within a few seconds, with newer samples.
    ASSERT_TRUE(sub.waitFor(kModule + " {", 8000, true)) << stderrSoFar().toStdString();
    const int first = seqOf(sub.payloads(kModule).first());
    EXPECT_GT(first, 5) << "the sequence went on while the broker was away";
    // The restarted broker lost every retained state: they are said again.
    QStringList retained = retainedMessages(broker, "plant/#");
    EXPECT_EQ(consumerState(retained, "COM3", 1), "online") << retained.join('\n').toStdString();
    // And the will is the broker's again: a watch killed now is not read.
    ASSERT_EQ(finish(SIGKILL), -2);
    const QString e = QString::fromUtf8(err);
    EXPECT_EQ(e.count("lost the MQTT broker"), 1) << e.toStdString();
    EXPECT_EQ(e.count("is back"), 1) << e.toStdString();
    QDeadlineTimer deadline(3000);
    do
        retained = retainedMessages(broker, "plant/#");
    while (!retained.contains(kLine + " offline") && !deadline.hasExpired());
    EXPECT_EQ(consumerState(retained, "COM3", 1), "not read") << retained.join('\n').toStdString();
}

// A silent module goes offline once, and its samples go on with every value missing and why:
// its last good values are not what a consumer sees meanwhile.
TEST_F(MqttWatch, ModuleSilentThenBack) {
    ASSERT_TRUE(sub.start(broker, kModule + "/#"));
    MqttSubscriber data;
    ASSERT_TRUE(data.start(broker, kModule));
    startWatch({"--mqtt", url()});
    ASSERT_TRUE(data.waitFor(kModule + " {", 5000, true));
    sim->setSilent(true);
    ASSERT_TRUE(sub.waitForCount(kModule + "/status", 2, 5000)) << sub.lines().join('\n').toStdString();
    const auto before = data.payloads(kModule).size();
    ASSERT_TRUE(data.waitForCount(kModule, before + 2, 5000));
    const QJsonObject silent = json(data.payloads(kModule).last());
    EXPECT_TRUE(silent.value("temperature").isNull());
    EXPECT_EQ(silent.value("quality").toObject().value("temperature"), QJsonValue("no_answer"));
    EXPECT_EQ(silent.value("quality").toObject().value("humidity"), QJsonValue("no_answer"));
    EXPECT_TRUE(silent.value("hardware_id").isNull());
    const int lastSeq = seqOf(data.payloads(kModule).last());
    sim->setSilent(false);
    ASSERT_TRUE(sub.waitForCount(kModule + "/status", 3, 5000)) << sub.lines().join('\n').toStdString();
    const QStringList status = sub.payloads(kModule + "/status");
    EXPECT_EQ(status, (QStringList{"online", "offline", "online"}));
    QDeadlineTimer deadline(3000);
    while (json(data.payloads(kModule).last()).value("temperature").isNull() && !deadline.hasExpired())
        data.waitForCount(kModule, data.payloads(kModule).size() + 1, 500);
    const QJsonObject back = json(data.payloads(kModule).last());
    EXPECT_EQ(back.value("temperature"), QJsonValue(23.5));
    EXPECT_EQ(back.value("quality").toObject().value("temperature"), QJsonValue("good"));
    EXPECT_GT(seqOf(data.payloads(kModule).last()), lastSeq) << "one sequence through the silence";
    EXPECT_EQ(finish(SIGINT), 0);
    // One line when it goes silent, one when it is back: not one a key and sample.
    const QString e = QString::fromUtf8(err);
    EXPECT_EQ(e.count("no answer ("), 1) << e.toStdString();
    EXPECT_EQ(e.count("answers again"), 1) << e.toStdString();
    EXPECT_EQ(e.count("temperature:"), 0) << e.toStdString();
}

// A bad URL or a file that is none ends the watch at once, exit 2, in our words, before anything
// reaches the broker; a FIFO never blocks it.
TEST_F(MqttWatch, BadUrlsAndFilesRefusedBeforeAnythingIsSent) {
    ASSERT_TRUE(sub.start(broker, "#"));
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString port = QString::number(broker.port());
    const QString tls = "mqtts://127.0.0.1:" + port + "/plant";
    struct Row {
        QStringList args;
        const char* says;
    };
    const std::vector<Row> rows{
        {{"--mqtt", "mqtt://127.0.0.010:" + port + "/plant"}, "is none of a DNS name"},
        {{"--mqtt", "mqtt://2130706433:" + port + "/plant"}, "is none of a DNS name"},
        {{"--mqtt", "mqtt://127.0.0.1:0" + port + "/plant"}, "without leading zeros"},
        {{"--mqtt", "mqtt://127.0.0.1:" + port + "/$SYS/x"}, "must not begin with '$'"},
        {{"--mqtt", "mqtt://127.0.0.1:" + port + "/plant?x=1"}, "no query"},
        {{"--mqtt", "mqtt://127.0.0.1:" + port + "/a%0Ab"}, "control character"},
        {{"--mqtt", "mqtt://127.0.0.1:" + port + "/" + QString(70000, 'a')}, "longer than 256 bytes"},
        {{"--mqtt", tls, "--mqtt-ca", fifo}, "is no regular file"},
        {{"--mqtt", tls, "--mqtt-ca", "/dev/zero"}, "is no regular file"},
        {{"--mqtt", "mqtt://u@127.0.0.1:" + port + "/plant", "--mqtt-password-file", fifo},
         "is no regular file"},
    };
    for (const Row& r : rows) {
        err.clear();
        startWatch(r.args);
        EXPECT_EQ(finish(0, 3000), 2) << r.args.join(' ').left(200).toStdString();
        EXPECT_TRUE(err.contains(r.says)) << err.left(300).toStdString();
        EXPECT_TRUE(err.startsWith("vt36ctl: --mqtt")) << err.left(300).toStdString();
    }
    QThread::msleep(200);
    EXPECT_TRUE(sub.lines().isEmpty()) << sub.lines().join('\n').toStdString();
}

// --count N with a broker that never answers: the samples were read, but did not all reach it.
TEST_F(MqttWatch, ACountNotAllTakenByTheBrokerFails) {
    broker.stop();
    startWatch({"--count", "3", "--mqtt", url()});
    EXPECT_EQ(finish(0, 15000), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("3 samples did not reach the MQTT broker at 127.0.0.1:")) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(out).count("temperature=23.5"), 3) << "read all the same";
}

// Discovery against a broker: retained configs for the module, under the prefix asked for, and
// their removal when asked; a module's data keep going where the configs say.
TEST_F(MqttWatch, HomeAssistantDiscoveryPublishedAndRemoved) {
    startWatch({"alarm_temp_enable", "--count", "2", "--mqtt", url(), "--ha-discovery=ha"});
    ASSERT_EQ(finish(), 0) << err.toStdString();
    QStringList retained = retainedMessages(broker, "ha/#");
    std::map<QString, QJsonObject> configs;
    for (const QString& line : retained)
        configs[line.section(' ', 0, 0)] = json(line.section(' ', 1));
    ASSERT_EQ(configs.size(), 3u) << retained.join('\n').toStdString();
    const QJsonObject temperature = configs["ha/sensor/vt36_36017/temperature/config"];
    EXPECT_EQ(temperature.value("state_topic"), QJsonValue(kModule));
    EXPECT_EQ(temperature.value("device_class"), QJsonValue("temperature"));
    EXPECT_TRUE(configs.count("ha/sensor/vt36_36017/humidity/config"));
    EXPECT_TRUE(configs.count("ha/binary_sensor/vt36_36017/alarm_temp_enable/config"));
    const QStringList data = retainedMessages(broker, "plant/#");
    for (const QJsonValue& a : temperature.value("availability").toArray())
        EXPECT_TRUE(std::any_of(data.begin(), data.end(), [&](const QString& l) {
            return l.startsWith(a.toObject().value("topic").toString() + " ");
        })) << a.toObject().value("topic").toString().toStdString();

    startWatch(
        {"alarm_temp_enable", "--count", "1", "--mqtt", url(), "--ha-discovery=ha", "--ha-discovery-remove"});
    ASSERT_EQ(finish(), 0) << err.toStdString();
    retained = retainedMessages(broker, "ha/#");
    EXPECT_TRUE(retained.isEmpty()) << retained.join('\n').toStdString();

    // A prefix that is none, or discovery without a broker: refused.
    for (const QStringList& args :
         {QStringList{"--mqtt", url(), "--ha-discovery=ha/#"},
          QStringList{"--mqtt", url(), "--ha-discovery=/ha"}, QStringList{"--ha-discovery"}}) {
        err.clear();
        startWatch(QStringList{"--count", "1"} + args);
        EXPECT_EQ(finish(), 2) << args.join(' ').toStdString() << err.toStdString();
    }
}

// A line not there at the start (an adapter late at boot) is tried again at each sample: its
// module offline meanwhile, said once, online once it comes.
TEST_F(MqttWatch, ALineMissingAtTheStartComesLater) {
    vt36::sim::Options opt;
    opt.drift = false;
    opt.linkPath = ports.path().toStdString() + "/COM5";
    vt36::sim::Simulator late(opt);
    ASSERT_TRUE(sub.start(broker, "plant/COM5/#"));
    watch.start(QStringLiteral(VT36CTL_BIN),
                {"--port", "COM5", "watch", "--interval", "0.2", "--mqtt", url()});
    ASSERT_TRUE(watch.waitForStarted(5000));
    ASSERT_TRUE(sub.waitFor("plant/COM5/1/status offline", 5000)) << stderrSoFar().toStdString();
    EXPECT_TRUE(sub.lines().contains("plant/COM5/line/status online")) << "the watch reads the line";
    QThread::msleep(600);
    std::string error;
    ASSERT_TRUE(late.start(&error)) << error;
    ASSERT_TRUE(sub.waitFor("plant/COM5/1/status online", 5000)) << stderrSoFar().toStdString();
    EXPECT_EQ(sub.payloads("plant/COM5/1/status"), (QStringList{"offline", "online"}));
    const QJsonObject before = json(sub.payloads("plant/COM5/1").first());
    EXPECT_EQ(before.value("quality").toObject().value("temperature"), QJsonValue("not_read"));
    ASSERT_EQ(finish(SIGINT), 0) << err.toStdString();
    const QString e = QString::fromUtf8(err);
    EXPECT_EQ(e.count("opening it again at each sample"), 1) << e.toStdString();
    EXPECT_EQ(e.count("COM5 is back"), 1) << e.toStdString();
}

// A port the naming cannot reach is refused before any line starts, never left out.
TEST_F(MqttWatch, APortPastTheNamingIsRefusedAtTheStart) {
    ASSERT_TRUE(sub.start(broker, "plant/#"));
    watch.start(QStringLiteral(VT36CTL_BIN), {"--port", "COM3,COM101", "watch", "--mqtt", url()});
    ASSERT_TRUE(watch.waitForStarted(5000));
    EXPECT_EQ(finish(), 2);
    EXPECT_TRUE(err.contains("--port: 'COM101' names no port (COM1 ... COM100")) << err.toStdString();
    QThread::msleep(200);
    EXPECT_TRUE(sub.lines().isEmpty()) << sub.lines().join('\n').toStdString();
}

// ---- The README's consumer configurations, as written there.

// The first fenced block of lang after the heading in file (docs/plant-data.md or docs/mqtt.md).
QString docBlock(const char* file, const QString& heading, const QString& lang) {
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype at = text.indexOf("\n" + heading + "\n");
    const qsizetype open = at < 0 ? -1 : text.indexOf("```" + lang + "\n", at);
    const qsizetype close = open < 0 ? -1 : text.indexOf("\n```", open + 4 + lang.size());
    return close < 0 ? QString() : text.mid(open + 4 + lang.size(), close - open - 4 - lang.size());
}
QString mqttDocBlock(const QString& heading, const QString& lang) {
    return docBlock(VT36_MQTT_DOC, heading, lang);
}

// Whether an MQTT topic filter takes topic.
bool filterTakes(const QString& filter, const QString& topic) {
    const QStringList f = filter.split('/'), t = topic.split('/');
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] == "#")
            return true;
        if (i >= t.size() || (f[i] != "+" && f[i] != t[i]))
            return false;
    }
    return f.size() == t.size();
}

// Telegraf's json parser keeps numbers only, unless json_string_fields (globs) names a field;
// nested objects are flattened with '_'. Every switch, word and quality must be named there.
TEST(MqttReadme, TelegrafKeepsEverySwitchWordAndQuality) {
    const QString toml = mqttDocBlock("## Into InfluxDB", "toml");
    ASSERT_FALSE(toml.isEmpty());
    const auto m = QRegularExpression(R"(json_string_fields = \[([^\]]*)\])").match(toml);
    ASSERT_TRUE(m.hasMatch()) << toml.toStdString();
    std::vector<QRegularExpression> globs;
    for (QString g : m.captured(1).split(',')) {
        g = g.trimmed();
        g.remove('"');
        globs.emplace_back(QRegularExpression::wildcardToRegularExpression(g));
    }
    auto named = [&](const QString& field) {
        return std::any_of(globs.begin(), globs.end(),
                           [&](const auto& re) { return re.match(field).hasMatch(); });
    };
    for (const vt36::Setting& s : vt36::allSettings()) {
        if (s.access == vt36::Access::WriteOnly || s.type == vt36::ValueType::Guard)
            continue;
        const bool number = s.type == vt36::ValueType::Tenths || s.type == vt36::ValueType::TenthsOrError ||
                            s.type == vt36::ValueType::Signed || s.type == vt36::ValueType::Unsigned;
        EXPECT_EQ(named(QLatin1String(s.key)), !number) << s.key;
        EXPECT_TRUE(named(QLatin1String("quality_") + QLatin1String(s.key))) << s.key;
    }
    const auto topics = QRegularExpression(R"re(topics = \["([^"]+)"\])re").match(toml);
    ASSERT_TRUE(topics.hasMatch());
    EXPECT_TRUE(filterTakes(topics.captured(1), "plant/hall2/COM3/7"));
    for (const char* status : {"plant/hall2/COM3/line/status", "plant/hall2/COM3/7/status"})
        EXPECT_FALSE(filterTakes(topics.captured(1), status)) << status;
}

// The reference's discovery example is what the watch publishes for its command line.
TEST(MqttReadme, HomeAssistantExampleAsPublished) {
    const QString text = mqttDocBlock("## Into Home Assistant", "json");
    ASSERT_FALSE(text.isEmpty());
    const QJsonObject shown = QJsonDocument::fromJson(text.toUtf8()).object();
    ASSERT_FALSE(shown.isEmpty()) << text.toStdString();
    const HaModuleTopics topics{"plant/hall2/COM3/7", "plant/hall2/COM3/line/status",
                                "plant/hall2/COM3/7/status"};
    const auto entities =
        haEntities("homeassistant", 36017, topics, {vt36::findSetting("alarm_temp_enable")});
    QJsonObject published = QJsonDocument::fromJson(entities.at(0).payload).object();
    QJsonObject origin = published.value("origin").toObject();
    origin["sw_version"] = "VERSION";
    published["origin"] = origin;
    EXPECT_EQ(shown, published) << QJsonDocument(published).toJson().toStdString();
    // And the topics it lists, in the block before.
    const QString list = mqttDocBlock("## Into Home Assistant", "text");
    QStringList topicsShown = list.split('\n', Qt::SkipEmptyParts);
    QStringList topicsPublished;
    for (const HaEntity& e : entities)
        topicsPublished << QString::fromStdString(e.topic);
    EXPECT_EQ(topicsShown, topicsPublished);
}

// The reference's exporter configuration, run by Debian's prometheus-mqtt-exporter against a watch:
// a sensor error and a silent module are states of their own, not the last good value.
TEST_F(MqttWatch, PrometheusExporterShowsSensorErrorAndSilence) {
    const QString exporter = QStringLiteral("/usr/bin/prometheus-mqtt-exporter");
    if (!QFileInfo(exporter).isExecutable())
        GTEST_SKIP() << "prometheus-mqtt-exporter is not installed (it is on scripts/packages.txt)";
    QString yaml = mqttDocBlock("## Into Prometheus", "yaml");
    ASSERT_TRUE(yaml.contains("tcp://broker.plant:1883")) << yaml.toStdString();
    yaml.replace("tcp://broker.plant:1883", QStringLiteral("tcp://127.0.0.1:%1").arg(broker.port()));
    yaml.replace("plant/hall2", kPrefix);
    QTemporaryDir dir;
    QFile config(dir.filePath("exporter.yaml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(yaml.toUtf8());
    config.close();
    QProcess process;
    std::uint16_t port = 0;
    QString error;
    ASSERT_TRUE(peer::startListening(
        process, exporter, "prometheus-mqtt-exporter", port, 5000,
        [&](QString&) -> std::optional<QStringList> {
            return QStringList{"-config",   config.fileName(), "-listen-address",
                               "127.0.0.1", "-listen-port",    QString::number(port)};
        },
        error))
        << error.toStdString();
    // One metric of the module, or empty.
    auto metric = [&](const QString& name) {
        QProcess get;
        get.start(
            "/usr/bin/python3",
            {"-c",
             "import sys,urllib.request;print(urllib.request.urlopen(sys.argv[1],timeout=2).read().decode())",
             QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
        get.waitForFinished(5000);
        const auto m = QRegularExpression("^" + name + R"(\{[^}]*sensor="COM3/1"[^}]*\} (\S+))",
                                          QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(get.readAllStandardOutput()));
        return m.hasMatch() ? m.captured(1) : QString();
    };
    auto waitForMetric = [&](const QString& name, const QString& value) {
        const QDeadlineTimer deadline(8000);
        while (metric(name) != value && !deadline.hasExpired())
            QThread::msleep(100);
        return metric(name) == value;
    };
    startWatch({"alarm_temp_enable", "--mqtt", url()});
    EXPECT_TRUE(waitForMetric("vt36_temperature_celsius", "23.5"));
    EXPECT_TRUE(waitForMetric("vt36_temperature_quality", "0"));
    EXPECT_TRUE(QStringList({"0", "1"}).contains(metric("vt36_alarm_temp_enable"))) << "a switch as 0 or 1";
    sim->setSensorError(true);
    EXPECT_TRUE(waitForMetric("vt36_temperature_quality", "1"))
        << metric("vt36_temperature_quality").toStdString();
    EXPECT_TRUE(waitForMetric("vt36_humidity_quality", "1"));
    sim->setSensorError(false);
    sim->setSilent(true);
    EXPECT_TRUE(waitForMetric("vt36_temperature_quality", "2"))
        << metric("vt36_temperature_quality").toStdString();
    EXPECT_EQ(finish(SIGINT), 0) << err.toStdString();
    peer::kill(process);
}

// A broker that wants a password, given each of the three ways.
class MqttWatchPassword : public MqttWatch, public ::testing::WithParamInterface<const char*> {
protected:
    void prepareBroker() override { broker.setUser("line1", kPassword); }
    static constexpr const char* kPassword = "pw-Zq81-secret";
};

TEST_P(MqttWatchPassword, AppearsNowhere) {
    const std::string way = GetParam();
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{"--mqtt"};
    if (way == "url") {
        args << url(QStringLiteral("line1:") + kPassword);
    } else if (way == "environment") {
        args << url("line1");
        env.insert(kPasswordVariable, kPassword);
    } else {
        const QString file = dir.filePath("password");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kPassword) + "\n");
        f.close();
        args << url("line1") << "--mqtt-password-file" << file;
    }
    ASSERT_TRUE(sub.start(broker, kModule));
    startWatch(args, env);
    ASSERT_TRUE(sub.waitFor(kModule + " {", 5000, true)) << stderrSoFar().toStdString();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(watch.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    EXPECT_FALSE(shown.contains(kPassword)) << shown.toStdString();
    EXPECT_TRUE(shown.contains("line1@127.0.0.1")) << "the rest of the URL stays";
    QFile environ(QStringLiteral("/proc/%1/environ").arg(watch.processId()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_FALSE(environ.readAll().contains(kPassword));
    ASSERT_EQ(finish(SIGINT), 0) << err.toStdString();
    EXPECT_FALSE(out.contains(kPassword));
    EXPECT_FALSE(err.contains(kPassword));
}

INSTANTIATE_TEST_SUITE_P(Ways, MqttWatchPassword, ::testing::Values("url", "environment", "file"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(MqttWatchPassword, RefusedOrBadUrlSaysSoWithoutIt) {
    startWatch({"--mqtt", url(QStringLiteral("line1:wrong-") + kPassword)});
    EXPECT_EQ(finish(), 3);
    EXPECT_NE(err.indexOf("refused"), -1) << err.toStdString();
    EXPECT_EQ(err.indexOf(kPassword), -1) << err.toStdString();

    err.clear();
    startWatch({"--mqtt", QStringLiteral("mqtt://line1:%1@127.0.0.1:99999/plant").arg(kPassword)});
    EXPECT_EQ(finish(), 2);
    EXPECT_EQ(err.indexOf(kPassword), -1) << err.toStdString();
    EXPECT_NE(err.indexOf("1..65535"), -1) << err.toStdString();
}

// The password changed at the broker while the watch runs: "not authorised" is said, once, and
// not only "lost".
TEST_F(MqttWatchPassword, APasswordChangedAtTheBrokerIsSaidAsSuch) {
    ASSERT_TRUE(sub.start(broker, kModule));
    startWatch({"--mqtt", url(QStringLiteral("line1:") + kPassword)});
    ASSERT_TRUE(sub.waitFor(kModule + " {", 5000, true)) << stderrSoFar().toStdString();
    broker.stop();
    broker.setUser("line1", "another-password");
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(waitForStderr("refused the connection: Connection Refused: not authorised", 8000))
        << stderrSoFar().toStdString();
    ASSERT_EQ(finish(SIGINT), 0) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(err).count("not authorised"), 1) << err.toStdString();
    EXPECT_EQ(err.indexOf(kPassword), -1);
}

// The plant data page's systemd unit, its ExecStart run as written (the broker and port folder this
// test's): the line is read and published, and systemd's stop (SIGTERM) ends it cleanly.
TEST_F(MqttWatchPassword, SystemdUnitAsWritten) {
    const QString unit = docBlock(VT36_PLANT_DOC, "## A watch that runs for ever", "ini");
    const auto m = QRegularExpression(R"(ExecStart=((?:[^\n]*\\\n)*[^\n]*))").match(unit);
    ASSERT_TRUE(m.hasMatch()) << unit.toStdString();
    QString line = m.captured(1);
    line.replace("\\\n", " ");
    QStringList args = line.split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(args.takeFirst(), "/usr/bin/vt36ctl");
    QTemporaryDir credentials;
    QFile password(credentials.filePath("mqtt-password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write(QByteArray(kPassword) + "\n");
    password.close();
    for (QString& a : args) {
        a.replace("%i", "COM3");
        a.replace("%d", credentials.path());
        a.replace("@broker.plant/", QStringLiteral("@127.0.0.1:%1/").arg(broker.port()));
    }
    ASSERT_TRUE(sub.start(broker, "plant/hall2/#"));
    watch.start(QStringLiteral(VT36CTL_BIN), args);
    ASSERT_TRUE(watch.waitForStarted(5000));
    ASSERT_TRUE(sub.waitFor("plant/hall2/COM3/1 {", 5000, true)) << args.join(' ').toStdString() << "\n"
                                                                 << stderrSoFar().toStdString();
    EXPECT_TRUE(sub.lines().contains("plant/hall2/COM3/line/status online"));
    ASSERT_EQ(finish(SIGTERM), 0) << err.toStdString();
    ASSERT_TRUE(sub.waitFor("plant/hall2/COM3/line/status offline", 3000));
}

class MqttWatchTls : public MqttWatch {
protected:
    void prepareBroker() override {
        ASSERT_TRUE(certs.isValid());
        QString error;
        ASSERT_TRUE(makeTestCertificates(certs.path(), &error)) << error.toStdString();
        broker.setTls(certs.filePath("server.crt"), certs.filePath("server.key"));
    }
    QTemporaryDir certs;
};

TEST_F(MqttWatchTls, ThroughTheSitesOwnCa) {
    const QString ca = certs.filePath("ca.crt");
    ASSERT_TRUE(sub.start(broker, kModule, ca));
    QString tlsUrl = url();
    tlsUrl.replace("mqtt://", "mqtts://");
    startWatch({"--count", "2", "--mqtt", tlsUrl, "--mqtt-ca", ca});
    ASSERT_EQ(finish(), 0) << err.toStdString();
    ASSERT_TRUE(sub.waitFor(kModule + " {", 3000, true));
    EXPECT_EQ(seqOf(sub.payloads(kModule).last()), 2);

    // The system's CA store does not know the site's CA: said, and nothing is read or sent.
    err.clear();
    startWatch({"--count", "2", "--mqtt", tlsUrl});
    ASSERT_EQ(finish(), 3) << err.toStdString();
    EXPECT_NE(err.indexOf("its certificate is not signed by a CA this PC trusts"), -1) << err.toStdString();
    EXPECT_EQ(sub.payloads(kModule).size(), 2);
}

// A TLS broker not there at the start: the watch waits for it idle, publishes once it is up, and
// stops at once when told to.
TEST_F(MqttWatchTls, ABrokerLateAtTheStartIsWaitedForIdle) {
    broker.stop();
    QString tlsUrl = url();
    tlsUrl.replace("mqtt://", "mqtts://");
    startWatch({"--mqtt", tlsUrl, "--mqtt-ca", certs.filePath("ca.crt")});
    ASSERT_TRUE(waitForStderr("does not answer yet", 5000)) << stderrSoFar().toStdString();
    auto cpuSeconds = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(watch.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1.0;
        const QList<QByteArray> f = stat.readAll().split(')').last().split(' ');
        return (f.value(12).toDouble() + f.value(13).toDouble()) /
               static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    const double before = cpuSeconds();
    QThread::msleep(1500);
    EXPECT_LT(cpuSeconds() - before, 0.3) << "waiting costs next to nothing";
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(sub.start(broker, kModule, certs.filePath("ca.crt")));
    ASSERT_TRUE(sub.waitFor(kModule + " {", 8000, true)) << stderrSoFar().toStdString();
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_EQ(finish(SIGINT), 0) << err.toStdString();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count(), 4.0);
}

// A certificate the watch does not take is said for what is wrong with it, not only "verify failed".
TEST_F(MqttWatchTls, RefusedCertificatesSaidInWords) {
    QString error;
    ASSERT_TRUE(makeRefusedCertificates(certs.path(), &error)) << error.toStdString();
    struct Row {
        const char* cert;
        const char* key;
        const char* says;
    };
    const std::vector<Row> rows{
        {"expired.crt", "server.key", "its certificate has expired"},
        {"future.crt", "server.key", "its certificate is not yet valid"},
        {"self.crt", "self.key", "its certificate is self-signed"},
        {"stranger.crt", "server.key", "not signed by a CA this PC trusts"},
        {"wrongname.crt", "server.key", "its certificate does not name 127.0.0.1"},
    };
    QString tlsUrl = url();
    tlsUrl.replace("mqtt://", "mqtts://");
    for (const Row& r : rows) {
        broker.setTls(certs.filePath(r.cert), certs.filePath(r.key));
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
        err.clear();
        startWatch({"--count", "1", "--mqtt", tlsUrl, "--mqtt-ca", certs.filePath("ca.crt")});
        EXPECT_EQ(finish(), 3) << r.cert << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(r.says)) << r.cert << ": " << err.toStdString();
    }
}

// A broker that wants the client's certificate (require_certificate true): the watch shows one with
// --mqtt-cert and --mqtt-key; without one the broker will not have it.
class MqttWatchMutualTls : public MqttWatchTls {
protected:
    void prepareBroker() override {
        MqttWatchTls::prepareBroker();
        broker.requireCertificate(certs.filePath("ca.crt"));
    }
};

TEST_F(MqttWatchMutualTls, ClientCertificateTaken) {
    const QString ca = certs.filePath("ca.crt");
    QStringList subArgs = broker.clientArguments(ca);
    QProcess subscriber;
    subscriber.start("mosquitto_sub",
                     subArgs + QStringList{"--cert", certs.filePath("client.crt"), "--key",
                                           certs.filePath("client.key"), "-v", "-t", kModule});
    ASSERT_TRUE(subscriber.waitForStarted(5000));
    QThread::msleep(200);
    QString tlsUrl = url();
    tlsUrl.replace("mqtt://", "mqtts://");
    startWatch({"--count", "2", "--mqtt", tlsUrl, "--mqtt-ca", ca, "--mqtt-cert",
                certs.filePath("client.crt"), "--mqtt-key", certs.filePath("client.key")});
    ASSERT_EQ(finish(), 0) << err.toStdString();
    QDeadlineTimer deadline(3000);
    QByteArray got;
    while (!got.contains(kModule.toUtf8() + " {") && !deadline.hasExpired()) {
        subscriber.waitForReadyRead(50);
        got += subscriber.readAllStandardOutput();
    }
    EXPECT_TRUE(got.contains(kModule.toUtf8() + " {")) << got.toStdString();
    subscriber.kill();
    subscriber.waitForFinished(2000);

    // Without a certificate: refused at once, not retried for ever.
    err.clear();
    startWatch({"--count", "2", "--mqtt", tlsUrl, "--mqtt-ca", ca});
    EXPECT_EQ(finish(0, 8000), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("it wants a client certificate: give --mqtt-cert FILE --mqtt-key FILE"))
        << err.toStdString();
    // One without the other is a usage error.
    err.clear();
    startWatch(
        {"--count", "2", "--mqtt", tlsUrl, "--mqtt-ca", ca, "--mqtt-cert", certs.filePath("client.crt")});
    EXPECT_EQ(finish(), 2) << err.toStdString();
    EXPECT_TRUE(err.contains("--mqtt-cert and --mqtt-key go together")) << err.toStdString();
}

} // namespace

namespace {

// Two lines of two modules each, in one watch: a process per line, each publishing its modules;
// the watch itself says the status. The broker wants a password, which those processes get
// without a command line showing it.
class MqttWatchLines : public MqttWatchPassword {
protected:
    void SetUp() override {
        MqttWatchPassword::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        vt36::sim::Options opt;
        opt.drift = false;
        opt.addresses = {1, 2};
        opt.hardwareId = 500;
        opt.linkPath = ports.path().toStdString() + "/COM4";
        second = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(second->start(&error)) << error;
        // COM3 as two modules too.
        vt36::sim::Options first;
        first.drift = false;
        first.addresses = {1, 2};
        first.linkPath = ports.path().toStdString() + "/COM3";
        sim.reset();
        sim = std::make_unique<vt36::sim::Simulator>(first);
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    // The subscriber on everything, then one watch over both lines' four modules.
    void startLines() {
        ASSERT_TRUE(sub.start(broker, kPrefix + "/#"));
        watch.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        watch.start(QStringLiteral(VT36CTL_BIN),
                    {"--port", "COM3,COM4", "--addresses", "1,2", "watch", "--interval", "0.2", "--mqtt",
                     url(QStringLiteral("line1:") + kPassword)});
        ASSERT_TRUE(watch.waitForStarted(5000));
    }
    std::unique_ptr<vt36::sim::Simulator> second;
};

TEST_F(MqttWatchLines, EveryModuleOfEveryLineOneStatus) {
    ASSERT_NO_FATAL_FAILURE(startLines());
    const QStringList topics{"plant/COM3/1", "plant/COM3/2", "plant/COM4/1", "plant/COM4/2"};
    for (const QString& t : topics)
        ASSERT_TRUE(sub.waitForCount(t, 2, 8000)) << t.toStdString() << "\n" << stderrSoFar().toStdString();
    EXPECT_EQ(json(sub.payloads("plant/COM4/2").first()).value("hardware_id"), QJsonValue(501));
    // The processes serving the lines carry no password on their command lines.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(watch.processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    EXPECT_EQ(pids.size(), 2);
    for (const QByteArray& pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        const QByteArray shown = cmdline.readAll();
        EXPECT_FALSE(shown.contains(kPassword)) << shown.toStdString();
        EXPECT_TRUE(shown.contains("--mqtt")) << shown.toStdString();
    }
    // As a service manager stops it: SIGTERM to the watch, which passes it on to the lines.
    ASSERT_EQ(finish(SIGTERM), 0) << err.toStdString();
    for (const QString& line :
         {QStringLiteral("plant/COM3/line/status"), QStringLiteral("plant/COM4/line/status")}) {
        ASSERT_TRUE(sub.waitFor(line + " offline", 3000)) << line.toStdString();
        EXPECT_EQ(sub.payloads(line), (QStringList{"online", "offline"})) << "said by the line's own process";
    }
    EXPECT_TRUE(sub.payloads("plant/status").isEmpty()) << "no state that one watch could say for another";
    for (const QString& t : topics)
        EXPECT_EQ(sub.payloads(t + "/status"), QStringList{"online"}) << t.toStdString();
    EXPECT_FALSE(err.contains(kPassword));
}

// The process of one line killed (the OOM killer, a stray kill): its will says the line is not
// read, at once; the watch says so and serves the line again; the other line goes on untouched.
TEST_F(MqttWatchLines, ALineWhoseProcessIsKilledIsNotReadThenServedAgain) {
    ASSERT_NO_FATAL_FAILURE(startLines());
    for (const QString& t : {QStringLiteral("plant/COM3/1"), QStringLiteral("plant/COM4/2")})
        ASSERT_TRUE(sub.waitForCount(t, 1, 8000)) << t.toStdString() << "\n" << stderrSoFar().toStdString();
    // The process serving COM4 is the one whose command line names it.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(watch.processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    pid_t com4 = 0;
    for (const QByteArray& pid : children.readAll().simplified().split(' ')) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("COM4"))
            com4 = static_cast<pid_t>(pid.toInt());
    }
    ASSERT_GT(com4, 0);
    ASSERT_EQ(::kill(com4, SIGKILL), 0);
    ASSERT_TRUE(sub.waitFor("plant/COM4/line/status offline", 3000)) << sub.lines().join('\n').toStdString();
    EXPECT_EQ(watch.state(), QProcess::Running) << "the other line goes on";
    ASSERT_TRUE(sub.waitForCount("plant/COM4/line/status", 3, 5000)) << stderrSoFar().toStdString();
    EXPECT_EQ(sub.payloads("plant/COM4/line/status"), (QStringList{"online", "offline", "online"}));
    EXPECT_EQ(sub.payloads("plant/COM3/line/status"), QStringList{"online"});
    const qsizetype before = sub.payloads("plant/COM4/2").size();
    ASSERT_TRUE(sub.waitForCount("plant/COM4/2", before + 2, 5000));
    for (const QString& t : {QStringLiteral("plant/COM4/1/status"), QStringLiteral("plant/COM4/2/status")})
        EXPECT_FALSE(sub.payloads(t).contains("offline")) << "the modules answered all along";
    EXPECT_TRUE(waitForStderr("COM4: the process reading it ended abnormally; starting it again", 1000))
        << err.toStdString();
    ASSERT_EQ(finish(SIGTERM), 0) << err.toStdString();
    const QStringList retained = retainedMessages(broker, "plant/#");
    EXPECT_EQ(consumerState(retained, "COM4", 2), "not read");
}

// Two watches, one a line as the README's systemd units run, on one prefix: one killed marks its
// own line only.
TEST_F(MqttWatchLines, WatchesSharingAPrefixNeverMarkEachOther) {
    ASSERT_TRUE(sub.start(broker, kPrefix + "/#"));
    QProcess other;
    other.start(QStringLiteral(VT36CTL_BIN), {"--port", "COM4", "--addresses", "1,2", "watch", "--interval",
                                              "0.2", "--mqtt", url(QStringLiteral("line1:") + kPassword)});
    ASSERT_TRUE(other.waitForStarted(5000));
    startWatch({"--addresses", "1,2", "--mqtt", url(QStringLiteral("line1:") + kPassword)});
    for (const QString& t : {QStringLiteral("plant/COM3/2"), QStringLiteral("plant/COM4/2")})
        ASSERT_TRUE(sub.waitForCount(t, 2, 8000)) << t.toStdString() << "\n" << stderrSoFar().toStdString();
    other.kill();
    other.waitForFinished(3000);
    ASSERT_TRUE(sub.waitFor("plant/COM4/line/status offline", 3000)) << sub.lines().join('\n').toStdString();
    const qsizetype before = sub.payloads("plant/COM3/2").size();
    ASSERT_TRUE(sub.waitForCount("plant/COM3/2", before + 2, 5000));
    const QStringList retained = retainedMessages(broker, "plant/#");
    EXPECT_EQ(consumerState(retained, "COM3", 1), "online") << retained.join('\n').toStdString();
    EXPECT_EQ(consumerState(retained, "COM3", 2), "online");
    EXPECT_EQ(consumerState(retained, "COM4", 1), "not read");
    EXPECT_EQ(sub.payloads("plant/COM3/line/status"), QStringList{"online"});
    ASSERT_EQ(finish(SIGTERM), 0) << err.toStdString();
}

} // namespace
