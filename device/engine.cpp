// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/engine.h"

#include "device/refusal.h"

#include "device/controlnames.h"
#include "device/numbers.h"
#include "device/registermap.h"
#include "device/registers.h"
#include "device/settings.h"
#include "modbus/frame.h"
#include "modbus/module1.h"
#include "modbus/rtu.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace vt36 {

namespace {
std::uint8_t highByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}
std::uint8_t lowByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word & 0xFF);
}

// Packed BCD of 0..99: the decimal digits as hex digits, so 24 goes out as 0x24.
std::uint16_t bcd(int n) {
    return static_cast<std::uint16_t>((n / 10) * 16 + n % 10);
}

// A frame's station and function agree with the request's so far: more bytes may make it the answer.
bool mayBecomeTheAnswer(const Bytes& request, const Bytes& part) {
    if (part.size() >= rtu::kMaxFrameBytes)
        return false;
    if (!part.empty() && request[0] != 0 && part[0] != request[0])
        return false;
    return part.size() < 2 || (part[1] & 0x7F) == request[1];
}

// Monitor heads of the lines this engine writes, in the window's language.
QString head(const char* text) {
    return QCoreApplication::translate("vt36::CommandEngine", text);
}
// The heads and the table's confirmation, marked for Qt Linguist.
[[maybe_unused]] constexpr const char* kTranslatedTexts[] = {
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "发送失败: "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "发送: "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "无应答: "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "接收: "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "接收(校验错误): "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "发送(回显检查): "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "接收(回显检查): "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "复位成功"),
};

// In the window's language: the captions are the window's own (translated as its table's texts).
QString label(const SetButton& row) {
    QString text = QCoreApplication::translate("frmMain", row.group);
    if (row.row)
        text += u' ' + QCoreApplication::translate("frmMain", row.row);
    return text;
}
} // namespace

CommandEngine::CommandEngine(View& view, cComm& comm, QTimer& timer1, QObject* parent)
    : QObject(parent), m_view(view), m_comm(comm), m_timer1(timer1),
      m_clock([] { return QDateTime::currentDateTime(); }), m_replyTimer(new QTimer(this)),
      m_lineTimer(new QTimer(this)) {
    // The 300 ms wait is a bound, not a hint: a coarse timer may tick up to 5% early or late.
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setTimerType(Qt::PreciseTimer);
    connect(m_replyTimer, &QTimer::timeout, this, &CommandEngine::checkReplyTimeout);
    m_lineTimer->setSingleShot(true);
    m_lineTimer->setTimerType(Qt::PreciseTimer);
    connect(m_lineTimer, &QTimer::timeout, this, &CommandEngine::checkReplyTimeout);
}

int CommandEngine::ReplyTimeoutMs(const Bytes& request, const rtu::Line& line, bool serverPort) {
    return rtu::ceilMs(rtu::replyDeadline(line, request, kTurnaround, serverPort)) + kFrameEndMs;
}

int CommandEngine::GuardMs(const Bytes& request, const rtu::Line& line, bool serverPort) {
    return rtu::ceilMs(rtu::guardTime(line, request, kTurnaround, serverPort)) + cComm::kPollIntervalMs;
}

rtu::Line CommandEngine::line() const {
    const long rate = Global::BaudRateOfCode(m_comm.BaudCode());
    return rtu::Line{rate > 0 ? rate : 50, // an unknown rate counts as the slowest
                     m_comm.ParityCode() != PComm::kParityNone,
                     m_comm.StopBitsCode() == PComm::kStop2 ? 2.0 : 1.0};
}

void CommandEngine::setClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

void CommandEngine::setLocale(const QLocale& locale) {
    m_locale = locale;
}

void CommandEngine::refuse(const QString& text) {
    m_view.showMessage(text, MessageIcon::Information);
}

bool CommandEngine::handleButton(const QString& name) {
    if (name == control::kClockButton) {
        clockAction();
        return true;
    }
    const QByteArray key = name.toUtf8();
    const std::string_view button(key.constData(), static_cast<std::size_t>(key.size()));
    if (const ReadButton* row = findReadButton(button)) {
        readAction(*row);
        return true;
    }
    if (const SetButton* row = findSetButton(button)) {
        setAction(*row);
        return true;
    }
    return false;
}

