// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/harness/harness.h"

#include "device/engine.h"
#include "device/registermap.h"
#include "modbus/module1.h"
#include "modbus/rtu.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "tests/support/enginerig.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <vector>

namespace vt36::fuzzing {

namespace {

// QTimer needs an application object; the harness may run before anyone made one.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "vt36-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A window face that takes every control name, with the real window's list sizes.
class AnyView : public View {
public:
    QHash<QString, QString> texts;
    QHash<QString, int> picks;
    int messages = 0;
    QStringList received; // monitor lines of replies taken
    QStringList failed;   // monitor lines of blocks that failed their checks
    QStringList notTaken; // monitor lines of blocks that answer nothing pending
    QString problem;

    static int countOf(const QString& list) {
        static const QHash<QString, int> kCounts{
            {QStringLiteral("bt"), 12},      {QStringLiteral("usart_stop"), 3},
            {QStringLiteral("usart_PS"), 3}, {QStringLiteral("mosi"), 3},
            {QStringLiteral("protocol"), 2}, {QStringLiteral("sensor_type"), 11}};
        return kCounts.value(list, 16);
    }

    QString text(const QString& control) const override { return texts.value(control, QStringLiteral("1")); }
    void setText(const QString& control, const QString& text) override { texts[control] = text; }
    int listIndex(const QString& control) const override { return picks.value(control, 0); }
    int listCount(const QString& control) const override { return countOf(control); }
    QString listItemText(const QString&, int) const override { return {}; }
    void setListIndex(const QString& control, int index) override {
        if (index < -1 || index >= countOf(control))
            return;
        picks[control] = index;
    }
    void setLampColor(const QString&, std::uint32_t color) override {
        if (color > 255u * 255u)
            problem = QStringLiteral("lamp colour beyond byte * 255");
    }
    void setEnabled(const QString&, bool) override {}
    void showMessage(const QString&, MessageIcon, const QString&) override { ++messages; }
    void AddMonitorLine(const QString& text) override {
        static const QString kReceived = QStringLiteral("接收: \r\n");
        static const QString kFailed = QStringLiteral("接收(校验错误): \r\n");
        static const QString kNotTaken = QStringLiteral("未采用: \r\n");
        if (text.startsWith(kReceived))
            received << text.mid(kReceived.size());
        else if (text.startsWith(kFailed))
            failed << text.mid(kFailed.size());
        else if (text.startsWith(kNotTaken))
            notTaken << text.mid(kNotTaken.size());
    }
};

const std::vector<QString>& requestButtons() {
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        for (const ReadButton& r : readButtons())
            out.push_back(QString::fromLatin1(r.button));
        for (const SetButton& s : setButtons())
            out.push_back(QString::fromLatin1(s.button));
        out.push_back(QStringLiteral("tiamset"));
        return out;
    }();
    return names;
}

// The kit's virtual-time rig, with the checks every step of the run must pass.
struct Rig : EngineRig<AnyView> {
    std::string problem;

    Rig()
        : EngineRig<AnyView>(0xFFFFF000u) // the tick count wraps during the run
    {
        engine.setClock([] { return QDateTime(QDate(2024, 5, 7), QTime(9, 5, 3)); });
        view.texts[QStringLiteral("Slaveaddr")] = QStringLiteral("1");
        if (!open())
            problem = "the fake port did not open";
        // A line whose echo a first read has shown: the one request is the button's own, not the
        // echo check that comes before a port's first write (which the engine's tests cover).
        engine.setLineEchoes(false);
        afterPoll = [this] {
            if (comm.DataLen() < 0 || comm.DataLen() > cComm::kRecvBufferSize)
                problem = "DataLen " + std::to_string(comm.DataLen()) + " outside the receive buffer";
        };
        afterTick = [this] {
            if (engine.RecvBytes().size() > static_cast<std::size_t>(cComm::kRecvBufferSize))
                problem = "a reply longer than the receive buffer";
        };
        keepGoing = [this] { return problem.empty(); };
    }
};

} // namespace

std::string replyOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return {};
    ensureApplication();
    Rig rig;
    if (!rig.problem.empty())
        return rig.problem;

    const auto& buttons = requestButtons();
    const std::size_t pick = data[0];
    std::int32_t code = 0;
    if (pick < buttons.size()) {
        rig.engine.handleButton(buttons[pick]);
    } else {
        // A read went out, then the code was changed under it: every code, -1 (a search) included.
        rig.engine.handleButton(buttons[pick % readButtons().size()]);
        rig.engine.setRequestCode(static_cast<std::int32_t>(pick - buttons.size()) - 1);
    }
    code = rig.engine.RequestCode();
    const bool sent = !rig.scoped.fake().writes.empty();

    const std::uint8_t mode = data[1];
    const std::size_t piece = mode & 0x3F;
    const bool gaps = mode & 0x40;  // each piece ends a frame of its own
    const bool takes = mode & 0x80; // and is taken before the next arrives
    const Bytes payload(data + 2, data + size);

    std::vector<Bytes> pieces;
    if (piece == 0 || payload.empty()) {
        pieces.push_back(payload);
    } else {
        for (std::size_t at = 0; at < payload.size(); at += piece)
            pieces.emplace_back(payload.begin() + long(at),
                                payload.begin() + long(std::min(payload.size(), at + piece)));
    }
    for (const Bytes& p : pieces) {
        rig.scoped.fake().deliver(Rig::kPort, p);
        rig.advance(gaps ? (takes ? 500 : 200) : 50);
    }
    // Let everything delivered be read (1024 bytes a poll), then the frame end, Timer1 and the
    // reply timeout (a piece held as the start of the answer is logged then) run out.
    while (rig.scoped.fake().pending(Rig::kPort) > 0 && rig.problem.empty())
        rig.advance(50);
    rig.advance(2500);
    if (!rig.problem.empty())
        return rig.problem;
    if (!rig.view.problem.isEmpty())
        return rig.view.problem.toStdString();

    if (code == kDetectingRequestCode) {
        if (!rig.view.received.isEmpty())
            return "a reply was taken during a search";
        return {};
    }
    if (rig.comm.DataLen() != 0)
        return "bytes left in the receive buffer after the reply was taken";

    // Only the answer is taken: every block logged as received is one the framer takes for the
    // request that went out.
    const Bytes request = sent ? rig.scoped.fake().writes.front().bytes : Bytes{};
    for (const QString& line : rig.view.received) {
        const auto frame = Module1::GetByteArrForHexString(line.toStdString(), " ");
        if (!frame || !rtu::match(request, *frame).taken())
            return "a block that is no answer to the request was taken";
    }
    if (rig.view.received.size() > 1)
        return "one request, more than one answer taken";

    // Nothing lost: a block with a good CRC that arrived as one frame is logged exactly as it came,
    // taken or not taken, never as failing its check (an echo of the request is split off first).
    const bool oneFrame = !gaps || pieces.size() == 1;
    const bool echo = !request.empty() && payload.size() >= request.size() &&
                      std::equal(request.begin(), request.end(), payload.begin());
    if (sent && oneFrame && !echo && payload.size() >= 2 &&
        payload.size() <= std::size_t(cComm::kRecvBufferSize) &&
        Module1::CheckCRC(payload, int(payload.size()))) {
        const QString expected = QString::fromStdString(Module1::GetHEXString(payload));
        const QStringList logged = rig.view.received + rig.view.notTaken;
        if (logged.size() != 1 || logged.front() != expected || !rig.view.failed.isEmpty())
            return "a good block was not logged as it came";
    }
    return {};
}

} // namespace vt36::fuzzing
