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
#include <chrono>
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
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "回显: "),
    QT_TRANSLATE_NOOP("vt36::CommandEngine", "未采用: "),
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
      m_clock([] { return QDateTime::currentDateTime(); }), m_wakeTimer(new QTimer(this)) {
    // The 300 ms wait is a bound, not a hint: a coarse timer may tick up to 5% early or late.
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_wakeTimer->setSingleShot(true);
    m_wakeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_wakeTimer, &QTimer::timeout, this, &CommandEngine::checkReplyTimeout);
}

core::Micros CommandEngine::CoreTurnaround(const Bytes& request, const rtu::Line& line) {
    std::size_t reply = rtu::expectedReplyLength(request);
    if (reply == 0)
        reply = rtu::kMaxFrameBytes;
    return kTurnaround + rtu::lineTime(line, reply) + std::chrono::milliseconds(kFrameEndMs);
}

int CommandEngine::ReplyTimeoutMs(const Bytes& request, const rtu::Line& line, bool serverPort) {
    const core::RtuFramer framer(line, serverPort);
    return rtu::ceilMs(framer.replyWindow(request, CoreTurnaround(request, line)));
}

int CommandEngine::GuardMs(const Bytes& request, const rtu::Line& line, bool serverPort) {
    const core::RtuFramer framer(line, serverPort);
    return rtu::ceilMs(framer.guardTime(request, CoreTurnaround(request, line)));
}

int CommandEngine::replyTimeoutMs() const {
    return m_pending ? ReplyTimeoutMs(m_pending->request.frame, line(), m_serverPort) : 0;
}

std::optional<bool> CommandEngine::lineEchoes() const {
    if (m_core.state() == core::RequestCore::State::Closed)
        return m_echoHint;
    switch (m_core.echo()) {
    case core::RequestCore::Echo::Yes:
        return true;
    case core::RequestCore::Echo::No:
        return false;
    case core::RequestCore::Echo::Unknown:
        break;
    }
    return std::nullopt;
}

void CommandEngine::setLineEchoes(std::optional<bool> echoes) {
    m_echoHint = echoes;
    if (m_core.state() != core::RequestCore::State::Closed)
        m_core.setEcho(!echoes   ? core::RequestCore::Echo::Unknown
                       : *echoes ? core::RequestCore::Echo::Yes
                                 : core::RequestCore::Echo::No);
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
    // The reset is taken only within 2 s of the module's power-up: no echo check goes before it.
    submit(Request{row.setting->writeRequestCode,
                   rtu::writeRequest(static_cast<std::uint8_t>(*address), row.reg, *value),
                   row.rule == ValueRule::ResetGuard});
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
    return submit(Request{code, rtu::readRequest(static_cast<std::uint8_t>(address), firstRegister, count),
                          false, true});
}

bool CommandEngine::hasRequest(std::int32_t code) const {
    return (m_pending && m_pending->request.code == code) || (m_answer && m_answer->code == code) ||
           std::any_of(m_queue.begin(), m_queue.end(), [code](const Request& r) { return r.code == code; });
}

