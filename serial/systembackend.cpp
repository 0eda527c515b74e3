// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/systembackend.h"

#include "serial/portnames.h"
#include "serial/transports.h"

// Chooses at open time which of two backends serves a port and enters it in m_open, where the
// later calls find it by port number. An entry is made when an open succeeds or is pending, and
// goes when the port is closed or a pending open fails. The devices' backend exists from
// construction on, the servers' backend only once a remote target has asked for it.
SystemBackend::SystemBackend() : m_devices(Transports::makeDevices()) {}

SystemBackend::~SystemBackend() = default;

ServerBackend* SystemBackend::servers() {
    // A failure that left its text in m_serverError is remembered: later calls return nullptr
    // without trying again.
    if (!m_servers && m_serverError.isEmpty())
        m_servers = Transports::makeServers(m_serverError);
    return m_servers.get();
}

Net::Failure SystemBackend::netFailure(int port) const {
    if (m_servers)
        return m_servers->netFailure(port);
    if (!m_serverError.isEmpty())
        return Net::Failure{Net::Fault::NoNetworkModule, m_serverError};
    return {};
}

PComm::Backend& SystemBackend::route(int port) {
    const auto it = m_open.find(port);
    return it != m_open.end() ? *it->second : *m_devices;
}

int SystemBackend::sio_open(int port) {
    if (m_open.count(port))
        return PComm::kOpenFail; // held open here already
    const auto target = PortNames::targetForPort(port);
    if (!target)
        return PComm::kBadPort;
    PComm::Backend* owner = m_devices.get();
    int result = 0;
    if (target->remote()) {
        ServerBackend* net = servers();
        if (!net)
            return PComm::kOpenFail;
        owner = net;
        result = net->openTarget(port, *target);
    } else {
        result = m_devices->sio_open(port);
    }
    // A failed open leaves no entry, so the port can be tried again at once.
    if (result == PComm::kOk)
        m_open[port] = owner;
    return result;
}

int SystemBackend::sio_openAsync(int port) {
    if (m_open.count(port))
        return PComm::kOpenFail;
    const auto target = PortNames::targetForPort(port);
    if (!target)
        return PComm::kBadPort;
    if (!target->remote())
        return sio_open(port);
    ServerBackend* net = servers();
    if (!net)
        return PComm::kOpenFail;
    const int result = net->sio_openAsync(port);
    // Pending counts as held: sio_close stops it, sio_openresult finishes it.
    if (result == PComm::kOk || result == PComm::kPending)
        m_open[port] = net;
    return result;
}

int SystemBackend::sio_openresult(int port) {
    const auto it = m_open.find(port);
    if (it == m_open.end())
        return PComm::kBadPort;
    const int result = it->second->sio_openresult(port);
    // A failed attempt gives the port up; otherwise the next sio_open would be refused as already
    // held.
    if (result != PComm::kOk && result != PComm::kPending)
        m_open.erase(it);
    return result;
}

int SystemBackend::sio_close(int port) {
    const auto it = m_open.find(port);
    if (it == m_open.end())
        return PComm::kBadPort;
    // Copied out first, because the erase makes the iterator invalid. The entry goes whatever the
    // owner's sio_close returns.
    PComm::Backend* owner = it->second;
    m_open.erase(it);
    return owner->sio_close(port);
}
