// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/engine.h"

#include "device/refusal.h"

#include "device/controlnames.h"
#include "device/guards.h"
#include "device/numbers.h"
#include "device/registermap.h"
#include "device/registers.h"
#include "modbus/frame.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/global.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vt36 {

namespace {
// Modbus station addresses: 0 is the broadcast and 248 to 255 are reserved, so a module set to
// one of them is reachable only by broadcast or by the reset in its first 2 seconds.
constexpr long long kLowestStation = reg::rowOf("station_address").min;
constexpr long long kHighestStation = reg::rowOf("station_address").max;

// While bytes are still coming in at the reply timeout, the decision waits for their frame end,
// polling at the port's own period, but not past this.
constexpr int kMostDeferMs = 1000;
constexpr int kDeferStepMs = 50;

// Length of the frame a block starts with, by its header; 0 when the header does not tell.
std::size_t frameLength(const vt36::Bytes& b) {
    const Frame f(b);
    const auto function = f.function();
    if (!function)
        return 0;
    if (f.isException())
        return 5; // exception: station, function, code, CRC
    switch (*function) {
    case 0x03: {
        const auto count = f.byteCount();
        return count ? 5u + *count : 0;
    }
    case 0x06:
    case 0x10:
        return 8;
    default:
        return 0;
    }
}

// The longest reply a request can get: its normal answer (an exception is shorter).
std::size_t longestReply(const vt36::Bytes& request) {
    const Frame q(request);
    const auto count = q.word(1);
    if (q.function() == 0x03 && count)
        return 5u + 2u * *count;
    return 8;
}

std::uint8_t highByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}
std::uint8_t lowByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word & 0xFF);
}

QString field(long long value) {
    return QString::fromLatin1(Module1::HexField(value));
}

QString word(std::uint16_t value) {
    return field(value >> 8) + u' ' + field(value & 0xFF);
}

QString readRequest(int address, std::uint16_t reg) {
    return field(address) + QStringLiteral(" 03 ") + word(reg) + QStringLiteral(" 00 01");
}

QString writeRequest(int address, std::uint16_t reg, std::uint16_t value) {
    return field(address) + QStringLiteral(" 06 ") + word(reg) + u' ' + word(value);
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString label(const SetButton& row) {
    QString text = QString::fromUtf8(row.group);
    if (row.row)
        text += u' ' + QString::fromUtf8(row.row);
    return text;
}
} // namespace

CommandEngine::CommandEngine(View& view, cComm& comm, QTimer& timer1, QObject* parent)
    : QObject(parent), m_view(view), m_comm(comm), m_timer1(timer1),
      m_clock([] { return QDateTime::currentDateTime(); }), m_replyTimer(new QTimer(this)) {
    // The 300 ms wait is a bound, not a hint: a coarse timer may tick up to 5% early or late.
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setTimerType(Qt::PreciseTimer);
    connect(m_replyTimer, &QTimer::timeout, this, &CommandEngine::checkReplyTimeout);
}

int CommandEngine::ReplyTimeoutMs(std::size_t requestBytes, std::size_t replyBytes, long rate) {
    const long bitsPerSecond = rate > 0 ? rate : 50; // an unknown rate counts as the slowest
    const double lineMs = std::ceil(static_cast<double>(requestBytes + replyBytes) * kBitsPerChar * 1000.0 /
                                    static_cast<double>(bitsPerSecond));
    return static_cast<int>(lineMs) + kTurnaroundMs + kFrameEndMs + kDisplayWaitMs;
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
    const auto whole = wholeFromText(control::kSlaveAddr, 0, 0, 255, QStringLiteral("通迅地址"));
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
    const auto frame = Module1::GetByteArrForHexString(readRequest(*address, row.reg).toStdString(), " ");
    Request request{row.requestCode, frame.value_or(Bytes{})};
    Module1::AppendCRC(request.frame);
    submit(std::move(request));
}