std::vector<std::int32_t> CommandEngine::onTheLine() const {
    std::vector<std::int32_t> codes;
    if (m_pending && m_pending->request.code != kEchoCheckRequestCode)
        codes.push_back(m_pending->request.code);
    else if (m_pending && m_unconfirmed)
        codes.push_back(m_unconfirmed->code);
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
    if (m_searching || isWaitingForReply() || !m_queue.empty()) {
        // The same button pressed again while it waits is one request: clicks into a dead or
        // flooded line do not pile up.
        const bool waiting = std::any_of(m_queue.begin(), m_queue.end(), [&](const Request& queued) {
            return queued.code == request.code && queued.frame == request.frame;
        });
        if (!waiting)
            m_queue.push_back(std::move(request));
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
    ensureOpen();
    // The line's settings as they are now (a port reopened at another rate), between requests.
    m_framer = core::RtuFramer(line(), m_serverPort);
    const rtu::Line settings = line();
    // Through a gateway the request goes under the MBAP header, a transaction id of its own.
    // A copy of an answer may come as late as an answer itself: the next read waits it out. A
    // trend reading leaves it to the module's measured time, or the trend could not keep 500 ms.
    const core::Request forCore{m_gateway ? m_tcpFramer.wrap(request.frame) : request.frame,
                                CoreTurnaround(request.frame, settings), request.timeBound,
                                request.background ? core::Micros{-1} : core::Micros{kTurnaround}};
    m_pending = Pending{std::move(request), 0};
    m_sendFailed = false;
    const core::Micros now = nowUs();
    run(m_core.queue(forCore, now, &m_pending->id));
    // Not written, or refused by the core as no request it knows.
    return !m_sendFailed && isWaitingForReply();
}

bool CommandEngine::isDraining() const {
    return (!m_pending || !m_pending->sent) && m_core.state() != core::RequestCore::State::Closed &&
           m_core.lineBusyUntil() > nowUs();
}

core::Micros CommandEngine::nowUs() {
    return m_clockUs.at(m_comm.GetTickCount());
}

core::Micros CommandEngine::nowUs() const {
    return m_clockUs.peek(m_comm.GetTickCount());
}

void CommandEngine::ensureOpen() {
    if (m_core.state() != core::RequestCore::State::Closed || !m_comm.PortOpen())
        return;
    m_serverPort = PortNames::isServerPort(m_comm.PortNumber());
    m_framer = core::RtuFramer(line(), m_serverPort);
    m_gateway = PortNames::isGatewayPort(m_comm.PortNumber());
    m_core = m_gateway ? core::RequestCore(m_tcpFramer) : core::RequestCore(m_framer);
    // The rate, stop bits and parity picked here never reach a gateway's line.
    if (m_gateway)
        m_view.AddMonitorLine(
            tr("Modbus TCP 网关: 网关自行设定其串口, 这里选的波特率、停止位和校验位不适用"));
    m_echoes = 0;
    // Nothing from before the first request on a port just opened is an answer: the core flushes.
    run(m_core.opened(nowUs()));
    if (m_echoHint)
        setLineEchoes(m_echoHint);
}

void CommandEngine::closeCore() {
    // Whatever the core still owes is the caller's to report: its Done actions find no request.
    m_pending.reset();
    m_unconfirmed.reset();
    run(m_core.closed(nowUs()));
    m_wakeTimer->stop();
}

void CommandEngine::run(const core::Actions& actions) {
    for (const core::Action& a : actions) {
        switch (a.kind) {
        case core::Action::Kind::Send:
            sendFrame(a);
            break;
        case core::Action::Kind::WakeAt: {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(a.at - nowUs()).count();
            m_wakeTimer->start(static_cast<int>(std::clamp<long long>(wait, 1, 24 * 3600 * 1000)));
            break;
        }
        case core::Action::Kind::Done:
            if (m_pending && a.request == m_pending->id)
                finished(a.outcome);
            break;
        case core::Action::Kind::Log:
            logFrame(a);
            break;
        case core::Action::Kind::Flush:
            if (m_comm.PortOpen())
                m_comm.DiscardInput();
            break;
        }
    }
}

void CommandEngine::sendFrame(const core::Action& action) {
    const bool check = action.request == 0 || (m_pending && m_pending->request.code == kEchoCheckRequestCode);
    if (m_comm.SendData(action.bytes)) {
        if (m_pending && action.request == m_pending->id)
            m_pending->sent = true;
        logBlock(check ? head("发送(回显检查): ") : head("发送: "), action.bytes);
        return;
    }
    // A lost device closed the port and the window says so; any other failure is told here.
    // Either way nothing is logged as sent, and the request is no longer on the line: the core,
    // which counts it as sent, gets the port afresh.
    m_sendFailed = true;
    if (!m_comm.PortOpen()) {
        portClosed();
        return;
    }
    logBlock(head("发送失败: "), action.bytes);
    closeCore();
    ensureOpen();
}

void CommandEngine::logFrame(const core::Action& action) {
    switch (action.label) {
    case core::Label::Sent:
        return; // logged when the port object has written it
    case core::Label::Taken:
        // A reply is logged when it is shown; the echo check's only here.
        if (action.request == 0 || (m_pending && m_pending->request.code == kEchoCheckRequestCode))
            logBlock(head("接收(回显检查): "), action.bytes);
        return;
    case core::Label::Echo:
        ++m_echoes;
        logBlock(head("回显: "), action.bytes);
        return;
    case core::Label::NotTaken:
    case core::Label::WhileDraining:
        logBlock(action.reason == core::Reason::BadCrc ? head("接收(校验错误): ") : head("未采用: "),
                 action.bytes);
        return;
    }
}

void CommandEngine::finished(const core::Outcome& outcome) {
    const Request request = std::move(m_pending->request);
    m_pending.reset();
    if (request.code == kEchoCheckRequestCode) {
        resolveUnconfirmed();
        return;
    }
    switch (outcome.kind) {
    case core::Outcome::Kind::Answered:
        if (m_gateway) // the decoders read RTU frames
            m_answer = Answer{request.code, core::ModbusTcpFramer::unwrap(outcome.frame),
                              outcome.exception.has_value(), outcome.frame};
        else
            m_answer = Answer{request.code, outcome.frame, outcome.exception.has_value()};
        // The display wait starts at the answer's frame end, and nothing else restarts it.
        m_timer1.stop();
        m_timer1.start();
        return;
    case core::Outcome::Kind::Unconfirmed: {
        // One copy came back and the line's echo is not known: a read shows it, then the copy is
        // judged. The check goes first, before anything queued.
        m_unconfirmed = request;
        const std::uint8_t station = request.frame.empty() ? 0 : request.frame[0];
        m_queue.push_front(Request{kEchoCheckRequestCode, rtu::readRequest(station, 0x0000, 1)});
        return;
    }
    case core::Outcome::Kind::Several:
        lost(request, tr("多个模块在地址 0 应答: 请将通迅地址设为模块自己的地址"));
        return;
    case core::Outcome::Kind::Refused: {
        // Never sent: bytes that are no request the framer knows (a hand-typed command).
        logBlock(head("发送失败: "), request.frame);
        m_view.showReplyState(ReplyState::Refused,
                              head("发送失败: ") + QString::fromLatin1(Module1::GetHEXString(request.frame)));
        emit requestLost(request.code);
        return;
    }
    case core::Outcome::Kind::Unanswered:
        break;
    }
    // The target stays as the click left it.
    logBlock(head("无应答: "), request.frame);
    lost(request, head("无应答: ") + QString::fromLatin1(Module1::GetHEXString(request.frame)));
}

void CommandEngine::resolveUnconfirmed() {
    if (!m_unconfirmed)
        return;
    const Request request = std::move(*m_unconfirmed);
    m_unconfirmed.reset();
    if (m_core.echo() == core::RequestCore::Echo::No) {
        // The line gives nothing back: the copy was the module's own answer.
        m_answer = Answer{request.code, request.frame, false};
        m_timer1.stop();
        m_timer1.start();
        return;
    }
    logBlock(head("无应答: "), request.frame);
    lost(request, tr("只收到指令的回显: 模块没有应答"));
}

void CommandEngine::lost(const Request& request, const QString& words) {
    if (words != head("无应答: ") + QString::fromLatin1(Module1::GetHEXString(request.frame)) && AllowMonitor)
        m_view.AddMonitorLine(words);
    m_view.showReplyState(ReplyState::NoAnswer, words);
    emit requestLost(request.code);
}

void CommandEngine::sendNext() {
    if (m_searching || m_decoding > 0)
        return;
    while (!isWaitingForReply() && !m_queue.empty()) {
        Request next = std::move(m_queue.front());
        m_queue.pop_front();
        if (!m_comm.PortOpen()) {
            // One message for all that waited: none of them can go out now.
            m_queue.clear();
            m_unconfirmed.reset();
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
    closeCore();
    m_answer.reset();
    m_echoes = 0;
}

void CommandEngine::portOpened() {
    reset();
    ensureOpen();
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
    if (m_core.state() != core::RequestCore::State::Closed)
        run(m_core.timerFired(nowUs()));
    sendNext();
}

void CommandEngine::onComm() {
    if (m_searching || m_requestCode == kDetectingRequestCode)
        return;
    if (m_comm.DataLen() > 0) {
        const Bytes block = m_comm.GetData();
        m_recvBytes = block;
        if (m_core.state() == core::RequestCore::State::Closed) {
            // Nothing was ever asked on this port: no answer to anything.
            logBlock(head("未采用: "), block);
        } else {
            run(m_core.bytesArrived(nowUs(), block));
        }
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
            logBlock(head("接收: "), answer.wire.empty() ? answer.frame : answer.wire);
            m_view.showReplyState(ReplyState::Answered, QString());
        } else {
            logBlock(head("接收: "), answer.wire.empty() ? answer.frame : answer.wire);
            // A refusal is named, never left as hex; a refused write is told in a box.
            const std::uint8_t exception = answer.frame.size() > 2 ? answer.frame[2] : 0;
            if (AllowMonitor)
                m_view.AddMonitorLine(refusalLine(exception));
            m_view.showReplyState(ReplyState::Refused, refusalLine(exception));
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
