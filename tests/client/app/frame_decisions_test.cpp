// The decisions that keep an unchanged turn cheap: whether a turn builds a frame, when the text
// cursor blinks next, which part of the window a new frame changes, and the counters the idle
// benchmark reads. No timing here: time is a number handed to the functions.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/app/app.hpp"
#include "client/app/frame_counters.hpp"
#include "client/app/frame_decisions.hpp"
#include "tests/support/client/imgui_headless.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client::test {
namespace {

TEST(DecideFrame, DrawsWhatHappenedAtOnceAndWaitsForWhatIsDue) {
    // A quiet turn that waited, its last frame 100 ms ago.
    TurnFacts quiet;
    quiet.waited = true;
    quiet.since_built_ms = 100;
    constexpr int64_t DRAW = -1;  // expected: draw now
    struct Case {
        const char* name;
        std::function<void(TurnFacts&)> change;
        int64_t wait;  // DRAW, or the wait before the next look
    };
    const Case cases[] = {
        {"quiet", [](TurnFacts&) {}, IDLE_WAIT_MS},
        {"first frame", [](TurnFacts& f) { f.never_built = true; }, DRAW},
        {"did not wait (told to draw before its events)", [](TurnFacts& f) { f.waited = false; }, DRAW},
        {"an event", [](TurnFacts& f) { f.events = 1; }, DRAW},
        {"a server message", [](TurnFacts& f) { f.messages = 1; }, DRAW},
        {"forced (exposed, resized, fonts, texture made)", [](TurnFacts& f) { f.forced = true; }, DRAW},
        {"input within 250 ms", [](TurnFacts& f) { f.recent_input = true; }, DRAW},
        {"a panel asked for the next frame", [](TurnFacts& f) { f.redraw_requested = true; }, DRAW},
        {"busy at full rate", [](TurnFacts& f) { f.busy = true; }, DRAW},
        {"a key or button held, frame 100 ms ago", [](TurnFacts& f) { f.input_held = true; }, DRAW},
        {"a key or button held, frame 30 ms ago", [](TurnFacts& f) { f.input_held = true; f.since_built_ms = 30; }, 36},
        {"heartbeat not yet", [](TurnFacts& f) { f.since_built_ms = FRAME_HEARTBEAT_MS - 1; }, 1},
        {"heartbeat due", [](TurnFacts& f) { f.since_built_ms = FRAME_HEARTBEAT_MS; }, DRAW},
        {"clock stepped back", [](TurnFacts& f) { f.since_built_ms = -5; }, DRAW},
        {"blink far", [](TurnFacts& f) { f.blink_change_ms = 400; }, IDLE_WAIT_MS},
        {"blink near", [](TurnFacts& f) { f.blink_change_ms = 400; f.since_built_ms = 350; }, 50},
        {"blink due", [](TurnFacts& f) { f.blink_change_ms = 400; f.since_built_ms = 400; }, DRAW},
        {"no cursor", [](TurnFacts& f) { f.blink_change_ms = -1; f.since_built_ms = 900; }, IDLE_WAIT_MS},
        {"call timer far", [](TurnFacts& f) { f.timed_change_ms = 700; }, IDLE_WAIT_MS},
        {"call timer near", [](TurnFacts& f) { f.timed_change_ms = 700; f.since_built_ms = 680; }, 20},
        {"call timer due", [](TurnFacts& f) { f.timed_change_ms = 700; f.since_built_ms = 700; }, DRAW},
        // A call's meters and rings: one frame every CALL_FRAME_MS, not at the loop's full rate.
        {"call moving, frame 100 ms ago", [](TurnFacts& f) { f.call_moving = true; }, DRAW},
        {"call moving, frame just built", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 0; }, CALL_FRAME_MS},
        {"call moving, frame 20 ms ago", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 20; }, CALL_FRAME_MS - 20},
        {"call moving, frame due", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = CALL_FRAME_MS; }, DRAW},
        {"call moving, timer sooner", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 10; f.timed_change_ms = 30; }, 20},
        // What happens in a call is drawn at once all the same.
        {"call moving, a key typed", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 5; f.events = 1; }, DRAW},
        {"call moving, a message", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 5; f.messages = 1; }, DRAW},
        {"call moving, recent input", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 5; f.recent_input = true; }, DRAW},
        {"call moving, a toast", [](TurnFacts& f) { f.call_moving = true; f.since_built_ms = 5; f.busy = true; }, DRAW},
    };
    for (const Case& c : cases) {
        TurnFacts f = quiet;
        c.change(f);
        const FrameDecision d = decide_frame(f);
        EXPECT_EQ(d.draw, c.wait == DRAW) << c.name;
        EXPECT_EQ(d.wait_ms, c.wait == DRAW ? 0 : c.wait) << c.name;
    }
}

