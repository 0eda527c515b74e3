#include "device/engine.h"

#include "serial/ccomm.h"

#include <QTimer>

namespace vt36 {

CommandEngine::CommandEngine(View& view, cComm& comm, QTimer& timer1, QObject* parent)
    : QObject(parent), m_view(view), m_comm(comm), m_timer1(timer1), m_clock([] { return QDateTime::currentDateTime(); }) {}

bool CommandEngine::handleButton(const QString&) { return false; }
void CommandEngine::btEvent() {}
bool CommandEngine::SendCommand(const QString&) { return false; }
void CommandEngine::ParseResponse() {}
void CommandEngine::onComm() {}
void CommandEngine::onTimer1Tick() { m_timer1.stop(); }
void CommandEngine::setClock(Clock clock) { m_clock = std::move(clock); }
void CommandEngine::type_to_ListIndex(std::uint8_t, std::int16_t& outData) { outData = -1; }
void CommandEngine::ListIndex_to_type(std::uint8_t, std::uint8_t&) {}

} // namespace vt36