void CommandEngine::btEvent() {
    // 43000 is offered by the list but the module cannot run at it: move to 9600 at once.
    if (m_view.listIndex(control::kModuleBaud) == reg::kModuleBaud43000)
        m_view.setListIndex(control::kModuleBaud, reg::kModuleBaud9600);
}

std::optional<int> CommandEngine::slaveAddress() {
    // Only 0 to 255 go out: sending the low eight bits of a larger number would write to another
    // module on the same line.
    const auto whole =
        wholeFromText(control::kSlaveAddr, 0, 0, 255, QCoreApplication::translate("frmMain", "通迅地址"));
    if (!whole)
        return std::nullopt;
    return static_cast<int>(*whole);
}

void CommandEngine::readAction(const ReadButton& row) {
    const auto address = slaveAddress();
    if (!address)
        return;

    const QString target = QString::fromLatin1(row.target);
    switch (targetKindOf(row.kind)) {
    case TargetKind::TextBox:
        m_view.setText(target, clearsToBlank(row.target) ? QStringLiteral(" ") : QString());
        break;
    case TargetKind::List:
        m_view.setListIndex(target, -1);
        break;
    case TargetKind::Lamp:
        break; // a lamp keeps its colour until the reply
    }
    submit(Request{row.requestCode, rtu::readRequest(static_cast<std::uint8_t>(*address), row.reg, 1)});
}

std::optional<long long> CommandEngine::wholeFromText(const QString& control, int shift, long long low,
                                                      long long high, const QString& label) {
    const QString text = m_view.text(control);
    const auto value = numbers::parse(text, m_locale);
    if (!value) {
        // Say what is wrong with the text: a range would suggest the number was too large.
        refuse(tr("%1: 请输入数值").arg(label));
        return std::nullopt;
    }
    const auto whole = numbers::roundHalfEven(*value, shift);
    if (!whole || *whole < low || *whole > high) {
        // Every rule takes a number and rounds it, so the message asks for a number in the range.
        const double scale = shift == 1 ? 10.0 : 1.0;
        refuse(tr("%1: 请输入%2到%3之间的数值")
                   .arg(label, numbers::numberText(static_cast<double>(low) / scale, m_locale),
                        numbers::numberText(static_cast<double>(high) / scale, m_locale)));
        return std::nullopt;
    }
    return whole;
}

std::optional<std::uint16_t> CommandEngine::valueOf(const SetButton& row) {
    const QString source = row.source ? QString::fromLatin1(row.source) : QString();
    switch (row.rule) {
    case ValueRule::On:
        return 1;
    case ValueRule::Off:
        return 0;
    case ValueRule::RestartGuard:
    case ValueRule::ResetGuard:
        return row.setting->guard;
    case ValueRule::ListPosition:
    case ValueRule::SensorCode: {
        const int position = m_view.listIndex(source);
        if (position < 0 || position > 255) {
            m_view.showMessage(tr("请先选择\n"), MessageIcon::None);
            return std::nullopt;
        }
        if (row.rule == ValueRule::ListPosition)
            return static_cast<std::uint16_t>(position);
        std::uint8_t code = 0;
        if (position >= static_cast<int>(reg::kSensorCodes.size())) {
            // The list holds no such entry; writing a made-up code would change the sensor.
            m_view.showMessage(tr("请先选择\n"), MessageIcon::None);
            return std::nullopt;
        }
        ListIndex_to_type(static_cast<std::uint8_t>(position), code);
        return code;
    }
    case ValueRule::ProtocolPosition: {
        // No refusal here: nothing picked goes out as position -1, 0x00 0xFF.
        const int position = m_view.listIndex(source);
        const int high = position / 256;
        const int low = position % 256;
        return static_cast<std::uint16_t>(((high & 0xFF) << 8) | (low & 0xFF));
    }
    case ValueRule::Tenths:
    case ValueRule::SignedWhole:
    case ValueRule::UnsignedWhole: {
        // The row's own range, in register units (a station address the module cannot answer at
        // is refused like any value out of range).
        const Setting& s = *row.setting;
        const auto whole =
            wholeFromText(source, row.rule == ValueRule::Tenths ? 1 : 0, s.min, s.max, label(row));
        if (!whole)
            return std::nullopt;
        // Signed rows go out as two's complement.
        return static_cast<std::uint16_t>(*whole & 0xFFFF);
    }
    }
    return std::nullopt;
}