TEST(DecideFrame, ACallDrawsAtItsOwnPaceAndWhatArrivesAtOnce) {
    // One second of a call that moves all along, the loop asking before each turn's events how long
    // to wait and after them whether to draw (frames take 4 ms); a message arrives at 500 ms, which
    // ends the wait it falls in.
    int64_t now = 0, last_built = -1000;
    std::vector<int64_t> frames;
    bool message_drawn = false;
    while (now < 1000) {
        TurnFacts f;
        f.waited = true;
        f.call_moving = true;
        f.since_built_ms = now - last_built;
        const FrameDecision before = decide_frame(f);
        bool message = false;
        if (!before.draw) {
            const int64_t wake = now + before.wait_ms;
            message = now < 500 && wake >= 500;
            now = message ? 500 : wake;
        }
        f.waited = !before.draw;
        f.messages = message ? 1 : 0;
        f.since_built_ms = now - last_built;
        if (decide_frame(f).draw) {
            frames.push_back(now);
            message_drawn |= message;
            last_built = now;
            now += 4;
        }
    }
    EXPECT_TRUE(message_drawn);
    EXPECT_GE(frames.size(), 1000u / CALL_FRAME_MS);
    EXPECT_LE(frames.size(), 1000u / CALL_FRAME_MS + 2);
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] != 500 && frames[i - 1] != 500) {
            EXPECT_EQ(frames[i] - frames[i - 1], CALL_FRAME_MS) << frames[i];
        }
    }
}

TEST(CursorBlink, VisibilityAndNextChange) {
    struct Case {
        float anim;
        bool visible;
        int64_t change_ms;  // within 2 ms (float timer)
    };
    const Case cases[] = {
        {-0.30f, true, 1100},  // just edited: on for 0.3 s, then the first 0.8 s
        {0.0f, true, 800},    {0.5f, true, 300}, {0.8f, true, 1},   {0.9f, false, 300},
        {1.19f, false, 10},   {1.3f, true, 700}, {2.5f, true, 700}, {3.5f, false, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cursor_blink_visible(c.anim), c.visible) << c.anim;
        EXPECT_NEAR(static_cast<double>(cursor_blink_change_in(c.anim)), static_cast<double>(c.change_ms), 2.0) << c.anim;
        EXPECT_GE(cursor_blink_change_in(c.anim), 1) << c.anim;
    }
}

TEST(CursorBlink, TheChangeHappensAtThePredictedTimeAndNotBefore) {
    for (float anim = -0.3f; anim < 6.0f; anim += 0.0137f) {
        const int64_t in = cursor_blink_change_in(anim);
        const bool now = cursor_blink_visible(anim);
        EXPECT_NE(cursor_blink_visible(anim + static_cast<float>(in) / 1000.0f), now) << anim;
        if (in > 3) {
            EXPECT_EQ(cursor_blink_visible(anim + static_cast<float>(in - 3) / 1000.0f), now) << anim;
        }
    }
}

TEST(CursorBlink, FramesOnlyAtChangesMakeTwoPerPeriod) {
    // A focused composer left alone for 12 s after an edit, its frames built only when the cursor is
    // due to change (each at the next 66 ms turn): every frame shows a change, and no three frames fall
    // within one blink period (changes at 1.1 s, 1.5 s, then 0.8 s and 0.4 s apart).
    float anim = -0.3f;
    int64_t t = 0, next = cursor_blink_change_in(anim);
    bool shown = cursor_blink_visible(anim);
    std::vector<int64_t> frames;
    int changes = 0;
    for (int64_t turn = 66; turn <= 12000; turn += 66) {
        if (turn - t < next) continue;
        anim += static_cast<float>(turn - t) / 1000.0f;
        t = turn;
        frames.push_back(turn);
        if (cursor_blink_visible(anim) != shown) ++changes;
        shown = cursor_blink_visible(anim);
        next = cursor_blink_change_in(anim);
    }
    EXPECT_EQ(static_cast<int>(frames.size()), changes);
    EXPECT_EQ(changes, 19);
    for (size_t i = 0; i + 2 < frames.size(); ++i) EXPECT_GE(frames[i + 2] - frames[i], 1200 - 66) << frames[i];
}

