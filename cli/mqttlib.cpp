// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqttlib.h"

#include <cstdlib>
#include <utility>

namespace vt36::cli {

const MosquittoApi* mosquittoLibrary(std::string* error) {
    static const std::pair<MosquittoApi, std::string> loaded = [] {
        MosquittoApi api;
        std::string why;
        void* library = mqttlib::open(why);
        if (!library)
            return std::pair{api, why};
        std::string missing;
#define X(name)                                                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(mqttlib::symbol(library, #name));                        \
    if (!api.name)                                                                                           \
        missing += (missing.empty() ? "" : ", ") + std::string(#name);
        VT36_MOSQUITTO_CALLS(X)
#undef X
        if (!missing.empty())
            return std::pair{MosquittoApi{}, "the libmosquitto found lacks " + missing};
        api.mosquitto_lib_init();
        std::atexit([] { mosquittoLibrary(nullptr)->mosquitto_lib_cleanup(); });
        return std::pair{api, std::string()};
    }();
    if (!loaded.second.empty()) {
        if (error)
            *error = loaded.second;
        return nullptr;
    }
    return &loaded.first;
}

} // namespace vt36::cli
