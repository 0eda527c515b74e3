// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/win32backend.h"

#include "serial/global.h"
#include "serial/portnames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <windows.h>

namespace {
HANDLE handleOf(void* h) {
    return static_cast<HANDLE>(h);
}

// Errors that mean the device itself is gone (an adapter unplugged, a driver that let go).
bool deviceGone(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED ||
           error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NOT_READY;
}

// "COM12" opens only as \\.\COM12 (from COM10 on the short form names no device).
std::wstring devicePath(const QString& name) {
    const QString full = name.startsWith(QLatin1String("\\\\")) ? name : QStringLiteral("\\\\.\\") + name;
    return full.toStdWString();
}
} // namespace

Win32Backend::~Win32Backend() {
    for (auto& [number, port] : m_ports)
        if (port.handle)
            CloseHandle(handleOf(port.handle));
}

Win32Backend::Port* Win32Backend::find(int port, int& failure) {
    auto it = m_ports.find(port);
    if (it == m_ports.end()) {
        failure = PComm::kBadPort;
        return nullptr;
    }
    if (!it->second.handle) {
        failure = PComm::kDeviceGone;
        return nullptr;
    }
    failure = PComm::kOk;
    return &it->second;
}

int Win32Backend::lose(Port& p) {
    if (p.handle)
        CloseHandle(handleOf(p.handle));
    p.handle = nullptr;
    p.heldStart = p.heldEnd = 0;
    return PComm::kDeviceGone;
}

bool Win32Backend::setTimeouts(Port& p, std::uint32_t readWaitMs) {
    COMMTIMEOUTS t{};
    if (readWaitMs == 0) {
        // What has arrived, at once, even nothing.
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        // Bytes to come within readWaitMs, returned once the line has been quiet for a
        // millisecond. (MAXDWORD/MAXDWORD, "return at the first byte", always waits the whole
        // time under Wine.)
        t.ReadIntervalTimeout = 1;
        t.ReadTotalTimeoutConstant = std::min<std::uint32_t>(readWaitMs, MAXDWORD - 1);
    }
    // Zero would mean no limit at all: a write of nothing-may-wait still gets a millisecond.
    t.WriteTotalTimeoutConstant = std::max<std::uint32_t>(p.writeTimeoutMs, 1);
    if (!SetCommTimeouts(handleOf(p.handle), &t))
        return false;
    p.readWaitMs = readWaitMs;
    return true;
}

int Win32Backend::fill(Port& p, std::int64_t waitUs) {
    if (p.heldEnd > p.heldStart)
        return 1;
    p.heldStart = p.heldEnd = 0;
    const auto waitMs =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>((waitUs + 999) / 1000, 0, MAXDWORD - 1));
    if (p.readWaitMs != waitMs && !setTimeouts(p, waitMs))
        return deviceGone(GetLastError()) ? lose(p) : PComm::kOsFail;
    DWORD n = 0;
    if (!ReadFile(handleOf(p.handle), p.held.data(), static_cast<DWORD>(p.held.size()), &n, nullptr)) {
        const DWORD error = GetLastError();
        DWORD errors = 0;
        // A line error (framing, parity, overrun) stops nothing: it is cleared and reads go on.
        if (!deviceGone(error) && ClearCommError(handleOf(p.handle), &errors, nullptr))
            return 0;
        return lose(p);
    }
    p.heldEnd = static_cast<int>(n);
    return n > 0 ? 1 : 0;
}

PComm::OpenFailure Win32Backend::openFailure(int port) const {
    const auto it = m_failures.find(port);
    return it == m_failures.end() ? PComm::OpenFailure{} : it->second;
}

int Win32Backend::refuse(int port, const QString& device, unsigned long windowsError) {
    int e = EIO;
    switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        e = ENOENT;
        break;
    case ERROR_ACCESS_DENIED: // what Windows says for a COM port another program holds
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        e = EBUSY;
        break;
    case ERROR_INVALID_FUNCTION: // opened, but takes no serial settings
    case ERROR_NOT_SUPPORTED:
        e = ENOTTY;
        break;
    default:
        break;
    }
    m_failures[port] = PComm::OpenFailure{PComm::causeOfError(e), e, device.toStdString()};
    return PComm::kOpenFail;
}

int Win32Backend::sio_open(int port) {
    m_failures.erase(port);
    const QString name = PortNames::deviceForPort(port);
    if (m_ports.count(port))
        return refuse(port, name, ERROR_BUSY); // held open here already
    if (name.isEmpty())
        return PComm::kBadPort;
    const std::wstring path = devicePath(name);
    // No sharing: another program (or this one) holding the port keeps us out, and we keep it out.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return refuse(port, name, GetLastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) {
        CloseHandle(h);
        return refuse(port, name, ERROR_NOT_SUPPORTED); // no serial port (a file, NUL)
    }
    // Raw bytes both ways at 9600 8N1, no flow control, the modem lines up: as a port opens here.
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    const bool ok = SetCommState(h, &dcb);
    Port entry;
    entry.handle = h;
    if (!ok || !setTimeouts(entry, 0)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        return refuse(port, name, error);
    }
    // Nothing from before this open is taken for an answer.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_ports.emplace(port, entry);
    return PComm::kOk;
}

