# The MQTT publisher of 'watch --mqtt': libmosquitto (Debian's libmosquitto-dev) through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
add_library(vt36_mqtt STATIC mqtt.cpp mqtt.h)
target_link_libraries(vt36_mqtt PUBLIC vt36_device vt36_source_root Qt6::Core PRIVATE PkgConfig::MOSQUITTO)
