// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Home Assistant's MQTT discovery for watch --ha-discovery: one device a module (identified by
// its hardware ID), a temperature and a humidity sensor, and a binary sensor for each switch the
// watch reads. Their availability is the rule for consumers: the line's status and the module's.
#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace vt36 {
struct Setting;
}

namespace vt36::cli {

struct HaEntity {
    std::string topic;  // DISCOVERY/<component>/vt36_<id>/<key>/config
    QByteArray payload; // the retained config (empty: removes it)
};

// Where one module's data and states are, under the watch's prefix.
struct HaModuleTopics {
    std::string sample;       // PREFIX/<port>/<address>
    std::string lineStatus;   // PREFIX/<port>/line/status
    std::string moduleStatus; // PREFIX/<port>/<address>/status
};

// The configs of the module with hardwareId: temperature, humidity, then a binary sensor for each
// on/off setting among switches. remove: the same topics with empty payloads.
std::vector<HaEntity> haEntities(const std::string& discoveryPrefix, std::uint16_t hardwareId,
                                 const HaModuleTopics& topics, const std::vector<const Setting*>& switches,
                                 bool remove = false);

} // namespace vt36::cli
