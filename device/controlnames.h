// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's controls that the engine and the detector address by name. A control that belongs
// to a setting takes its name from that setting's row, so the name is written down once.
#include "device/registers.h"

#include <QLatin1StringView>

namespace vt36::control {

// The station address every request goes to (0 reaches any module).
inline constexpr QLatin1StringView kSlaveAddr{"Slaveaddr"};
// The module's baud-rate list, which never rests on 43000.
inline constexpr QLatin1StringView kModuleBaud{reg::rowOf("baud_rate").target};
// The module's station address box.
inline constexpr QLatin1StringView kStationAddress{reg::rowOf("station_address").target};
inline constexpr QLatin1StringView kSensorList{reg::rowOf("sensor_type").target};
// The clock box shows what the clock button sent.
inline constexpr QLatin1StringView kClockBox{reg::rowOf("clock").target};
inline constexpr QLatin1StringView kClockButton{reg::rowOf("clock").setButton};

// The port panel: the port and the PC's rate a search picks.
inline constexpr QLatin1StringView kPortList{"ComboPort"};
inline constexpr QLatin1StringView kPortBaud{"Combt"};
// The hidden button that starts a port search.
inline constexpr QLatin1StringView kSearchButton{"Command1"};

} // namespace vt36::control