void CommandEngine::setAction(const SetButton& row) {
    // Every check comes before the code is recorded: a refused button changes nothing.
    const auto value = valueOf(row);
    if (!value)
        return;
    const auto address = slaveAddress();
    if (!address)
        return;
    submit(Request{row.setting->writeRequestCode,
                   rtu::writeRequest(static_cast<std::uint8_t>(*address), row.reg, *value)});
}

void CommandEngine::clockAction() {
    const auto address = slaveAddress();
    if (!address)
        return;
    const QDateTime now = m_clock();
    if (!now.isValid()) {
        refuse(tr("无法读取电脑时间"));
        return;
    }
    m_view.setText(control::kClockBox, now.toString(tr("yyyy年MM月dd日HH时mm分ss秒")));

    const QDate date = now.date();
    const QTime time = now.time();
    const std::vector<std::uint16_t> values{
        bcd(((date.year() % 100) + 100) % 100),
        bcd(date.month()),
        bcd(date.day()),
        bcd(time.hour()),
        bcd(time.minute()),
        bcd(date.dayOfWeek()), // Monday = 1 .. Sunday = 7
        bcd(time.second()),
    };
    submit(Request{kWriteRequestCode,
                   rtu::writeManyRequest(static_cast<std::uint8_t>(*address), reg::kClockFirst, values)});
}

bool CommandEngine::SendCommand(const QString& hexText) {
    const auto parsed = Module1::GetByteArrForHexString(hexText.toStdString(), " ");
    if (!parsed) {
        refuse(tr("指令格式错误"));
        return false;
    }
    Request request{m_requestCode, *parsed};
    Module1::AppendCRC(request.frame);
    return submit(std::move(request));
}

bool CommandEngine::submitRead(std::int32_t code, int address, std::uint16_t firstRegister,
                               std::uint16_t count) {
    if (!m_comm.PortOpen() || hasRequest(code))
        return false;
    if (address < 0 || address > 255)
        return false;
    return submit(Request{code, rtu::readRequest(static_cast<std::uint8_t>(address), firstRegister, count)});
}

bool CommandEngine::hasRequest(std::int32_t code) const {
    return (m_pending && m_pending->code == code) || (m_answer && m_answer->code == code) ||
           std::any_of(m_queue.begin(), m_queue.end(), [code](const Request& r) { return r.code == code; });
}

std::vector<std::int32_t> CommandEngine::onTheLine() const {
    std::vector<std::int32_t> codes;
    if (m_pending)
        codes.push_back(m_pending->code);
    if (m_answer)
        codes.push_back(m_answer->code);
    return codes;
}

void CommandEngine::dropAll() {
    std::vector<std::int32_t> lost = onTheLine();
    for (const Request& r : m_queue)
        lost.push_back(r.code);
    m_queue.clear();
    reset();
    for (const std::int32_t code : lost)
        emit requestLost(code);
}

bool CommandEngine::submit(Request request) {
    if (request.frame.empty())
        return false; // nothing a builder could make of it; the actions never get here
    if (m_searching || isWaitingForReply() || !m_queue.empty() || (m_comm.PortOpen() && !lineFree())) {
        // The same button pressed again while it waits is one request: clicks into a dead or
        // flooded line do not pile up.
        const bool waiting = std::any_of(m_queue.begin(), m_queue.end(), [&](const Request& queued) {
            return queued.code == request.code && queued.frame == request.frame;
        });
        if (!waiting)
            m_queue.push_back(std::move(request));
        armLineTimer();
        return true;
    }
    return transmit(std::move(request));
}

