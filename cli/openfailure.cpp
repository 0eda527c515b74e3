// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/openfailure.h"

#include "serial/openproblem.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace vt36::cli {

namespace {

// At most this many names in a list of what there is.
constexpr qsizetype kListed = 12;

// The list is taken by value because it is cut short here; the caller's stays whole. Fourteen
// names come out as the first twelve and "and 2 more", and an empty list reads "none", so the
// sentence around it stays complete.
std::string joined(QStringList names) {
    if (names.isEmpty())
        return "none";
    // The size is signed, so a list shorter than kListed gives a negative number here and is left
    // uncut.
    const qsizetype more = names.size() - kListed;
    if (more > 0)
        names = names.mid(0, kListed) << QStringLiteral("and %1 more").arg(more);
    return names.join(QStringLiteral(", ")).toStdString();
}

// What the port folder holds: "COM3 -> /dev/pts/4, COM7 (a server)".
std::string portFolderText() {
    const QString folder = PortNames::portDirectory(PortNames::currentEnvironment());
    if (folder.isEmpty())
        return "no port folder";
    QStringList entries;
    // QDir::System is needed beside QDir::Files: it brings in links whose target is gone and
    // entries that are not regular files, such as sockets, which Files alone leaves out.
    const QFileInfoList found =
        QDir(folder).entryInfoList({QStringLiteral("COM*")}, QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& f : found) {
        // isSymLink() looks at the link itself while exists() follows it, so a dangling link is
        // still listed, marked "(gone)".
        if (f.isSymLink())
            entries << QStringLiteral("%1 -> %2%3")
                           .arg(f.fileName(), f.symLinkTarget(),
                                f.exists() ? QString() : QStringLiteral(" (gone)"));
        else
            entries << QStringLiteral("%1 (a server)").arg(f.fileName());
    }
    return "the port folder " + folder.toStdString() + " holds " + joined(entries);
}

std::string presentText() {
    return "serial devices here: " + joined(serialDevicesPresent());
}

} // namespace

std::string openFailureWords(const std::string& portName, int number, const QString& device) {
    // The device as named, and where a link leads.
    std::string where = device.toStdString();
    // The canonical path is empty when the file or a link's target does not exist, so the arrow is
    // added only for a link that leads somewhere else.
    const QString real = QFileInfo(device).canonicalFilePath();
    if (!real.isEmpty() && real != device)
        where += " -> " + real.toStdString();
    const std::string head =
        "cannot open " + portName + (where.empty() || where == portName ? "" : " (" + where + ")");
    if (device.isEmpty())
        return head + ": it names no device here (" + portFolderText() + "; " + presentText() + ")";
    const PComm::OpenFailure why = PComm::openFailure(number);
    switch (classifyOpenFailure(number, false)) {
    case PortProblem::NoSuchPort:
        return head + ": it is not there (" + portFolderText() + "; " + presentText() + ")";
    case PortProblem::NoPermission: {
        // Serial devices belong to a group of their own (dialout on Debian); one that is root's
        // alone needs a udev rule, never the tool run as root.
        const QFileInfo info(device);
        // A missing file gives no group; that and the group root both fall back to dialout in the
        // advice below.
        const QString group = info.exists() ? info.group() : QString();
        const bool ownGroup = !group.isEmpty() && group != QLatin1String("root");
        return head + ": no permission" +
               (ownGroup ? " (the device belongs to the group " + group.toStdString() + ")"
                         : std::string(" (the device is root's alone)")) +
               "; serial devices are for the group " + (ownGroup ? group.toStdString() : "dialout") +
               ": sudo usermod -aG " + (ownGroup ? group.toStdString() : "dialout") +
               " $USER, then log out and in again";
    }
    case PortProblem::NotSerial:
        return head + ": not a serial device (check what the port folder's link points to)";
    case PortProblem::Busy: {
        const QStringList holders = portHolders(device);
        if (!holders.isEmpty())
            return head + ": in use by " + joined(holders);
        // A system error of 0 must be caught here, since strerror(0) would report success as the
        // reason for a failure.
        if (why.cause == PComm::OpenCause::InUse || why.systemError == 0)
            return head + ": in use by another program (the system does not say which to this user; " +
                   "sudo fuser -v " + device.toStdString() + " does)";
        return head + ": " + std::strerror(why.systemError);
    }
    // These two causes have no wording of their own here and take the plain system error below.
    case PortProblem::RateRefused:
    case PortProblem::NoServer:
        break;
    }
    return head + (why.systemError != 0 ? ": " + std::string(std::strerror(why.systemError)) : "");
}

} // namespace vt36::cli
