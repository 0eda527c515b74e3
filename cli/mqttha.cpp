// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqttha.h"

#include "device/settings.h"
#include "vt36version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt36::cli {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

std::vector<HaEntity> haEntities(const std::string& discoveryPrefix, std::uint16_t hardwareId,
                                 const HaModuleTopics& topics, const std::vector<const Setting*>& switches,
                                 bool remove) {
    const std::string node = "vt36_" + std::to_string(hardwareId);
    QJsonObject device{{"identifiers", QJsonArray{q(node)}},
                       {"name", q("VT36 " + std::to_string(hardwareId))},
                       {"model", "VT36"},
                       {"serial_number", q(std::to_string(hardwareId))}};
    const QJsonObject origin{{"name", "vt36ctl"}, {"sw_version", QString::fromLatin1(vt36::kVersion)}};
    // Available while the line is read and the module answers, both.
    const QJsonArray availability{QJsonObject{{"topic", q(topics.lineStatus)},
                                              {"payload_available", "online"},
                                              {"payload_not_available", "offline"}},
                                  QJsonObject{{"topic", q(topics.moduleStatus)},
                                              {"payload_available", "online"},
                                              {"payload_not_available", "offline"}}};
    auto common = [&](const std::string& key, const QString& name) {
        return QJsonObject{{"name", name},
                           {"unique_id", q(node + "_" + key)},
                           {"state_topic", q(topics.sample)},
                           {"availability", availability},
                           {"availability_mode", "all"},
                           {"device", device},
                           {"origin", origin}};
    };
    std::vector<HaEntity> out;
    auto add = [&](const char* component, const std::string& key, const QJsonObject& config) {
        out.push_back({discoveryPrefix + "/" + component + "/" + node + "/" + key + "/config",
                       remove ? QByteArray() : QJsonDocument(config).toJson(QJsonDocument::Compact)});
    };
    for (const auto& [key, name, deviceClass, unit] :
         {std::tuple{"temperature", "Temperature", "temperature", "°C"},
          {"humidity", "Humidity", "humidity", "%"}}) {
        QJsonObject c = common(key, QString::fromLatin1(name));
        c["device_class"] = QString::fromLatin1(deviceClass);
        c["unit_of_measurement"] = QString::fromUtf8(unit);
        c["state_class"] = "measurement";
        // A sensor error or a silent module is null: "None", which Home Assistant shows as unknown.
        c["value_template"] = QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(key));
        add("sensor", key, c);
    }
    for (const Setting* s : switches) {
        if (s->type != ValueType::OnOff)
            continue;
        QJsonObject c = common(s->key, QString::fromLatin1(s->key));
        c["payload_on"] = "ON";
        c["payload_off"] = "OFF";
        // Left out of a sample (a slower polling group): nothing, so the state stays as it was.
        c["value_template"] =
            QStringLiteral("{% if value_json.%1 is defined %}{{ 'None' if value_json.%1 is none "
                           "else ('ON' if value_json.%1 else 'OFF') }}{% endif %}")
                .arg(QLatin1String(s->key));
        add("binary_sensor", s->key, c);
    }
    return out;
}

} // namespace vt36::cli