bool CommandEngine::transmit(Request request) {
    // The code is recorded also when the port is closed: the click happened.
    if (request.code != kEchoCheckRequestCode)
        m_requestCode = request.code;
    if (!m_comm.PortOpen()) {
        refuse(tr("串口未打开!"));
        return false;
    }
    if (!m_flushed) {
        // The first request on a port just opened: nothing from before it is an answer.
        m_comm.DiscardInput();
        m_flushed = true;
        m_serverPort = PortNames::isServerPort(m_comm.PortNumber());
    }
    if (!m_lineEchoes && request.frame.size() > 1 && request.frame[1] == rtu::kWriteSingle) {
        // A one-register write is answered with its own bytes, and an adapter that echoes gives
        // the same bytes back with no module at all: a lone copy would be a success nobody
        // confirmed. Before the first such write on a port, one read of register 0 at the same
        // station tells whether the line echoes; the write waits its turn at the queue's head.
        const std::uint8_t station = request.frame[0];
        m_queue.push_front(std::move(request));
        request = Request{kEchoCheckRequestCode, rtu::readRequest(station, 0x0000, 1)};
    }
    const bool echoCheck = request.code == kEchoCheckRequestCode;
    if (!m_comm.SendData(request.frame)) {
        // A lost device closed the port and the window says so; any other failure is told here.
        // Either way nothing is logged as sent.
        if (m_comm.PortOpen())
            logBlock(head("发送失败: "), request.frame);
        else
            portClosed();
        return false;
    }
    request.sentAt = m_comm.GetTickCount();
    const rtu::Line settings = line();
    request.timeoutMs = ReplyTimeoutMs(request.frame, settings, m_serverPort);
    request.guardMs = GuardMs(request.frame, settings, m_serverPort);
    m_replyTimer->start(request.timeoutMs);
    m_lastRequest = request.frame;
    m_lastGuardMs = request.guardMs;
    m_partial.clear();
    const Bytes frame = request.frame;
    m_pending = std::move(request);
    logBlock(echoCheck ? head("发送(回显检查): ") : head("发送: "), frame);
    return true;
}

bool CommandEngine::isDraining() const {
    return m_drainUntil && static_cast<std::int32_t>(*m_drainUntil - m_comm.GetTickCount()) > 0;
}

bool CommandEngine::lineFree() {
    if (isDraining())
        return false;
    m_drainUntil.reset();
    const std::uint32_t now = m_comm.GetTickCount();
    const auto quietMs = static_cast<std::uint32_t>(rtu::ceilMs(rtu::quietTime(line())));
    // Bytes gathered and still growing: a frame is arriving, and sending now would talk over it.
    // Bytes that stopped growing (frames that follow each other closer than the port object's gap
    // never end) do not hold the queue forever.
    const int gathered = m_comm.DataLen();
    if (gathered != m_seenDataLen) {
        m_seenDataLen = gathered;
        m_dataChangedAt = now;
    }
    if (gathered > 0 && now - m_dataChangedAt < quietMs + static_cast<std::uint32_t>(cComm::kPollIntervalMs))
        return false;
    // The frame end comes only after the port object's gap, which is 3.5 characters at every rate
    // but the slowest: there the line must stay quiet a little longer.
    return !m_lastHeard || now - *m_lastHeard >= quietMs;
}

void CommandEngine::armLineTimer() {
    if (m_queue.empty() || m_searching || m_lineTimer->isActive())
        return;
    int ms = cComm::kPollIntervalMs;
    if (isDraining())
        ms = std::max(1, static_cast<int>(*m_drainUntil - m_comm.GetTickCount()));
    m_lineTimer->start(ms);
}

void CommandEngine::startGuard(bool extend) {
    // A timeout always drains; a frame not taken starts a guard only when none runs, so a line
    // that carries frames all the time still lets the queue go out between them.
    if (!extend && isDraining())
        return;
    const std::uint32_t until = m_comm.GetTickCount() + static_cast<std::uint32_t>(m_lastGuardMs);
    if (!isDraining() || static_cast<std::int32_t>(until - *m_drainUntil) > 0)
        m_drainUntil = until;
}

void CommandEngine::sendNext() {
    if (m_searching || m_decoding > 0)
        return;
    while (!isWaitingForReply() && !m_queue.empty()) {
        if (m_comm.PortOpen() && !lineFree()) {
            armLineTimer();
            return;
        }
        Request next = std::move(m_queue.front());
        m_queue.pop_front();
        if (!m_comm.PortOpen()) {
            // One message for all that waited: none of them can go out now.
            m_queue.clear();
        }
        transmit(std::move(next));
    }
}

void CommandEngine::scheduleNext() {
    // From inside another object's event (the search's end), so a message box shown for a queued
    // request cannot run that object's release under it.
    QMetaObject::invokeMethod(
        this, [this] { sendNext(); }, Qt::QueuedConnection);
}

