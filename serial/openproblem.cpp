// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/openproblem.h"

#include "serial/pcomm.h"
#include "serial/portnames.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vt36 {

namespace {

// Turns a failed open into one PortProblem. classifyOpenFailure() settles a refused rate first,
// then has inspectPort() describe the port, through the installed inspector or else
// systemInspection(). For a local device the cause from PComm::openFailure() comes next, and the
// inspection's flags decide whatever that leaves open. The inspector sits in a single slot shared
// by the whole process.
PortInspection systemInspection(int port) {
    PortInspection out;
    const auto target = PortNames::targetForPort(port);
    if (!target)
        return out;
    out.named = true;
    out.remote = target->remote();
    if (out.remote) {
        out.exists = out.accessible = true;
        out.device = QStringLiteral("%1:%2").arg(target->host).arg(target->tcpPort);
        return out;
    }
    out.device = target->device;
#ifdef Q_OS_UNIX
    const QFileInfo info(target->device);
    out.exists = info.exists(); // a link to nothing does not
    // Both reading and writing must be allowed; access() judges by the real user ID, not the
    // effective one.
    out.accessible = out.exists && ::access(QFile::encodeName(target->device).constData(), R_OK | W_OK) == 0;
#else
    // The system's own names: whether they exist shows only in the open itself.
    out.exists = out.accessible = true;
#endif
    return out;
}

PortInspector& inspectorSlot() {
    static PortInspector inspector;
    return inspector;
}

} // namespace

PortInspector setPortInspector(PortInspector inspector) {
    PortInspector previous = std::move(inspectorSlot());
    // A moved-from std::function has an unspecified value, so the slot counts as defined again
    // only after this assignment.
    inspectorSlot() = std::move(inspector);
    return previous;
}

PortInspection inspectPort(int port) {
    // Calling a copy lets an inspector replace the slot while it runs without destroying itself.
    const PortInspector inspector = inspectorSlot();
    return inspector ? inspector(port) : systemInspection(port);
}

PortProblem classifyOpenFailure(int port, bool rateRefused) {
    if (rateRefused)
        return PortProblem::RateRefused;
    const PortInspection p = inspectPort(port);
    if (!p.named)
        return PortProblem::NoSuchPort;
    if (p.remote)
        return PortProblem::NoServer;
    switch (PComm::openFailure(port).cause) {
    case PComm::OpenCause::NotThere:
        return PortProblem::NoSuchPort;
    case PComm::OpenCause::InUse:
        return PortProblem::Busy;
    case PComm::OpenCause::NotSerial:
        return PortProblem::NotSerial;
    case PComm::OpenCause::NoPermission:
        // Qt says so for a busy device too: the device's own mode decides.
        if (!p.exists || p.accessible)
            break;
        return PortProblem::NoPermission;
    case PComm::OpenCause::Unknown:
        break;
    }
    if (!p.exists)
        return PortProblem::NoSuchPort;
    if (!p.accessible)
        return PortProblem::NoPermission;
    return PortProblem::Busy;
}

} // namespace vt36
