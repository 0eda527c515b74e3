// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqttlib.h"

#include <dlfcn.h>

namespace vt36::cli::mqttlib {

void* open(std::string& error) {
    void* library = ::dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        error =
            std::string("watch --mqtt needs libmosquitto (Debian's package libmosquitto1): ") + ::dlerror();
    return library;
}

Symbol symbol(void* library, const char* name) {
    return reinterpret_cast<Symbol>(::dlsym(library, name));
}

} // namespace vt36::cli::mqttlib
