// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/harness/harness.h"

#include "modbus/frame.h"
#include "modbus/module1.h"
#include "sim/model.h"

namespace vt36::fuzzing {

// Plays one fuzz input against a simulated module and returns the text of the first broken rule,
// or an empty string when none broke. The first byte sets the options for the whole run; the rest
// is cut into frames, each behind a length byte. They go in order to the same model, so what one
// frame changes is there for the next. Time is a local value moved on by hand, so the run never
// waits.
std::string simOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return {};
    const std::uint8_t flags = data[0];
    const bool fixCrc = flags & 0x01;     // make every frame's CRC good, to get past the check
    const bool toModule = flags & 0x02;   // address every frame to the module
    // The upper six bits count steps of 50 ms: flags 0x16 gives 5 steps, 250 ms.
    const int stepMs = (flags >> 2) * 50; // time between frames: 0 to 3.15 s, across the reset window

    sim::Options options;
    options.drift = false;
    auto now = sim::Clock::time_point{} + std::chrono::hours(1);
    sim::Model model(options, now, 1714986303); // 2024-05-06, a Monday, 09:05:03 UTC

    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = data[at++];
        // A length beyond the input is cut to the bytes left; at then passes size and the loop
        // ends.
        Bytes frame(data + at, data + std::min(size, at + length));
        at += length;
        // Read anew before each handle(), so a reply is held to the address in force when its
        // request came.
        const std::uint8_t address = model.line().address;
        if (toModule && !frame.empty())
            frame[0] = address;
        if (fixCrc && frame.size() >= 2) {
            // The last two bytes make room for the CRC, so the frame keeps its length.
            frame.resize(frame.size() - 2);
            Module1::AppendCRC(frame);
        }

        const sim::Outcome out = model.handle(frame, now);
        if (out.dropped && out.reply)
            return "a dropped frame was answered";
        if (out.reply) {
            const Bytes& r = *out.reply;
            if (r.size() < 5 || r.size() > 256)
                return "a reply of " + std::to_string(r.size()) + " bytes";
            // A reply is at least five bytes here, so every field below is present.
            const Frame reply(r), request(frame);
            if (!reply.crcOk())
                return "a reply with a bad CRC";
            if (reply.address() != address)
                return "a reply from another address than the module's";
            // The exception bit is set on both sides, so a refusal 0x83 matches a request 0x03.
            if ((*reply.function() | 0x80) != (request.function().value_or(0) | 0x80))
                return "a reply to another function";
            if (reply.function() == 0x06 && !std::equal(r.begin() + 1, r.end() - 2, frame.begin() + 1))
                return "a write's reply is not its echo";
            if (reply.function() == 0x03 && r.size() != 5u + *reply.byteCount())
                return "a read's reply length does not match its byte count";
        }
        if (out.lineChanged)
            model.applyLineSettings();
        if (out.restart)
            model.powerUp(now);
        now += std::chrono::milliseconds(stepMs);
    }
    return {};
}

} // namespace vt36::fuzzing
