// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/qtbackend.h"

#include "serial/global.h"
#include "serial/hangup.h"
#include "serial/portnames.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <optional>

namespace {
// Received bytes held for sio_read: more than the port object can have pending (20480), so that a
// whole burst at the fastest rate waits here; beyond it the system's own buffer takes over.
constexpr qint64 kReadBufferBytes = 32 * 1024;

std::optional<QSerialPort::Parity> parityOfMode(int mode) {
    switch (mode & 0x38) {
    case PComm::kParityNone:
        return QSerialPort::NoParity;
    case PComm::kParityOdd:
        return QSerialPort::OddParity;
    case PComm::kParityEven:
        return QSerialPort::EvenParity;
    default:
        return std::nullopt;
    }
}
} // namespace

QtBackend::QtBackend() = default;

QtBackend::~QtBackend() {
    closeAll();
}

void QtBackend::closeAll() {
    for (auto& [number, port] : m_ports)
        port.serial->close();
    m_ports.clear();
}

QtBackend::Port* QtBackend::find(int port, int& failure) {
    auto it = m_ports.find(port);
    if (it == m_ports.end()) {
        failure = PComm::kBadPort;
        return nullptr;
    }
    if (*it->second.gone) {
        failure = PComm::kDeviceGone;
        return nullptr;
    }
    failure = PComm::kOk;
    return &it->second;
}

PComm::OpenFailure QtBackend::openFailure(int port) const {
    const auto it = m_failures.find(port);
    return it == m_failures.end() ? PComm::OpenFailure{} : it->second;
}

int QtBackend::sio_open(int port) {
    m_failures.erase(port);
    const QString name = PortNames::deviceForPort(port);
    auto refuse = [&](const QString& device, PComm::OpenCause cause, int systemError) {
        m_failures[port] = PComm::OpenFailure{cause, systemError, QFile::encodeName(device).toStdString()};
        return PComm::kOpenFail;
    };
    if (m_ports.count(port))
        return refuse(name, PComm::OpenCause::InUse, EBUSY); // held open here already
    if (name.isEmpty())
        return PComm::kBadPort;

    // Open the device itself rather than a link to it, so that Qt's lock names the device.
    QString device = name;
    if (name.startsWith(QLatin1Char('/'))) {
        device = QFileInfo(name).canonicalFilePath();
        if (device.isEmpty())
            return refuse(name, PComm::OpenCause::NotThere, ENOENT); // a link to nothing
    }

    Port entry;
    entry.serial = std::make_unique<QSerialPort>();
    entry.serial->setPortName(device);
    if (!entry.serial->open(QIODevice::ReadWrite)) {
        // Qt reports a busy device (EBUSY) as a permission error too; the inspection above the
        // serial layer tells the two apart.
        switch (entry.serial->error()) {
        case QSerialPort::DeviceNotFoundError:
            return refuse(device, PComm::OpenCause::NotThere, ENOENT);
        case QSerialPort::PermissionError:
            return refuse(device, PComm::OpenCause::NoPermission, 0);
        case QSerialPort::UnsupportedOperationError:
            return refuse(device, PComm::OpenCause::NotSerial, ENOTTY);
        default:
            return refuse(device, PComm::OpenCause::Unknown, 0);
        }
    }
    // Hold no more than a driver would: with the event loop running Qt reads whatever arrives, and
    // unbounded it would keep a flood in memory and queue every later reply behind it.
    entry.serial->setReadBufferSize(kReadBufferBytes);
    entry.pty = PortNames::isPseudoTerminal(device);
    entry.baud = entry.serial->baudRate();

    // A device that went away makes Qt report a read error on every turn of the event loop; stop
    // listening to it at once and let go of the device when the loop is next free.
    QSerialPort* serial = entry.serial.get();
    std::weak_ptr<bool> gone = entry.gone;
    QObject::connect(serial, &QSerialPort::errorOccurred, serial,
                     [serial, gone](QSerialPort::SerialPortError error) {
                         if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
                             return;
                         auto flag = gone.lock();
                         if (!flag || *flag)
                             return;
                         // A read that found nothing after all (EAGAIN: the line was flushed by
                         // another user of the device between the system's notice and the read)
                         // is no device gone.
                         if (!vt36::serial::deviceHungUp(serial->handle())) {
                             serial->clearError();
                             return;
                         }
                         *flag = true;
                         for (QSocketNotifier* notifier : serial->findChildren<QSocketNotifier*>())
                             notifier->setEnabled(false);
                         QTimer::singleShot(0, serial, [serial] { serial->close(); });
                     });

    m_ports.emplace(port, std::move(entry));
    return PComm::kOk;
}

