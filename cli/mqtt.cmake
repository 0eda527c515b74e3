# SPDX-License-Identifier: GPL-3.0-or-later
# The MQTT publisher of 'watch --mqtt': libmosquitto, loaded at run time only by a watch that
# publishes (libmosquitto1 on Debian, mosquitto.dll on Windows). The few calls it uses are declared
# in mqttlib.h, so no mosquitto.h is needed to build it.
if(WIN32)
    set(vt36_mqtt_platform mqttlib_win.cpp)
else()
    set(vt36_mqtt_platform mqttlib_unix.cpp)
endif()
add_library(vt36_mqtt STATIC mqtt.cpp mqtt.h mqttlib.cpp mqttlib.h ${vt36_mqtt_platform} mqtturl.cpp mqtturl.h
                             mqtttls.h mqttha.cpp mqttha.h)
# Why a broker's certificate was not taken: OpenSSL asked directly (Unix; elsewhere no more than
# libmosquitto says).
if(UNIX)
    target_sources(vt36_mqtt PRIVATE mqtttls_unix.cpp)
else()
    target_sources(vt36_mqtt PRIVATE mqtttls_other.cpp)
endif()
target_link_libraries(vt36_mqtt PUBLIC vt36_device vt36_modbus vt36_serial_core vt36_source_root Qt6::Core PRIVATE ${CMAKE_DL_LIBS})
if(WIN32)
    target_link_libraries(vt36_mqtt PRIVATE shell32 ole32)
endif()
# watch's own part of it, over the session (part of vt36_cli, which the watch command is in).
target_sources(vt36_cli PRIVATE mqtt_watch.cpp mqtt_watch.h)