// Pictures built by hand: one list per key, commands (hash, bounds).
FramePicture picture(std::initializer_list<std::pair<uint64_t, std::vector<FramePicture::Command>>> lists) {
    FramePicture p;
    p.display = PictureRect{0, 0, 1000, 800};
    for (const auto& [key, commands] : lists) {
        FramePicture::List l;
        l.key = key;
        l.commands = commands;
        for (const auto& c : commands) l.bounds.unite(c.bounds);
        p.lists.push_back(l);
    }
    return p;
}

bool same_rect(const PictureRect& a, const PictureRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST(ChangedRegion, FromTheCommandsThatDiffer) {
    const PictureRect full{0, 0, 1000, 800}, none{};
    const FramePicture::Command a{1, {0, 0, 100, 100}}, b{2, {200, 200, 300, 260}}, c{3, {500, 500, 520, 520}};
    const FramePicture::Command b_changed{9, {210, 200, 310, 250}};
    const FramePicture base = picture({{10, {a, b}}, {20, {c}}});
    FramePicture other_display = base;
    other_display.display = PictureRect{0, 0, 1000, 700};
    FramePicture with_callback = base;
    with_callback.has_callbacks = true;
    struct Case {
        const char* name;
        FramePicture before, after;
        PictureRect region;
    };
    const Case cases[] = {
        {"the same", base, base, none},
        {"one command changed: its old and new bounds", base, picture({{10, {a, b_changed}}, {20, {c}}}),
         {200, 200, 310, 260}},
        {"a command added: the list's bounds", base, picture({{10, {a, b, c}}, {20, {c}}}), {0, 0, 520, 520}},
        {"a window appears", base, picture({{10, {a, b}}, {15, {c}}, {20, {c}}}), {500, 500, 520, 520}},
        {"a window goes", base, picture({{20, {c}}}), {0, 0, 300, 260}},
        {"windows change places", base, picture({{20, {c}}, {10, {a, b}}}), full},
        {"display resized", base, other_display, {0, 0, 1000, 700}},
        {"drawn through a callback", base, with_callback, full},
        {"nothing presented before", FramePicture{}, base, full},
    };
    for (const Case& c : cases) {
        const PictureRect r = changed_region(c.before, c.after);
        EXPECT_TRUE(same_rect(r, c.region)) << c.name << ": " << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
}

TEST(ChangedRegion, PartsFarApartStayApartAndOverlapsJoin) {
    auto cmd = [](uint64_t hash, float x, float y) { return FramePicture::Command{hash, {x, y, x + 20, y + 20}}; };
    const FramePicture base = picture({{10, {cmd(1, 0, 0), cmd(2, 100, 0), cmd(3, 0, 300)}}, {20, {cmd(4, 600, 600)}}});
    // The second command of list 10 and the one of list 20 change: two rectangles, not their union.
    std::vector<PictureRect> parts =
        changed_regions(base, picture({{10, {cmd(1, 0, 0), cmd(5, 100, 0), cmd(3, 0, 300)}}, {20, {cmd(6, 600, 600)}}}));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(same_rect(parts[0], {100, 0, 120, 20}));
    EXPECT_TRUE(same_rect(parts[1], {600, 600, 620, 620}));
    // A command that moved a little: its old and new bounds overlap and make one rectangle.
    parts = changed_regions(base, picture({{10, {cmd(1, 0, 0), FramePicture::Command{5, {110, 5, 130, 25}}, cmd(3, 0, 300)}},
                                          {20, {cmd(4, 600, 600)}}}));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(same_rect(parts[0], {100, 0, 130, 25}));
    // Six changes: the closest are joined until MAX_CHANGED_RECTS are left, and every change is covered.
    std::vector<FramePicture::Command> six, six_changed;
    const float xs[] = {0, 30, 400, 800, 0, 800}, ys[] = {0, 0, 0, 0, 700, 700};
    for (int i = 0; i < 6; ++i) {
        six.push_back(cmd(static_cast<uint64_t>(i + 1), xs[i], ys[i]));
        six_changed.push_back(cmd(static_cast<uint64_t>(i + 11), xs[i], ys[i]));
    }
    parts = changed_regions(picture({{10, six}}), picture({{10, six_changed}}));
    ASSERT_EQ(parts.size(), MAX_CHANGED_RECTS);
    for (const FramePicture::Command& c : six) {
        EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const PictureRect& r) {
            return same_rect(r.intersect(c.bounds), c.bounds);
        })) << c.bounds.x0 << "," << c.bounds.y0;
    }
    float area = 0;
    for (const PictureRect& r : parts) area += r.area();
    // x 0 and 30 joined (20 more pixels), then that pair with x 400 (the least growth left): 420 x 20,
    // beside three of 20 x 20.
    EXPECT_FLOAT_EQ(area, 420.0f * 20 + 3 * 400);
    // What cannot be told is the whole display, and nothing changed is no part at all.
    EXPECT_TRUE(changed_regions(base, base).empty());
    ASSERT_EQ(changed_regions(FramePicture{}, base).size(), 1u);
    EXPECT_TRUE(same_rect(changed_regions(FramePicture{}, base)[0], base.display));
}