void CommandEngine::reset() {
    m_pending.reset();
    m_answer.reset();
    m_partial.clear();
    m_drainUntil.reset();
    m_lastHeard.reset();
    m_seenDataLen = 0;
    m_lineEchoes.reset();
    m_flushed = false;
    m_echoes = 0;
    m_replyTimer->stop();
    m_lineTimer->stop();
}

void CommandEngine::portOpened() {
    reset();
    if (m_comm.PortOpen()) {
        m_comm.DiscardInput();
        m_flushed = true;
        m_serverPort = PortNames::isServerPort(m_comm.PortNumber());
        // The rate, stop bits and parity picked here never reach a gateway's line.
        if (PortNames::isGatewayPort(m_comm.PortNumber()))
            m_view.AddMonitorLine(
                tr("Modbus TCP 网关: 网关自行设定其串口, 这里选的波特率、停止位和校验位不适用"));
    }
}

void CommandEngine::portClosed() {
    dropAll();
}

void CommandEngine::searchStarted() {
    // The search closes the port: a reply to the request on the line cannot come any more.
    m_searching = true;
    // What waits in the queue goes out after the search; what was on the line is lost.
    const std::vector<std::int32_t> lost = onTheLine();
    reset();
    for (const std::int32_t code : lost)
        emit requestLost(code);
}

void CommandEngine::searchEnded() {
    m_searching = false;
    scheduleNext();
}

void CommandEngine::checkReplyTimeout() {
    if (m_searching)
        return;
    if (m_pending) {
        const std::uint32_t elapsed = m_comm.GetTickCount() - m_pending->sentAt;
        const auto timeout = static_cast<std::uint32_t>(m_pending->timeoutMs);
        if (elapsed < timeout) {
            if (!m_replyTimer->isActive())
                m_replyTimer->start(static_cast<int>(timeout - elapsed));
            return;
        }
        // On time, whatever the line carries now: what arrives later is no answer to it.
        giveUp();
    }
    sendNext();
}

void CommandEngine::giveUp() {
    const Request request = std::move(*m_pending);
    m_pending.reset();
    m_replyTimer->stop();
    if (!m_partial.empty()) {
        notTaken(m_partial, rtu::Reason::TooShort);
        m_partial.clear();
    }
    learnLineEcho(request);
    // The target stays as the click left it.
    logBlock(head("无应答: "), request.frame);
    startGuard(true);
    if (request.code != kEchoCheckRequestCode)
        emit requestLost(request.code);
}

void CommandEngine::onComm() {
    if (m_searching || m_requestCode == kDetectingRequestCode)
        return;
    // The port object ends a frame after its gap of silence: the last byte came before that.
    m_lastHeard = m_comm.GetTickCount() - static_cast<std::uint32_t>(m_comm.FrameGap());
    if (m_comm.DataLen() > 0) {
        const Bytes block = m_comm.GetData();
        m_recvBytes = block;
        takeBlock(block);
    }
    if (!isWaitingForReply())
        sendNext();
}

void CommandEngine::onTimer1Tick() {
    // During a search the detector's handler runs after this one and re-arms the timer (the order
    // is set where the window wires the line).
    m_timer1.stop();
    if (m_searching || m_requestCode == kDetectingRequestCode)
        return;
    ParseResponse();
}

void CommandEngine::ParseResponse() {
    if (m_searching || m_requestCode == kDetectingRequestCode)
        return;
    if (m_answer) {
        // Moved out first: a modal box opened while decoding lets later frames be handled meanwhile.
        const Answer answer = std::move(*m_answer);
        m_answer.reset();
        if (!answer.refused) {
            ++m_decoding;
            decode(answer.code, answer.frame);
            --m_decoding;
            logBlock(head("接收: "), answer.frame);
        } else {
            logBlock(head("接收: "), answer.frame);
            // A refusal is named, never left as hex; a refused write is told in a box.
            const std::uint8_t exception = answer.frame.size() > 2 ? answer.frame[2] : 0;
            if (AllowMonitor)
                m_view.AddMonitorLine(refusalLine(exception));
            if (answer.code == kWriteRequestCode || answer.code == kResetRequestCode) {
                ++m_decoding;
                m_view.showMessage(refusalMessage(exception, answer.code == kResetRequestCode),
                                   MessageIcon::Warning);
                --m_decoding;
            }
        }
        emit requestAnswered(answer.code, answer.frame);
    }
    if (m_decoding > 0)
        return;
    sendNext();
}