int Win32Backend::sio_close(int port) {
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return PComm::kBadPort;
    if (it->second.handle)
        CloseHandle(handleOf(it->second.handle));
    m_ports.erase(it);
    return PComm::kOk;
}

int Win32Backend::sio_ioctl(int port, int baud, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    const long rate = Global::BaudRateOfCode(baud);
    const int parity = mode & 0x38;
    if (rate <= 0 || (mode & ~0x3F) != 0 ||
        (parity != PComm::kParityNone && parity != PComm::kParityOdd && parity != PComm::kParityEven))
        return PComm::kBadParam;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handleOf(p->handle), &dcb))
        return deviceGone(GetLastError()) ? lose(*p) : PComm::kOsFail;
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.ByteSize = static_cast<BYTE>((mode & 0x03) + 5);
    dcb.StopBits = (mode & PComm::kStop2) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.Parity = parity == PComm::kParityOdd    ? ODDPARITY
                 : parity == PComm::kParityEven ? EVENPARITY
                                                : NOPARITY;
    dcb.fParity = parity != PComm::kParityNone;
    if (!SetCommState(handleOf(p->handle), &dcb))
        return PComm::kOsFail;
    p->baud = rate;
    return PComm::kOk;
}

int Win32Backend::sio_flowctrl(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (mode != 0 && mode != PComm::kFlowHardware && mode != PComm::kFlowSoftware)
        return PComm::kBadParam; // no mix of the two, as on the window's ports
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handleOf(p->handle), &dcb))
        return PComm::kOsFail;
    const bool hardware = mode == PComm::kFlowHardware;
    const bool software = mode == PComm::kFlowSoftware;
    dcb.fOutxCtsFlow = hardware;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    if (software) {
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.XonLim = 512;
        dcb.XoffLim = 512;
    }
    if (!SetCommState(handleOf(p->handle), &dcb))
        return PComm::kOsFail;
    return PComm::kOk;
}

int Win32Backend::modemLine(Port& p, unsigned long function) {
    if (EscapeCommFunction(handleOf(p.handle), function))
        return PComm::kOk;
    // A port without modem lines (a virtual one; under Wine a pseudo-terminal) has none to set,
    // as a pty on Unix.
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return PComm::kOk;
    return deviceGone(error) ? lose(p) : PComm::kOsFail;
}

int Win32Backend::sio_DTR(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? modemLine(*p, mode != 0 ? SETDTR : CLRDTR) : failure;
}

int Win32Backend::sio_RTS(int port, int mode) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? modemLine(*p, mode != 0 ? SETRTS : CLRRTS) : failure;
}

long Win32Backend::sio_getbaud(int port) {
    int failure = 0;
    Port* p = find(port, failure);
    return p ? p->baud : failure;
}

int Win32Backend::sio_read(int port, char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (!buf || len < 0)
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    const int got = fill(*p, 0);
    if (got <= 0)
        return got;
    const int n = std::min(len, p->heldEnd - p->heldStart);
    std::memcpy(buf, p->held.data() + p->heldStart, static_cast<std::size_t>(n));
    p->heldStart += n;
    return n;
}

int Win32Backend::sio_waitread(int port, int timeoutMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    return fill(*p, std::int64_t{std::max(timeoutMs, 0)} * 1000);
}

int Win32Backend::sio_write(int port, const char* buf, int len) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    if (len < 0 || (!buf && len > 0))
        return PComm::kBadParam;
    if (len == 0)
        return 0;
    // The write timeout bounds the whole write (COMMTIMEOUTS' total write constant).
    DWORD n = 0;
    if (!WriteFile(handleOf(p->handle), buf, static_cast<DWORD>(len), &n, nullptr)) {
        const DWORD error = GetLastError();
        if (deviceGone(error))
            return lose(*p);
        if (error != ERROR_TIMEOUT && error != ERROR_SEM_TIMEOUT)
            return PComm::kOsFail;
    }
    if (n < static_cast<DWORD>(len)) {
        // What did not go out in time is dropped, so that no stale tail follows a later frame.
        PurgeComm(handleOf(p->handle), PURGE_TXABORT | PURGE_TXCLEAR);
        return PComm::kWriteTimeout;
    }
    return len;
}

int Win32Backend::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    const std::uint32_t before = p->writeTimeoutMs;
    p->writeTimeoutMs = totalMs;
    if (!setTimeouts(*p, p->readWaitMs)) {
        p->writeTimeoutMs = before;
        return PComm::kOsFail;
    }
    return PComm::kOk;
}

int Win32Backend::sio_GetWriteTimeouts(int port, std::uint32_t& totalMs) {
    int failure = 0;
    Port* p = find(port, failure);
    if (!p)
        return failure;
    totalMs = p->writeTimeoutMs;
    return PComm::kOk;
}