TEST(ChangedRegion, PartialOnlyForSmallParts) {
    const PictureRect display{0, 0, 1000, 800};
    EXPECT_TRUE(worth_partial_present({300, 680, 310, 700}, display));
    EXPECT_TRUE(worth_partial_present({0, 0, 500, 400}, display));  // a quarter
    EXPECT_FALSE(worth_partial_present({0, 0, 501, 400}, display));
    EXPECT_FALSE(worth_partial_present({}, display));
    // Parts count by their sum.
    EXPECT_TRUE(worth_presenting_parts({{0, 0, 500, 200}, {0, 600, 500, 800}}, display));
    EXPECT_FALSE(worth_presenting_parts({{0, 0, 500, 200}, {0, 600, 501, 800}}, display));
    EXPECT_FALSE(worth_presenting_parts({}, display));
}

TEST(GlPixelRect, WholePixelsFlippedToTheBottomOrigin) {
    struct Case {
        PictureRect region;
        ImVec2 pos, scale;
        int fb_w, fb_h;
        GlPixelRect px;
        PictureRect snapped;
    };
    const Case cases[] = {
        {{10.5f, 20.2f, 30.1f, 40.9f}, {0, 0}, {1, 1}, 100, 100, {10, 59, 21, 21}, {10, 20, 31, 41}},
        {{-5, 90, 120, 130}, {0, 0}, {1, 1}, 100, 100, {0, 0, 100, 10}, {0, 90, 100, 100}},
        {{10, 10, 20, 20}, {0, 0}, {2, 2}, 200, 200, {20, 160, 20, 20}, {10, 10, 20, 20}},
        {{110, 60, 120, 70}, {100, 50}, {1, 1}, 100, 100, {10, 80, 10, 10}, {110, 60, 120, 70}},
    };
    for (const Case& c : cases) {
        PictureRect snapped;
        const GlPixelRect px = gl_pixel_rect(c.region, c.pos, c.scale, c.fb_w, c.fb_h, snapped);
        EXPECT_EQ(px.x, c.px.x);
        EXPECT_EQ(px.y, c.px.y);
        EXPECT_EQ(px.width, c.px.width);
        EXPECT_EQ(px.height, c.px.height);
        EXPECT_TRUE(same_rect(snapped, c.snapped)) << snapped.x0 << "," << snapped.y0 << " " << snapped.x1 << ","
                                                   << snapped.y1;
    }
}