void CommandEngine::takeBlock(const Bytes& block) {
    // What an earlier frame end left of a reply in pieces comes first.
    Bytes rest = m_partial;
    m_partial.clear();
    rest.insert(rest.end(), block.begin(), block.end());
    while (!rest.empty()) {
        if (!m_pending) {
            // Nothing is asked: a late or repeated reply, another station's traffic, noise.
            notTaken(rest, rtu::match(m_lastRequest, rest, m_lineEchoes.value_or(false)).reason);
            return;
        }
        // On an echoing line a copy of a write is its echo, once; a second copy is the answer.
        const rtu::Match m =
            rtu::match(m_pending->frame, rest, m_lineEchoes.value_or(false) && !m_pending->echoed);
        if (m.echo()) {
            // The adapter gave the request back: skip it, the answer may follow.
            m_lineEchoes = true;
            m_pending->echoed = true;
            ++m_echoes;
            logBlock(tr("回显: "), Bytes(rest.begin(), rest.begin() + static_cast<long>(m.length)));
            rest.erase(rest.begin(), rest.begin() + static_cast<long>(m.length));
            continue;
        }
        if (m.taken()) {
            learnLineEcho(*m_pending);
            if (m_pending->code == kEchoCheckRequestCode) {
                // It has done its work: shown in the monitor only, and the write goes next.
                logBlock(head("接收(回显检查): "), rest);
                m_pending.reset();
                m_replyTimer->stop();
                return;
            }
            m_answer = Answer{m_pending->code, rest, m.exception.has_value()};
            m_pending.reset();
            m_replyTimer->stop();
            // The display wait starts at the answer's frame end, and nothing else restarts it.
            m_timer1.stop();
            m_timer1.start();
            return;
        }
        if (m.reason == rtu::Reason::TrailingBytes && onlyOthersAfter(rest, m.frame)) {
            // The answer, and after it with no silence only copies of it or other stations'
            // frames (which the port object's long gap joins): the answer is taken, the rest is
            // logged frame by frame as not taken.
            Bytes tail(rest.begin() + static_cast<long>(m.frame), rest.end());
            rest.resize(m.frame);
            while (!tail.empty()) {
                const std::size_t n = rtu::frameAt(tail).value_or(tail.size());
                const Bytes frame(tail.begin(), tail.begin() + static_cast<long>(n));
                notTaken(frame, frame == rest ? rtu::Reason::TrailingBytes : rtu::Reason::OtherStation);
                tail.erase(tail.begin(), tail.begin() + static_cast<long>(n));
            }
            continue;
        }
        if (m.reason != rtu::Reason::TrailingBytes) {
            // A whole frame of someone else's at the front, the rest joined to it: log it alone
            // and look at the rest. A block that passes its own check is one frame, whatever its
            // front looks like: it is logged as it came.
            const auto n = rtu::frameAt(rest);
            if (n && *n < rest.size() && !Module1::CheckCRC(rest, static_cast<int>(rest.size())) &&
                !fromTheStationAsked(Bytes(rest.begin(), rest.begin() + static_cast<long>(*n)))) {
                const Bytes frame(rest.begin(), rest.begin() + static_cast<long>(*n));
                notTaken(frame, rtu::match(m_pending->frame, frame, m_lineEchoes.value_or(false)).reason);
                rest.erase(rest.begin(), rest.begin() + static_cast<long>(*n));
                continue;
            }
        }
        if (m.reason == rtu::Reason::TooShort && mayBecomeTheAnswer(m_pending->frame, rest)) {
            // A reply in pieces (an adapter or a server hands it over so): wait for the rest.
            m_partial = rest;
            return;
        }
        notTaken(rest, m.reason);
        return;
    }
}

void CommandEngine::learnLineEcho(const Request& request) {
    // A request answered or given up with no echo before it: this line does not echo. Not from a
    // one-register write, whose lone copy may have been the echo itself.
    if (!m_lineEchoes && request.frame[1] != rtu::kWriteSingle)
        m_lineEchoes = request.echoed;
}

bool CommandEngine::fromTheStationAsked(const Bytes& frame) const {
    // A request to 0 is answered under any address: every frame may be the module's then.
    return m_pending && !frame.empty() && (m_pending->frame[0] == 0 || frame[0] == m_pending->frame[0]);
}