int QtBackend::sio_close(int port) {
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return PComm::kBadPort;
    it->second.serial->close();
    m_ports.erase(it);
    return PComm::kOk;
}

int QtBackend::sio_ioctl(int port, int baud, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    const long rate = Global::BaudRateOfCode(baud);
    const auto parity = parityOfMode(mode);
    if (rate <= 0 || !parity || (mode & ~0x3F) != 0)
        return PComm::kBadParam;
    const auto dataBits = static_cast<QSerialPort::DataBits>((mode & 0x03) + 5);
    const auto stopBits = (mode & PComm::kStop2) ? QSerialPort::TwoStop : QSerialPort::OneStop;

    QSerialPort& s = *p->serial;
    // The rate and the stop bits hold on a pty too, and the far end can see them there.
    if (!s.setBaudRate(static_cast<qint32>(rate)) || !s.setStopBits(stopBits))
        return PComm::kOsFail;
    const bool framed = s.setDataBits(dataBits) && s.setParity(*parity);
    if (!framed && !p->pty)
        return PComm::kOsFail;
    p->baud = rate;
    return PComm::kOk;
}

int QtBackend::sio_flowctrl(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    QSerialPort::FlowControl flow;
    switch (mode) {
    case 0:
        flow = QSerialPort::NoFlowControl;
        break;
    case PComm::kFlowHardware:
        flow = QSerialPort::HardwareControl;
        break;
    case PComm::kFlowSoftware:
        flow = QSerialPort::SoftwareControl;
        break;
    default:
        return PComm::kBadParam; // Qt offers no mix of the two
    }
    if (!p->serial->setFlowControl(flow) && !(p->pty && flow != QSerialPort::HardwareControl))
        return PComm::kOsFail;
    return PComm::kOk;
}

int QtBackend::sio_DTR(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (!p->pty && !p->serial->setDataTerminalReady(mode != 0))
        return PComm::kOsFail;
    return PComm::kOk;
}

int QtBackend::sio_RTS(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (!p->pty && !p->serial->setRequestToSend(mode != 0))
        return PComm::kOsFail;
    return PComm::kOk;
}

long QtBackend::sio_getbaud(int port) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? p->baud : failure;
}

int QtBackend::sio_read(int port, char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (!buf || len < 0)
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    QSerialPort& s = *p->serial;
    // Without an event loop nothing moves into Qt's buffer; a zero wait fetches what the system has.
    if (s.bytesAvailable() == 0 && !s.waitForReadyRead(0) && s.error() == QSerialPort::TimeoutError)
        s.clearError(); // "nothing yet" is no error
    const qint64 n = s.read(buf, len);
    if (n <= 0)
        return *p->gone ? PComm::kDeviceGone : 0;
    return static_cast<int>(n);
}

int QtBackend::sio_waitread(int port, int timeoutMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    QSerialPort& s = *p->serial;
    if (s.bytesAvailable() > 0)
        return 1;
    if (*p->gone)
        return PComm::kDeviceGone;
    if (s.waitForReadyRead(std::max(timeoutMs, 0)))
        return 1;
    if (s.error() == QSerialPort::TimeoutError)
        s.clearError();
    return *p->gone ? PComm::kDeviceGone : 0;
}

int QtBackend::sio_write(int port, const char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (len < 0 || (!buf && len > 0))
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    QSerialPort& s = *p->serial;
    if (s.write(buf, len) != len)
        return PComm::kOsFail;
    QDeadlineTimer deadline(static_cast<qint64>(p->writeTimeoutMs));
    while (s.bytesToWrite() > 0 && !*p->gone && !deadline.hasExpired())
        s.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    if (*p->gone)
        return PComm::kDeviceGone;
    if (s.bytesToWrite() > 0) {
        // What did not go out in time is dropped, so that no stale tail follows a later frame.
        s.clear(QSerialPort::Output);
        return PComm::kWriteTimeout;
    }
    return len;
}

int QtBackend::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    p->writeTimeoutMs = totalMs;
    return PComm::kOk;
}

int QtBackend::sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    totalMs = p->writeTimeoutMs;
    return PComm::kOk;
}
