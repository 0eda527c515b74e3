#include "device/engine.h"

#include "device/guards.h"
#include "device/numbers.h"
#include "device/registermap.h"
#include "device/registers.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"

#include <QTimer>

namespace vt36 {

namespace {
const QString kSlaveAddr = QStringLiteral("Slaveaddr");
const QString kBt = QStringLiteral("bt");
const QString kSensorList = QStringLiteral("sensor_type");
const QString kClockBox = QStringLiteral("shijian");

QString field(long long value) { return QString::fromLatin1(Module1::HexField(value)); }

QString word(std::uint16_t value) { return field(value >> 8) + u' ' + field(value & 0xFF); }

QString readRequest(int address, std::uint16_t reg) { return field(address) + QStringLiteral(" 03 ") + word(reg) + QStringLiteral(" 00 01"); }

QString writeRequest(int address, std::uint16_t reg, std::uint16_t value)
{
    return field(address) + QStringLiteral(" 06 ") + word(reg) + u' ' + word(value);
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString label(const SetButton& row)
{
    QString text = QString::fromUtf8(row.group);
    if (row.row)
        text += u' ' + QString::fromUtf8(row.row);
    return text;
}
} // namespace

CommandEngine::CommandEngine(View& view, cComm& comm, QTimer& timer1, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_comm(comm)
    , m_timer1(timer1)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    // The 300 ms wait is a bound, not a hint: a coarse timer may tick up to 5% early or late.
    m_timer1.setTimerType(Qt::PreciseTimer);
}

void CommandEngine::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

void CommandEngine::setLocale(const QLocale& locale) { m_locale = locale; }

void CommandEngine::refuse(const QString& text) { m_view.showMessage(text, MessageIcon::Information); }

bool CommandEngine::handleButton(const QString& name)
{
    const QByteArray key = name.toUtf8();
    const std::string_view button(key.constData(), static_cast<std::size_t>(key.size()));
    if (button == "tiamset") {
        clockAction();
        return true;
    }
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

void CommandEngine::btEvent()
{
    // 43000 is offered by the list but the module cannot run at it: move to 9600 at once.
    if (m_view.listIndex(kBt) == reg::kModuleBaud43000)
        m_view.setListIndex(kBt, reg::kModuleBaud9600);
}

std::optional<int> CommandEngine::slaveAddress()
{
    // Only 0 to 255 go out: sending the low eight bits of a larger number would write to another
    // module on the same line.
    const auto value = numbers::parse(m_view.text(kSlaveAddr), m_locale);
    const auto whole = value ? numbers::roundHalfEven(*value) : std::nullopt;
    if (!whole || *whole < 0 || *whole > 255) {
        refuse(QStringLiteral("通迅地址: 请输入0到255之间的整数"));
        return std::nullopt;
    }
    return static_cast<int>(*whole);
}

void CommandEngine::readAction(const ReadButton& row)
{
    const auto address = slaveAddress();
    if (!address)
        return;
    m_requestCode = row.requestCode;

    const QString target = QString::fromLatin1(row.target);
    switch (targetKindOf(row.kind)) {
    case TargetKind::TextBox:
        m_view.setText(target, clearsToBlank(row.target) ? QStringLiteral(" ") : QString());
        break;
    case TargetKind::List: m_view.setListIndex(target, -1); break;
    case TargetKind::Lamp: break; // a lamp keeps its colour until the reply
    }
    SendCommand(readRequest(*address, row.reg));
}

std::optional<long long> CommandEngine::wholeFromText(const QString& control, int shift, long long low,
                                                      long long high, const QString& refusal)
{
    const auto value = numbers::parse(m_view.text(control), m_locale);
    const auto whole = value ? numbers::roundHalfEven(*value, shift) : std::nullopt;
    if (!whole || *whole < low || *whole > high) {
        refuse(refusal);
        return std::nullopt;
    }
    return whole;
}

std::optional<std::uint16_t> CommandEngine::valueOf(const SetButton& row)
{
    const QString source = row.source ? QString::fromLatin1(row.source) : QString();
    switch (row.rule) {
    case ValueRule::On: return 1;
    case ValueRule::Off: return 0;
    case ValueRule::RestartGuard: return kRestartGuardValue;
    case ValueRule::ResetGuard: return kResetGuardValue;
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
        const QString range = numbers::numberText(-3276.8, m_locale) + QStringLiteral("到") + numbers::numberText(3276.7, m_locale);
        const auto whole = wholeFromText(source, 1, -32768, 32767,
                                         label(row) + QStringLiteral(": 请输入") + range + QStringLiteral("之间的数值"));
        if (!whole)
            return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(*whole));
    }
    case ValueRule::SignedWhole: {
        const auto whole = wholeFromText(source, 0, -32768, 32767, label(row) + QStringLiteral(": 请输入-32768到32767之间的整数"));
        if (!whole)
            return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(*whole));
    }
    case ValueRule::UnsignedWhole: {
        const auto whole = wholeFromText(source, 0, 0, 65535, label(row) + QStringLiteral(": 请输入0到65535之间的整数"));
        if (!whole)
            return std::nullopt;
        return static_cast<std::uint16_t>(*whole);
    }
    }
    return std::nullopt;
}

void CommandEngine::setAction(const SetButton& row)
{
    // Every check comes before the code is recorded: a refused button changes nothing.
    const auto value = valueOf(row);
    if (!value)
        return;
    const auto address = slaveAddress();
    if (!address)
        return;
    m_requestCode = row.rule == ValueRule::ResetGuard ? kResetRequestCode : kWriteRequestCode;
    SendCommand(writeRequest(*address, row.reg, *value));
}

