// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqtttls.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace vt36::cli {

namespace {

// OpenSSL's calls by name from the library libmosquitto has loaded already (libssl 3); its types
// stay opaque, its constants are those of its stable interface.
struct Ssl {
    void* (*TLS_client_method)();
    void* (*SSL_CTX_new)(void*);
    void (*SSL_CTX_free)(void*);
    int (*SSL_CTX_load_verify_locations)(void*, const char*, const char*);
    int (*SSL_CTX_set_default_verify_paths)(void*);
    void (*SSL_CTX_set_verify)(void*, int, void*);
    void* (*SSL_new)(void*);
    void (*SSL_free)(void*);
    int (*SSL_set_fd)(void*, int);
    int (*SSL_set1_host)(void*, const char*);
    void* (*SSL_get0_param)(void*);
    long (*SSL_ctrl)(void*, int, long, void*);
    int (*SSL_connect)(void*);
    long (*SSL_get_verify_result)(const void*);
    int (*X509_VERIFY_PARAM_set1_ip_asc)(void*, const char*);
    const char* (*X509_verify_cert_error_string)(long);
};
constexpr int kVerifyNone = 0;
constexpr int kCtrlSetTlsextHostname = 55;
constexpr long kNameTypeHostName = 0;

const Ssl* sslLibrary() {
    static const Ssl* loaded = []() -> const Ssl* {
        void* ssl = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!ssl || !crypto)
            return nullptr;
        static Ssl api;
        bool all = true;
        auto take = [&](void* from, auto& to, const char* name) {
            to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(::dlsym(from, name));
            all = all && to;
        };
#define VT36_SSL(lib, name) take(lib, api.name, #name)
        VT36_SSL(ssl, TLS_client_method);
        VT36_SSL(ssl, SSL_CTX_new);
        VT36_SSL(ssl, SSL_CTX_free);
        VT36_SSL(ssl, SSL_CTX_load_verify_locations);
        VT36_SSL(ssl, SSL_CTX_set_default_verify_paths);
        VT36_SSL(ssl, SSL_CTX_set_verify);
        VT36_SSL(ssl, SSL_new);
        VT36_SSL(ssl, SSL_free);
        VT36_SSL(ssl, SSL_set_fd);
        VT36_SSL(ssl, SSL_set1_host);
        VT36_SSL(ssl, SSL_get0_param);
        VT36_SSL(ssl, SSL_ctrl);
        VT36_SSL(ssl, SSL_connect);
        VT36_SSL(ssl, SSL_get_verify_result);
        VT36_SSL(crypto, X509_VERIFY_PARAM_set1_ip_asc);
        VT36_SSL(crypto, X509_verify_cert_error_string);
#undef VT36_SSL
        return all ? &api : nullptr;
    }();
    return loaded;
}

// A connected socket, or -1 (-2 when the name is not found); the connection waits at most timeoutMs.
int connectTo(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -2;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (errno != EINPROGRESS || ::poll(&p, 1, timeoutMs) != 1 ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        // The handshake blocks, bounded by the socket's own timeouts.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    return fd;
}

std::string inWords(long code, const std::string& host, const Ssl& api) {
    switch (code) {
    case 10: // X509_V_ERR_CERT_HAS_EXPIRED
        return "its certificate has expired";
    case 9: // X509_V_ERR_CERT_NOT_YET_VALID
        return "its certificate is not yet valid (or this PC's clock is behind)";
    case 18: // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
        return "its certificate is self-signed, and not one this PC trusts";
    case 19: // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
    case 2:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
    case 20: // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21: // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
        return "its certificate is not signed by a CA this PC trusts (--mqtt-ca FILE names the site's CA)";
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
    case 64: // X509_V_ERR_IP_ADDRESS_MISMATCH
        return "its certificate does not name " + host;
    default:
        return std::string("its certificate was not taken: ") + api.X509_verify_cert_error_string(code);
    }
}

} // namespace

Reachable tcpReachable(const std::string& host, int port, int timeoutMs) {
    const int fd = connectTo(host, port, timeoutMs);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0 ? Reachable::Yes : fd == -2 ? Reachable::NoName : Reachable::No;
}

std::string tlsRefusalReason(const std::string& host, int port, const std::string& caFile, int timeoutMs) {
    const Ssl* api = sslLibrary();
    if (!api)
        return {};
    void* ctx = api->SSL_CTX_new(api->TLS_client_method());
    if (!ctx)
        return {};
    std::string reason;
    const bool trust = caFile.empty() ? api->SSL_CTX_set_default_verify_paths(ctx) == 1
                                      : api->SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
    api->SSL_CTX_set_verify(ctx, kVerifyNone, nullptr); // the result is read, not enforced
    const int fd = trust ? connectTo(host, port, timeoutMs) : -1;
    void* ssl = fd >= 0 ? api->SSL_new(ctx) : nullptr;
    if (ssl) {
        in6_addr scratch{};
        const bool literal = ::inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
                             ::inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
        if (literal) {
            api->X509_VERIFY_PARAM_set1_ip_asc(api->SSL_get0_param(ssl), host.c_str());
        } else {
            api->SSL_set1_host(ssl, host.c_str());
            api->SSL_ctrl(ssl, kCtrlSetTlsextHostname, kNameTypeHostName, const_cast<char*>(host.c_str()));
        }
        api->SSL_set_fd(ssl, fd);
        if (api->SSL_connect(ssl) == 1)
            if (const long code = api->SSL_get_verify_result(ssl); code != 0)
                reason = inWords(code, host, *api);
        api->SSL_free(ssl);
    }
    if (fd >= 0)
        ::close(fd);
    api->SSL_CTX_free(ctx);
    return reason;
}

} // namespace vt36::cli
