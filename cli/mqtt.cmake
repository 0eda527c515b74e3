# SPDX-License-Identifier: GPL-3.0-or-later
# The MQTT publisher of 'watch --mqtt': libmosquitto (Debian's libmosquitto-dev), found through
# pkg-config for its header, loaded at run time only by a watch that publishes (libmosquitto1).
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED libmosquitto)
add_library(vt36_mqtt STATIC mqtt.cpp mqtt.h mqtturl.cpp mqtturl.h mqtttls.h mqttha.cpp mqttha.h)
# Why a broker's certificate was not taken: OpenSSL asked directly (Unix; elsewhere no more than
# libmosquitto says).
if(UNIX)
    target_sources(vt36_mqtt PRIVATE mqtttls_unix.cpp)
else()
    target_sources(vt36_mqtt PRIVATE mqtttls_other.cpp)
endif()
target_include_directories(vt36_mqtt PRIVATE ${MOSQUITTO_INCLUDE_DIRS})
target_link_libraries(vt36_mqtt PUBLIC vt36_device vt36_modbus vt36_serial_core vt36_source_root Qt6::Core PRIVATE ${CMAKE_DL_LIBS})
# watch's own part of it, over the session (part of vt36_cli, which the watch command is in).
target_sources(vt36_cli PRIVATE mqtt_watch.cpp mqtt_watch.h)