bool CommandEngine::onlyOthersAfter(const Bytes& block, std::size_t answer) const {
    const Bytes head(block.begin(), block.begin() + static_cast<long>(answer));
    Bytes tail(block.begin() + static_cast<long>(answer), block.end());
    while (!tail.empty()) {
        const auto n = rtu::frameAt(tail);
        if (!n)
            return false; // noise or a cut frame: the block is no clean answer
        const Bytes frame(tail.begin(), tail.begin() + static_cast<long>(*n));
        if (frame != head && fromTheStationAsked(frame))
            return false; // another frame of the module's: which of them answers is unclear
        tail.erase(tail.begin(), tail.begin() + static_cast<long>(*n));
    }
    return true;
}

void CommandEngine::notTaken(const Bytes& bytes, rtu::Reason reason) {
    logBlock(reason == rtu::Reason::BadCrc ? head("接收(校验错误): ") : tr("未采用: "), bytes);
    // Another station's good frame is the line's own business; anything else may be a late or
    // broken reply of the module's, and the line is drained after it.
    if (reason != rtu::Reason::OtherStation)
        startGuard(false);
}

void CommandEngine::logBlock(const QString& head, const Bytes& bytes) {
    if (AllowMonitor)
        m_view.AddMonitorLine(head + QStringLiteral("\r\n") +
                              QString::fromLatin1(Module1::GetHEXString(bytes)));
}

void CommandEngine::decode(std::int32_t code, const Bytes& b) {
    const DecodeKind kind = decodeKindForCode(code);
    const ReadButton* row = readButtonForCode(code);
    const QString target = row ? QString::fromLatin1(row->target) : QString();
    const Frame reply(b);
    // A read reply's one register; a write's echo has its value as its second word.
    const auto value = reply.dataWord(0);

    switch (kind) {
    case DecodeKind::Scaled:
    case DecodeKind::ScaledOrError:
    case DecodeKind::Signed:
        if (!value)
            return;
        Module1::byte_to_Integer(m_lastValue, highByte(*value), lowByte(*value));
        if (kind == DecodeKind::ScaledOrError && m_lastValue == -2048.0f)
            m_view.setText(target, tr("错误"));
        else if (kind == DecodeKind::Signed)
            m_view.setText(target, numbers::numberText(m_lastValue, m_locale));
        else
            m_view.setText(target, numbers::numberText(m_lastValue / 10.0f, m_locale));
        return;
    case DecodeKind::Unsigned:
        if (value)
            m_view.setText(target, QString::number(*value));
        return;
    case DecodeKind::ListPos: {
        if (!value)
            return;
        // The list position is the low byte.
        const int position = lowByte(*value);
        if (position < m_view.listCount(target)) {
            m_view.setListIndex(target, position);
            // A pick from here is a click of the list: bt must not rest on 43000.
            if (target == control::kModuleBaud)
                btEvent();
        }
        return;
    }
    case DecodeKind::Lamp:
        if (value)
            m_view.setLampColor(target, static_cast<std::uint32_t>(lowByte(*value)) * 255u);
        return;
    case DecodeKind::SensorType: {
        if (!value)
            return;
        std::int16_t position = -1;
        type_to_ListIndex(lowByte(*value), position);
        m_view.setListIndex(control::kSensorList, position);
        return;
    }
    case DecodeKind::ResetConfirm:
        if (const Setting* write = confirmedWriteForCode(code); write && reply.word(1) == write->guard)
            m_view.showMessage(QCoreApplication::translate("vt36::CommandEngine", write->confirmation),
                               MessageIcon::None);
        return;
    case DecodeKind::LogOnly:
        return;
    }
}

void CommandEngine::type_to_ListIndex(std::uint8_t intype, std::int16_t& outData) {
    outData = -1;
    for (std::size_t i = 0; i < reg::kSensorCodes.size(); ++i)
        if (reg::kSensorCodes[i] == intype)
            outData = static_cast<std::int16_t>(i);
}

void CommandEngine::ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData) {
    // A position the list cannot hold leaves outData as it was.
    if (intype < reg::kSensorCodes.size())
        outData = reg::kSensorCodes[intype];
}

} // namespace vt36
