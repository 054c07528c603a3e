// Frame assembly of the preview program, driven with hand-made datagrams and a clock the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/voice/preview_feed.hpp"
#include "preview/frame_assembler.hpp"

namespace zenth::preview {
namespace {

using namespace std::chrono_literals;

// Frames of 10 x 10 (400 bytes, one chunk) and 40 x 40 (6400 bytes: five chunks, the last 800).
struct Datagram {
    uint32_t frame = 1;
    uint16_t index = 0;
    uint16_t count = 1;
    int payload = 1400;      // length field
    int actual = -1;         // bytes actually behind the header (-1 = payload)
    uint8_t fill = 0x11;
    int total_override = -1; // whole datagram length, for short datagrams
};

std::vector<uint8_t> make(const Datagram& d) {
    const int actual = d.actual < 0 ? d.payload : d.actual;
    std::vector<uint8_t> out(static_cast<size_t>(kPreviewHeaderSize + actual), d.fill);
    client::write_preview_header(out.data(), 0, d.frame, d.index, d.count, static_cast<uint16_t>(d.payload));
    if (d.total_override >= 0) out.resize(static_cast<size_t>(d.total_override));
    return out;
}

class Assembler {
public:
    Assembler(int w, int h) : a(w, h) {
        a.now = [this] { return t; };
    }
    void add(const Datagram& d) {
        const auto bytes = make(d);
        a.add_datagram(bytes.data(), static_cast<int>(bytes.size()));
    }
    PreviewFrameAssembler a;
    PreviewFrameAssembler::Clock::time_point t{};
};

// One row per case: the datagrams fed (with the clock advanced before each), then what must hold.
struct Step {
    int advance_ms;
    Datagram d;
};
struct Case {
    const char* name;
    int width, height;
    std::vector<Step> steps;
    uint32_t completed;       // frames completed
    uint32_t last_id;         // last completed id
    size_t partial;           // entries held at the end
    std::vector<std::pair<size_t, uint8_t>> ready;  // ready frame bytes at these offsets ({} = no frame)
};

TEST(PreviewFrameAssembler, Cases) {
    const Case cases[] = {
        {"a datagram of 39 bytes is ignored", 10, 10, {{0, {1, 0, 1, 400, -1, 0x11, 39}}}, 0, 0, 0, {}},
        {"a datagram of exactly 40 bytes with no payload opens the frame but adds nothing",
         10, 10, {{0, {1, 0, 1, 400, 0}}}, 0, 0, 1, {}},
        {"frame id 0 is ignored (the last completed id starts at 0)", 10, 10, {{0, {0, 0, 1, 400}}}, 0, 0, 0, {}},
        {"a one-chunk frame completes", 10, 10, {{0, {1, 0, 1, 400, -1, 0x42}}}, 1, 1, 1, {{0, 0x42}, {399, 0x42}}},
        {"chunks out of order and twice complete exactly once", 40, 40,
         {{0, {3, 4, 5, 800, -1, 5}}, {0, {3, 2, 5, 1400, -1, 3}}, {0, {3, 2, 5, 1400, -1, 9}}, {0, {3, 0, 5, 1400, -1, 1}},
          {0, {3, 1, 5, 1400, -1, 2}}, {0, {3, 3, 5, 1400, -1, 4}}, {0, {3, 3, 5, 1400, -1, 7}}},
         1, 3, 1, {{0, 1}, {1400, 2}, {2800, 3}, {4200, 4}, {5600, 5}, {6399, 5}}},
        {"a short last chunk completes the frame; one claiming more is cut at the buffer's end", 40, 40,
         {{0, {4, 0, 5, 1400, -1, 1}}, {0, {4, 1, 5, 1400, -1, 1}}, {0, {4, 2, 5, 1400, -1, 1}}, {0, {4, 3, 5, 1400, -1, 1}},
          {0, {4, 4, 5, 1400, -1, 8}}},
         1, 4, 1, {{5600, 8}, {6399, 8}}},
        {"a payload length beyond the bytes received copies only what arrived", 10, 10,
         {{0, {2, 0, 1, 400, 100, 0x33}}}, 1, 2, 1, {{0, 0x33}, {99, 0x33}, {100, 0}, {399, 0}}},
        {"an index at or past the chunk count changes nothing", 10, 10, {{0, {5, 1, 1, 400}}, {0, {5, 7, 1, 400}}}, 0, 0, 1, {}},
        {"chunk count 0 completes at once as an all-zero frame", 10, 10, {{0, {6, 0, 0, 400, -1, 0x77}}}, 1, 6, 1,
         {{0, 0}, {399, 0}}},
        {"frame 7 completing while 6 waits: 6's later chunks are ignored, its entry expires", 40, 40,
         {{0, {6, 0, 5, 1400}}, {10, {7, 0, 1, 1400}}, {0, {7, 0, 1, 1400}}, {20, {6, 1, 5, 1400}}, {71, {8, 0, 2, 1400}}},
         1, 7, 2, {{0, 0x11}, {1399, 0x11}, {1400, 0}}},
        {"a frame whose chunks take longer than 100 ms is dropped", 10, 10,
         {{0, {9, 0, 2, 400}}, {101, {9, 1, 2, 400}}}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembler s(c.width, c.height);
        for (const Step& step : c.steps) {
            s.t += std::chrono::milliseconds(step.advance_ms);
            s.add(step.d);
        }
        EXPECT_EQ(s.a.frames_completed(), c.completed);
        EXPECT_EQ(s.a.last_completed_id(), c.last_id);
        EXPECT_EQ(s.a.partial_frames(), c.partial);
        if (c.ready.empty()) {
            EXPECT_TRUE(s.a.ready_frame.empty());
        } else {
            ASSERT_EQ(s.a.ready_frame.size(), static_cast<size_t>(c.width) * c.height * 4);
            for (auto [offset, value] : c.ready) EXPECT_EQ(s.a.ready_frame[offset], value) << "at " << offset;
        }
    }
}

// Frame 7 overtaking 6, step by step: the id check drops 6's late chunk, and the expiry removes
// 6's entry with the first datagram handled more than 100 ms after its first chunk, not before.
TEST(PreviewFrameAssembler, OvertakenFrameExpiresAfterItsFirstChunk) {
    Assembler s(40, 40);
    s.add({6, 0, 5, 1400});
    s.t += 30ms;
    s.add({7, 0, 1, 1400, -1, 0x55});
    EXPECT_EQ(s.a.last_completed_id(), 7u);
    EXPECT_EQ(s.a.partial_frames(), 2u);
    s.a.ready_frame.clear();
    s.t += 40ms;
    s.add({6, 1, 5, 1400});
    EXPECT_TRUE(s.a.ready_frame.empty());
    EXPECT_EQ(s.a.partial_frames(), 2u);  // the late chunk was dropped before the expiry ran
    s.t += 30ms;                          // 100 ms after 6's first chunk: not yet "more than"
    s.add({8, 0, 2, 1400});
    EXPECT_EQ(s.a.partial_frames(), 3u);
    s.t += 1ms;
    s.add({8, 1, 2, 1400});
    // 6, first seen 101 ms ago, is gone; 7 (71 ms) and 8 stay.
    EXPECT_EQ(s.a.partial_frames(), 2u);
    EXPECT_EQ(s.a.last_completed_id(), 8u);
}

// Several frames completing between two passes: only the newest is kept for showing.
TEST(PreviewFrameAssembler, NewestCompleteFrameReplacesOneNotShown) {
    Assembler s(10, 10);
    s.add({1, 0, 1, 400, -1, 1});
    s.add({2, 0, 1, 400, -1, 2});
    ASSERT_EQ(s.a.ready_frame.size(), 400u);
    EXPECT_EQ(s.a.ready_frame[0], 2);
    EXPECT_EQ(s.a.frames_completed(), 2u);
}

// More than ten entries held at a completion: those below (last completed - 5) go.
TEST(PreviewFrameAssembler, CompletionPrunesFramesFarBehind) {
    Assembler s(10, 10);
    for (uint32_t id = 10; id < 21; ++id) s.add({id, 0, 2, 400});  // 11 partial frames
    EXPECT_EQ(s.a.partial_frames(), 11u);
    s.add({30, 0, 1, 400});  // completes 30: ids below 25 go, 30 stays
    EXPECT_EQ(s.a.partial_frames(), 1u);
    EXPECT_EQ(s.a.last_completed_id(), 30u);
}

// A sender opening a new frame with every datagram within the expiry holds a bounded number of
// frame buffers, dropping the oldest.
TEST(PreviewFrameAssembler, PartialFramesAreBounded) {
    Assembler s(320, 180);
    for (uint32_t id = 1; id <= 1000; ++id) s.add({id, 0, 100, 1400});
    EXPECT_EQ(s.a.partial_frames(), PreviewFrameAssembler::kMaxPartialFrames);
    // The newest are the ones kept: completing the last one still works.
    for (uint16_t i = 1; i < 100; ++i) s.add({1000, i, 100, 1400});
    EXPECT_EQ(s.a.last_completed_id(), 1000u);
}

}  // namespace
}  // namespace zenth::preview