void CommandEngine::clockAction()
{
    const auto address = slaveAddress();
    if (!address)
        return;
    const QDateTime now = m_clock();
    if (!now.isValid()) {
        refuse(QStringLiteral("无法读取电脑时间"));
        return;
    }
    m_requestCode = kWriteRequestCode;
    m_view.setText(kClockBox, now.toString(QStringLiteral("yyyy年MM月dd日HH时mm分ss秒")));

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
    QString request = field(*address) + QStringLiteral(" 10 ") + word(reg::kClockFirst) + u' ' + word(reg::kClockCount) + u' '
                      + field(reg::kClockCount * 2);
    for (const QString& v : values)
        request += QStringLiteral(" 00 ") + v;
    SendCommand(request);
}

bool CommandEngine::SendCommand(const QString& hexText)
{
    const auto parsed = Module1::GetByteArrForHexString(hexText.toStdString(), " ");
    if (!parsed) {
        refuse(QStringLiteral("指令格式错误"));
        return false;
    }
    Bytes frame = *parsed;
    Module1::AppendCRC(frame);

    if (!m_comm.PortOpen()) {
        refuse(QStringLiteral("串口未打开!"));
        return false;
    }
    m_comm.SendData(frame);
    m_sentFunction = parsed->size() > 1 ? (*parsed)[1] : -1;
    if (AllowMonitor)
        m_view.AddMonitorLine(QStringLiteral("发送: \r\n") + QString::fromLatin1(Module1::GetHEXString(frame)));
    return true;
}

void CommandEngine::onComm()
{
    if (m_requestCode == kDetectingRequestCode)
        return;
    // Each frame end starts the 300 ms wait anew, so a reply in pieces is taken once.
    m_timer1.stop();
    m_timer1.start();
}

void CommandEngine::onTimer1Tick()
{
    // Connected before the detector's handler, so during a search the detector re-arms the timer
    // after this stop on the same tick.
    m_timer1.stop();
    if (m_requestCode == kDetectingRequestCode)
        return;
    ParseResponse();
}

void CommandEngine::ParseResponse()
{
    if (m_requestCode == kDetectingRequestCode)
        return;
    // A copy for the log: a modal box opened while decoding lets a later frame be parsed inside
    // this call, and that one replaces m_recvBytes.
    const Bytes reply = m_comm.GetData();
    m_recvBytes = reply;
    if (reply.size() < 2)
        return;
    if (!Module1::CheckCRC(reply, static_cast<int>(reply.size())))
        return;

    // An exception reply, or the answer to another function than the one sent, carries no value
    // of the pending request: its CRC or echoed register would be shown as one. Log it only.
    const int function = reply[1];
    if ((function & 0x80) == 0 && function == m_sentFunction)
        decode();

    if (AllowMonitor)
        m_view.AddMonitorLine(QStringLiteral("接收: \r\n") + QString::fromLatin1(Module1::GetHEXString(reply)));
}

void CommandEngine::decode()
{
    const DecodeKind kind = decodeKindForCode(m_requestCode);
    const ReadButton* row = readButtonForCode(m_requestCode);
    const QString target = row ? QString::fromLatin1(row->target) : QString();
    const Bytes& b = m_recvBytes;
    const bool hasValue = b.size() >= 5;

    switch (kind) {
    case DecodeKind::Scaled:
    case DecodeKind::ScaledOrError:
    case DecodeKind::Signed:
        if (!hasValue)
            return;
        Module1::byte_to_Integer(m_lastValue, b[3], b[4]);
        if (kind == DecodeKind::ScaledOrError && m_lastValue == -2048.0f)
            m_view.setText(target, QStringLiteral("错误"));
        else if (kind == DecodeKind::Signed)
            m_view.setText(target, numbers::numberText(m_lastValue, m_locale));
        else
            m_view.setText(target, numbers::numberText(m_lastValue / 10.0f, m_locale));
        return;
    case DecodeKind::Unsigned:
        if (hasValue)
            m_view.setText(target, QString::number(b[3] * 256 + b[4]));
        return;
    case DecodeKind::ListPos:
        if (!hasValue)
            return;
        if (b[4] < m_view.listCount(target)) {
            m_view.setListIndex(target, b[4]);
            // A pick from here is a click of the list: bt must not rest on 43000.
            if (target == kBt)
                btEvent();
        }
        return;
    case DecodeKind::Lamp:
        if (hasValue)
            m_view.setLampColor(target, static_cast<std::uint32_t>(b[4]) * 255u);
        return;
    case DecodeKind::SensorType: {
        if (!hasValue)
            return;
        std::int16_t position = -1;
        type_to_ListIndex(b[4], position);
        m_view.setListIndex(kSensorList, position);
        return;
    }
    case DecodeKind::ResetConfirm:
        if (b.size() >= 6 && b[4] == (kResetGuardValue >> 8) && b[5] == (kResetGuardValue & 0xFF))
            m_view.showMessage(QStringLiteral("复位成功"), MessageIcon::None);
        return;
    case DecodeKind::LogOnly: return;
    }
}

void CommandEngine::type_to_ListIndex(std::uint8_t intype, std::int16_t& outData)
{
    outData = -1;
    for (std::size_t i = 0; i < reg::kSensorCodes.size(); ++i)
        if (reg::kSensorCodes[i] == intype)
            outData = static_cast<std::int16_t>(i);
}

void CommandEngine::ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData)
{
    // A position the list cannot hold leaves outData as it was.
    if (intype < reg::kSensorCodes.size())
        outData = reg::kSensorCodes[intype];
}

} // namespace vt36