// Real draw data from the headless context.
class FramePictureTest : public ::testing::Test {
protected:
    // A window at (100, 100) with two parts in separate clip rectangles (two commands of one list):
    // `first` above, `second` below; and a second window far away.
    void draw(const std::string& first, const std::string& second, const std::string& other = "other") {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushClipRect(ImVec2(100, 100), ImVec2(500, 200), true);
        ImGui::TextUnformatted(first.c_str());
        ImGui::PopClipRect();
        ImGui::SetCursorScreenPos(ImVec2(110, 250));
        ImGui::PushClipRect(ImVec2(100, 240), ImVec2(500, 400), true);
        ImGui::TextUnformatted(second.c_str());
        ImGui::PopClipRect();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(900, 500));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("far", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted(other.c_str());
        ImGui::End();
    }
    FramePicture frame(const std::string& first, const std::string& second, const std::string& other = "other") {
        gui.frame([&] { draw(first, second, other); });
        return summarize_frame(ImGui::GetDrawData());
    }
    zenth::test::HeadlessImGui gui;
};

TEST_F(FramePictureTest, AnUnchangedFrameHasNoRegionAndTheSameHash) {
    frame("one", "two");
    const FramePicture a = frame("one", "two");
    const FramePicture b = frame("one", "two");
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_TRUE(changed_region(a, b).empty());
}

TEST_F(FramePictureTest, AChangeIsFoundWhereItIsEvenWhenLaterVerticesMove) {
    frame("one", "two");
    const FramePicture a = frame("one", "two");
    // Longer text in the first part moves the second part's vertices further on in the buffer: the
    // second part still draws the same and must not count as changed.
    const FramePicture b = frame("one and more", "two");
    EXPECT_NE(a.hash, b.hash);
    const PictureRect r = changed_region(a, b);
    ASSERT_FALSE(r.empty());
    EXPECT_GE(r.x0, 99.0f);
    EXPECT_LE(r.y1, 200.0f) << "the second part (from y 240) is not in the region";
    EXPECT_TRUE(worth_partial_present(r, b.display));

    const FramePicture c = frame("one and more", "two", "other!");
    const PictureRect far = changed_region(b, c);
    EXPECT_GE(far.x0, 899.0f);
    EXPECT_GE(far.y0, 499.0f);
}

TEST_F(FramePictureTest, ATextureChangeCounts) {
    auto image_frame = [&](intptr_t texture) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(100, 100));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGui::Image(reinterpret_cast<ImTextureID>(texture), ImVec2(16, 16));
            ImGui::End();
        });
        return summarize_frame(ImGui::GetDrawData());
    };
    image_frame(5);
    const FramePicture a = image_frame(5);
    EXPECT_TRUE(changed_region(a, image_frame(5)).empty());
    EXPECT_FALSE(changed_region(a, image_frame(6)).empty());
}

TEST_F(FramePictureTest, ClippedDrawDataStaysInsideTheRegion) {
    frame("one", "two");
    ImDrawData* data = ImGui::GetDrawData();
    const PictureRect region{100, 100, 300, 150};
    clip_draw_data(data, region);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
            const bool empty = cmd.ClipRect.z <= cmd.ClipRect.x || cmd.ClipRect.w <= cmd.ClipRect.y;
            if (empty) continue;
            EXPECT_GE(cmd.ClipRect.x, region.x0);
            EXPECT_GE(cmd.ClipRect.y, region.y0);
            EXPECT_LE(cmd.ClipRect.z, region.x1);
            EXPECT_LE(cmd.ClipRect.w, region.y1);
        }
    }
}

TEST_F(FramePictureTest, EachPartIsDrawnFromTheListsThatReachItClippedFromTheOriginalRectangles) {
    frame("one", "two");
    const FramePicture p = frame("one", "two");
    ImDrawData* data = ImGui::GetDrawData();
    const std::vector<ImVec4> original = draw_data_clip_rects(data);
    const PictureRect far{900, 500, 1100, 600}, main_window{100, 100, 500, 400};
    auto lists_with_vertices = [](const ImDrawData& d) {
        int n = 0;
        for (int i = 0; i < d.CmdListsCount; ++i) n += d.CmdLists[i]->VtxBuffer.Size > 0;
        return n;
    };
    std::vector<ImDrawList*> lists;
    const ImDrawData far_part = draw_data_part(*data, p, far, lists);
    EXPECT_EQ(lists_with_vertices(far_part), 1) << "only the far window";
    EXPECT_LT(far_part.TotalVtxCount, data->TotalVtxCount);
    // A pass over the far part, then one over the main window: the second starts from the original
    // clip rectangles, not from the far part's (which would leave the main window nothing to draw).
    clip_draw_data(data, original, far);
    clip_draw_data(data, original, main_window);
    int drawn = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
            if (cmd.ClipRect.z <= cmd.ClipRect.x || cmd.ClipRect.w <= cmd.ClipRect.y) continue;
            ++drawn;
            EXPECT_GE(cmd.ClipRect.x, main_window.x0);
            EXPECT_LE(cmd.ClipRect.w, main_window.y1);
        }
    }
    EXPECT_GE(drawn, 2) << "the main window's two parts";
}

