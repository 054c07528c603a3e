// Shared by the App tests of this folder: an App that was never initialised (no window, no SDL),
// with a network client whose send queue can be read back and the client's clocks frozen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/app.hpp"
#include "client/state/clock.hpp"
#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/frame.hpp"

namespace zenth::client::test {

struct TestApp {
    // Installed before the App exists and removed after it is gone: App and its state read these.
    ManualClock clock{1'700'000'000'000, 1'000'000'000'000};
    App app;

    // Notification tones the App's steps asked for, by kind, oldest first.
    std::vector<int> tones;

    TestApp() {
        app.net = std::make_unique<NetworkClient>();
        app.notification_sounds.on_play = [this](int kind, float) { tones.push_back(kind); };
    }
    // Steady milliseconds and wall milliseconds as App reads them.
    int64_t steady() const { return steady_now_ms(); }
    int64_t wall() const { return now_ms(); }
    // Moves both clocks forward by the same amount.
    void advance(int64_t ms) { clock.advance_ms(ms); }

    struct Sent {
        uint16_t type;
        std::vector<uint8_t> payload;
    };
    // Frames queued since the last call, oldest first.
    std::vector<Sent> take_sent() {
        std::vector<Sent> out;
        const auto frames = app.net->queued_frames();
        for (size_t i = seen_; i < frames.size(); ++i) {
            const FrameHeader h = FrameHeader::read_from(frames[i].data());
            out.push_back({h.type, std::vector<uint8_t>(frames[i].begin() + FrameHeader::SIZE, frames[i].end())});
        }
        seen_ = frames.size();
        return out;
    }
    template <class M>
    static M decode(const Sent& s) {
        M m;
        ByteReader r(s.payload);
        m.decode(r);
        return m;
    }

private:
    size_t seen_ = 0;
};

}  // namespace zenth::client::test