std::optional<long long> CommandEngine::wholeFromText(const QString& control, int shift, long long low,
                                                      long long high, const QString& label) {
    const QString text = m_view.text(control);
    const auto value = numbers::parse(text, m_locale);
    if (!value) {
        // Say what is wrong with the text: a range would suggest the number was too large.
        refuse(label + QStringLiteral(": 请输入数值"));
        return std::nullopt;
    }
    const auto whole = numbers::roundHalfEven(*value, shift);
    if (!whole || *whole < low || *whole > high) {
        // Every rule takes a number and rounds it, so the message asks for a number in the range.
        const double scale = shift == 1 ? 10.0 : 1.0;
        refuse(label + QStringLiteral(": 请输入") +
               numbers::numberText(static_cast<double>(low) / scale, m_locale) + QStringLiteral("到") +
               numbers::numberText(static_cast<double>(high) / scale, m_locale) +
               QStringLiteral("之间的数值"));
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
        return kRestartGuardValue;
    case ValueRule::ResetGuard:
        return kResetGuardValue;
    case ValueRule::ListPosition:
    case ValueRule::SensorCode: {
        const int position = m_view.listIndex(source);
        if (position < 0 || position > 255) {
            m_view.showMessage(QStringLiteral("请先选择\n"), MessageIcon::None);
            return std::nullopt;
        }
        if (row.rule == ValueRule::ListPosition)
            return static_cast<std::uint16_t>(position);
        std::uint8_t code = 0;
        if (position >= static_cast<int>(reg::kSensorCodes.size())) {
            // The list holds no such entry; writing a made-up code would change the sensor.
            m_view.showMessage(QStringLiteral("请先选择\n"), MessageIcon::None);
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
    case ValueRule::Tenths: {
        const auto whole = wholeFromText(source, 1, -32768, 32767, label(row));
        if (!whole)
            return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(*whole));
    }
    case ValueRule::SignedWhole: {
        const auto whole = wholeFromText(source, 0, -32768, 32767, label(row));
        if (!whole)
            return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(*whole));
    }
    case ValueRule::UnsignedWhole: {
        // A station address the module cannot answer at is refused like any value out of range.
        const bool station = row.reg == reg::kStationAddress;
        const auto whole = wholeFromText(source, 0, station ? kLowestStation : 0,
                                         station ? kHighestStation : 65535, label(row));
        if (!whole)
            return std::nullopt;
        return static_cast<std::uint16_t>(*whole);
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
    const auto frame =
        Module1::GetByteArrForHexString(writeRequest(*address, row.reg, *value).toStdString(), " ");
    Request request{row.rule == ValueRule::ResetGuard ? kResetRequestCode : kWriteRequestCode,
                    frame.value_or(Bytes{})};
    Module1::AppendCRC(request.frame);
    submit(std::move(request));
}

void CommandEngine::clockAction() {
    const auto address = slaveAddress();
    if (!address)
        return;
    const QDateTime now = m_clock();
    if (!now.isValid()) {
        refuse(QStringLiteral("无法读取电脑时间"));
        return;
    }
    m_view.setText(control::kClockBox, now.toString(QStringLiteral("yyyy年MM月dd日HH时mm分ss秒")));

    const QDate date = now.date();
    const QTime time = now.time();
    // Packed BCD: the decimal digits are written as hex digits, so 24 goes out as 0x24. The minute
    // has no leading zero; one hex digit reads as the same byte.
    const QStringList values{
        twoDigits(((date.year() % 100) + 100) % 100),
        twoDigits(date.month()),
        twoDigits(date.day()),
        twoDigits(time.hour()),
        QString::number(time.minute()),
        QString::number(date.dayOfWeek()), // Monday = 1 .. Sunday = 7
        twoDigits(time.second()),
    };
    QString request = field(*address) + QStringLiteral(" 10 ") + word(reg::kClockFirst) + u' ' +
                      word(reg::kClockCount) + u' ' + field(reg::kClockCount * 2);
    for (const QString& v : values)
        request += QStringLiteral(" 00 ") + v;
    const auto frame = Module1::GetByteArrForHexString(request.toStdString(), " ");
    Request clock{kWriteRequestCode, frame.value_or(Bytes{})};
    Module1::AppendCRC(clock.frame);
    submit(std::move(clock));
}

bool CommandEngine::SendCommand(const QString& hexText) {
    const auto parsed = Module1::GetByteArrForHexString(hexText.toStdString(), " ");
    if (!parsed) {
        refuse(QStringLiteral("指令格式错误"));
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
    const auto frame = Module1::GetByteArrForHexString(
        (field(address) + QStringLiteral(" 03 ") + word(firstRegister) + u' ' + word(count)).toStdString(),
        " ");
    if (!frame)
        return false;
    Request request{code, *frame};
    Module1::AppendCRC(request.frame);
    return submit(std::move(request));
}

bool CommandEngine::hasRequest(std::int32_t code) const {
    return (m_pending && m_pending->code == code) ||
           std::any_of(m_queue.begin(), m_queue.end(), [code](const Request& r) { return r.code == code; });
}

void CommandEngine::dropAll() {
    std::vector<std::int32_t> lost;
    if (m_pending)
        lost.push_back(m_pending->code);
    for (const Request& r : m_queue)
        lost.push_back(r.code);
    m_queue.clear();
    m_pending.reset();
    m_replyTimer->stop();
    for (const std::int32_t code : lost)
        emit requestLost(code);
}

bool CommandEngine::submit(Request request) {
    if (m_searching || m_pending || !m_queue.empty()) {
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
    m_requestCode = request.code;
    if (!m_comm.PortOpen()) {
        refuse(QStringLiteral("串口未打开!"));
        return false;
    }
    if (!m_comm.SendData(request.frame)) {
        // A lost device closed the port and the window says so; any other failure is told here.
        // Either way nothing is logged as sent.
        if (m_comm.PortOpen())
            logBlock("发送失败: ", request.frame);
        else
            portClosed();
        return false;
    }
    request.sentAt = m_comm.GetTickCount();
    request.timeoutMs = ReplyTimeoutMs(request.frame.size(), longestReply(request.frame),
                                       Global::BaudRateOfCode(m_comm.BaudCode()));
    m_replyTimer->start(request.timeoutMs);
    const Bytes frame = request.frame;
    m_pending = std::move(request);
    logBlock("发送: ", frame);
    return true;
}

void CommandEngine::sendNext() {
    if (m_searching || m_decoding > 0)
        return;
    while (!m_pending && !m_queue.empty()) {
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

void CommandEngine::portClosed() {
    dropAll();
}

void CommandEngine::searchStarted() {
    // The search closes the port: a reply to the request on the line cannot come any more.
    m_searching = true;
    if (m_pending) {
        const std::int32_t code = m_pending->code;
        m_pending.reset();
        emit requestLost(code);
    }
    m_replyTimer->stop();
}

void CommandEngine::searchEnded() {
    m_searching = false;
    scheduleNext();
}

bool CommandEngine::overdue() const {
    return m_pending &&
           m_comm.GetTickCount() - m_pending->sentAt >= static_cast<std::uint32_t>(m_pending->timeoutMs);
}

void CommandEngine::checkReplyTimeout() {
    if (!m_pending || m_searching)
        return;
    const std::uint32_t elapsed = m_comm.GetTickCount() - m_pending->sentAt;
    const auto timeout = static_cast<std::uint32_t>(m_pending->timeoutMs);
    if (elapsed < timeout) {
        if (!m_replyTimer->isActive())
            m_replyTimer->start(static_cast<int>(timeout - elapsed));
        return;
    }
    // A frame has ended and waits for its display: its parse decides.
    if (m_timer1.isActive())
        return;
    // Bytes are still coming in: wait for their frame end, within bounds.
    if (m_comm.DataLen() > 0 && !m_comm.FrameDone() && elapsed < timeout + kMostDeferMs) {
        if (!m_replyTimer->isActive())
            m_replyTimer->start(kDeferStepMs);
        return;
    }
    giveUp();
    sendNext();
}

void CommandEngine::giveUp() {
    const Request request = std::move(*m_pending);
    m_pending.reset();
    m_replyTimer->stop();
    // The target stays as the click left it.
    logBlock("无应答: ", request.frame);
    emit requestLost(request.code);
}

void CommandEngine::onComm() {
    if (m_searching || m_requestCode == kDetectingRequestCode)
        return;
    // Each frame end starts the 300 ms wait anew, so a reply in pieces is taken once.
    m_timer1.stop();
    m_timer1.start();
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
    // With nothing gathered the port hands over a stale byte; there is nothing to take.
    if (m_comm.DataLen() > 0) {
        // A copy: a modal box opened while decoding lets a later frame be parsed inside this call.
        const Bytes block = m_comm.GetData();
        m_recvBytes = block;
        takeBlock(block);
    }
    if (m_decoding > 0)
        return;
    if (m_pending && overdue() && !m_timer1.isActive())
        giveUp();
    sendNext();
}

void CommandEngine::takeBlock(const Bytes& block) {
    // Replies that came close together join into one block: take them one by one by the length
    // their headers give. What fails its check is shown as such, never dropped without a trace.
    std::size_t at = 0;
    while (at < block.size()) {
        const Bytes rest(block.begin() + static_cast<long>(at), block.end());
        if (rest.size() >= 4 && Frame(rest).crcOk()) {
            takeFrame(rest);
            return;
        }
        const std::size_t n = frameLength(rest);
        if (n >= 4 && n < rest.size()) {
            const Bytes head(rest.begin(), rest.begin() + static_cast<long>(n));
            if (Frame(head).crcOk()) {
                takeFrame(head);
                at += n;
                continue;
            }
        }
        logBlock("接收(校验错误): ", rest);
        return;
    }
}

bool CommandEngine::answers(const Bytes& request, const Bytes& reply) {
    if (request.size() < 8 || reply.size() < 5)
        return false;
    const Frame q(request);
    const Frame r(reply);
    // A request to 0 is answered by whichever module hears it, under its own address.
    if (q.address() != 0 && r.address() != q.address())
        return false;
    const std::uint8_t function = *q.function();
    if (r.function() == (function | 0x80))
        return r.size() == 5;
    if (r.function() != function)
        return false;
    const auto echoes = [&] { return r.size() == 8 && r.word(0) == q.word(0) && r.word(1) == q.word(1); };
    switch (function) {
    case 0x03: {
        const std::size_t count = 2u * *q.word(1);
        const auto bytes = r.byteCount();
        return bytes && *bytes == count && r.size() == 5 + count;
    }
    case 0x06:
        return echoes(); // register and value
    case 0x10:
        return echoes(); // start and quantity
    default:
        return false;
    }
}

void CommandEngine::takeFrame(const Bytes& frame) {
    // Only the answer to the request on the line is shown; anything else (another station's
    // traffic, a late or repeated reply, a frame of the wrong form) is logged only.
    if (m_pending && answers(m_pending->frame, frame)) {
        const std::int32_t code = m_pending->code;
        m_pending.reset();
        m_replyTimer->stop();
        const Frame reply(frame);
        if (!reply.isException()) {
            ++m_decoding;
            decode(code, frame);
            --m_decoding;
        } else {
            logBlock("接收: ", frame);
            // A refusal is named, never left as hex; a refused write is told in a box.
            const std::uint8_t exception = reply.exceptionCode().value_or(0);
            if (AllowMonitor)
                m_view.AddMonitorLine(refusalLine(exception));
            if (code == kWriteRequestCode || code == kResetRequestCode)
                m_view.showMessage(refusalMessage(exception, code == kResetRequestCode),
                                   MessageIcon::Warning);
            return;
        }
        logBlock("接收: ", frame);
        emit requestAnswered(code, frame);
        return;
    }
    logBlock("接收: ", frame);
}

void CommandEngine::logBlock(const char* head, const Bytes& bytes) {
    if (AllowMonitor)
        m_view.AddMonitorLine(QString::fromUtf8(head) + QStringLiteral("\r\n") +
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
            m_view.setText(target, QStringLiteral("错误"));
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
        if (reply.word(1) == kResetGuardValue)
            m_view.showMessage(QStringLiteral("复位成功"), MessageIcon::None);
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