TEST_F(FramePictureTest, TheActiveTextBoxBlinksWhenPredictedAndOnlyThere) {
    std::string text = "hello";
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("composer", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("a message above the box");
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
        ImGui::InputText("##box", buffer, sizeof buffer);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(700, 450));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("messages", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("the rest of the window");
        ImGui::End();
    };
    gui.frames(2, body);
    EXPECT_EQ(App::cursor_blink_change_ms(), -1) << "no active text box";
    gui.click(ImVec2(60, 60), body);  // the box is the second line of the window
    gui.frames(2, body);
    ASSERT_NE(App::cursor_blink_change_ms(), -1) << "the box is active";
    FramePicture last = summarize_frame(ImGui::GetDrawData());
    int changes = 0;
    for (int i = 0; i < 6; ++i) {
        const int64_t due = App::cursor_blink_change_ms();
        // Just before the change the picture is the same...
        gui.frame(body, static_cast<float>(due - 5) / 1000.0f);
        FramePicture before = summarize_frame(ImGui::GetDrawData());
        EXPECT_TRUE(changed_region(last, before).empty()) << "step " << i;
        // ...and at it only a small part differs, inside the box's window (the cursor, with what
        // shares its draw command).
        gui.frame(body, 5.0f / 1000.0f);
        FramePicture at = summarize_frame(ImGui::GetDrawData());
        const PictureRect r = changed_region(before, at);
        EXPECT_FALSE(r.empty()) << "step " << i;
        EXPECT_LE(r.x1, 600.0f) << "step " << i;
        EXPECT_LE(r.y1, 400.0f) << "step " << i;
        EXPECT_TRUE(worth_partial_present(r, at.display)) << "step " << i;
        changes += !r.empty();
        last = std::move(at);
    }
    EXPECT_EQ(changes, 6);
}

TEST(FrameCounters, SharedOnlyThroughAFileOfTheRightSize) {
    zenth::test::TempDir dir;
    const std::string path = dir.file("counters");
    {
        std::ofstream(path, std::ios::binary) << std::string(sizeof(FrameCounterBlock), '\0');
    }
    setenv(FRAME_COUNTERS_ENV, path.c_str(), 1);
    {
        FrameCounters c;
        c.count_turn();  // before sharing: carried over
        ASSERT_TRUE(c.share_from_environment());
        c.count_turn();
        c.count_built();
        c.count_presented();
        c.count_presented();
    }
    std::ifstream in(path, std::ios::binary);
    uint64_t values[4] = {};
    in.read(reinterpret_cast<char*>(values), sizeof values);
    EXPECT_EQ(values[0], 2u);
    EXPECT_EQ(values[1], 1u);
    EXPECT_EQ(values[2], 2u);

    const std::string wrong = dir.file("wrong");
    { std::ofstream(wrong) << "not a counter block"; }
    setenv(FRAME_COUNTERS_ENV, wrong.c_str(), 1);
    FrameCounters w;
    EXPECT_FALSE(w.share_from_environment());
    w.count_built();
    EXPECT_EQ(w.built(), 1u);
    EXPECT_EQ(zenth::test::read_file(wrong), "not a counter block");
    setenv(FRAME_COUNTERS_ENV, (dir.file("missing")).c_str(), 1);
    EXPECT_FALSE(FrameCounters().share_from_environment());
    EXPECT_FALSE(std::ifstream(dir.file("missing")).good()) << "nothing is created";
    unsetenv(FRAME_COUNTERS_ENV);
}

}  // namespace
}  // namespace zenth::client::test
