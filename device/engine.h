#pragma once
// The window's request/reply engine and the action behind every module button.
// It reaches the window only through View, the port only through cComm, and time through Timer1
// and a replaceable clock, so it can be driven without a window and in virtual time.
#include "device/view.h"
#include "modbus/bytes.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class cComm;
class QTimer;

namespace vt36 {

struct SetButton;
struct ReadButton;

// The owner wires the signals: each module button's click to handleButton(its name), the bt list's
// click, text change and focus-out to btEvent(), cComm::OnComm to onComm() and Timer1's timeout to
// onTimer1Tick(). The engine connects nothing itself, so tests drive it directly.
class CommandEngine : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Makes timer1 a precise timer (the reply wait is a bound); never touches its interval.
    CommandEngine(View& view, cComm& comm, QTimer& timer1, QObject* parent = nullptr);

    // Runs the action bound to a button name; false when the name has no action here.
    bool handleButton(const QString& name);
    // Any event of the module baud-rate list (click, text change, focus out).
    void btEvent();

    // Completes hex text with its CRC, sends and logs it; refuses with a message when the port is
    // closed or the text cannot be converted. True when the frame went out.
    bool SendCommand(const QString& hexText);
    void ParseResponse();

    // Handlers of the port's frame end and of Timer1's tick.
    void onComm();
    void onTimer1Tick();

    std::int32_t RequestCode() const { return m_requestCode; }
    void setRequestCode(std::int32_t code) { m_requestCode = code; }
    const Bytes& RecvBytes() const { return m_recvBytes; }
    float LastValue() const { return m_lastValue; }
    bool AllowMonitor = true;

    // The PC clock for tiamset; tests put a fixed time here.
    void setClock(Clock clock);
    // Regional number format for reading and writing values; QLocale::system() by default.
    void setLocale(const QLocale& locale);
    const QLocale& locale() const { return m_locale; }

    static void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData);
    static void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData);

private:
    void readAction(const ReadButton& row);
    void setAction(const SetButton& row);
    void clockAction();
    std::optional<int> slaveAddress();
    std::optional<std::uint16_t> valueOf(const SetButton& row);
    std::optional<long long> wholeFromText(const QString& control, int shift, long long low, long long high,
                                           const QString& refusal);
    void decode();
    void refuse(const QString& text);

    View& m_view;
    cComm& m_comm;
    QTimer& m_timer1;
    Clock m_clock;
    std::int32_t m_requestCode = 0;
    Bytes m_recvBytes;
    float m_lastValue = 0;
    // Function code of the last frame sent: a reply with another one answers something else.
    int m_sentFunction = -1;
    QLocale m_locale = QLocale::system();
};

} // namespace vt36
