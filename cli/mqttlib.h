// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libmosquitto, loaded when a watch first publishes, not at every start of the program: a local
// command then loads no network code (it and its TLS libraries cost some 1.5 ms a start). Only the
// calls and constants used here are declared, as libmosquitto 2 defines them, so that no
// mosquitto.h is needed where there is none (Windows). Opening the library is one file per system:
// mqttlib_unix.cpp (libmosquitto.so.1), mqttlib_win.cpp (mosquitto.dll).
#include <string>

extern "C" {
struct mosquitto;
enum mosq_opt_t { MOSQ_OPT_PROTOCOL_VERSION = 1, MOSQ_OPT_TLS_USE_OS_CERTS = 13 };

const char* mosquitto_connack_string(int connack_code);
int mosquitto_connect_async(mosquitto* mosq, const char* host, int port, int keepalive);
void mosquitto_connect_callback_set(mosquitto* mosq, void (*on_connect)(mosquitto*, void*, int));
void mosquitto_destroy(mosquitto* mosq);
int mosquitto_disconnect(mosquitto* mosq);
void mosquitto_disconnect_callback_set(mosquitto* mosq, void (*on_disconnect)(mosquitto*, void*, int));
int mosquitto_int_option(mosquitto* mosq, mosq_opt_t option, int value);
int mosquitto_lib_cleanup(void);
int mosquitto_lib_init(void);
void mosquitto_log_callback_set(mosquitto* mosq, void (*on_log)(mosquitto*, void*, int, const char*));
int mosquitto_loop_start(mosquitto* mosq);
int mosquitto_loop_stop(mosquitto* mosq, bool force);
mosquitto* mosquitto_new(const char* id, bool clean_session, void* obj);
int mosquitto_publish(mosquitto* mosq, int* mid, const char* topic, int payloadlen, const void* payload,
                      int qos, bool retain);
void mosquitto_publish_callback_set(mosquitto* mosq, void (*on_publish)(mosquitto*, void*, int));
int mosquitto_reconnect_delay_set(mosquitto* mosq, unsigned int reconnect_delay,
                                  unsigned int reconnect_delay_max, bool reconnect_exponential_backoff);
const char* mosquitto_strerror(int mosq_errno);
int mosquitto_tls_set(mosquitto* mosq, const char* cafile, const char* capath, const char* certfile,
                      const char* keyfile,
                      int (*pw_callback)(char* buf, int size, int rwflag, void* userdata));
int mosquitto_username_pw_set(mosquitto* mosq, const char* username, const char* password);
int mosquitto_will_set(mosquitto* mosq, const char* topic, int payloadlen, const void* payload, int qos,
                       bool retain);
}

inline constexpr int MOSQ_ERR_SUCCESS = 0;
inline constexpr int MOSQ_ERR_ERRNO = 14;
inline constexpr int MOSQ_ERR_EAI = 15;
inline constexpr int MOSQ_LOG_ERR = 1 << 3;
inline constexpr int MQTT_PROTOCOL_V311 = 4;

namespace vt36::cli {

#define VT36_MOSQUITTO_CALLS(X)                                                                              \
    X(mosquitto_connack_string)                                                                              \
    X(mosquitto_connect_async)                                                                               \
    X(mosquitto_connect_callback_set)                                                                        \
    X(mosquitto_destroy)                                                                                     \
    X(mosquitto_disconnect)                                                                                  \
    X(mosquitto_disconnect_callback_set)                                                                     \
    X(mosquitto_int_option)                                                                                  \
    X(mosquitto_lib_cleanup)                                                                                 \
    X(mosquitto_lib_init)                                                                                    \
    X(mosquitto_log_callback_set)                                                                            \
    X(mosquitto_loop_start)                                                                                  \
    X(mosquitto_loop_stop)                                                                                   \
    X(mosquitto_new)                                                                                         \
    X(mosquitto_publish)                                                                                     \
    X(mosquitto_publish_callback_set)                                                                        \
    X(mosquitto_reconnect_delay_set)                                                                         \
    X(mosquitto_strerror)                                                                                    \
    X(mosquitto_tls_set)                                                                                     \
    X(mosquitto_username_pw_set)                                                                             \
    X(mosquitto_will_set)

struct MosquittoApi {
#define X(name) decltype(&::name) name = nullptr;
    VT36_MOSQUITTO_CALLS(X)
#undef X
};

// The library's calls, loaded and initialised on first use; nullptr with the reason in error when
// it cannot be loaded or lacks one of them.
const MosquittoApi* mosquittoLibrary(std::string* error);

namespace mqttlib {
using Symbol = void (*)();
// The system's part: the library opened (never closed: its calls must outlive every client), or
// nullptr and why in error; one exported call of it, or nullptr.
void* open(std::string& error);
Symbol symbol(void* library, const char* name);
} // namespace mqttlib

} // namespace vt36::cli
