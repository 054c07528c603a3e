// The decisions that keep an unchanged turn of the main loop cheap, as plain functions:
//   - whether a foreground turn builds a frame now or waits, and how long (decide_frame);
//   - when the blinking text cursor next changes (cursor_blink_change_in);
//   - what a built frame shows (FramePicture, a summary of its draw data) and which parts of the window
//     differ from the last presented frame (changed_regions), so that only those parts are rasterised
//     and copied to the window.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace zenth::client {

// Longest time a foreground turn goes without building a frame while nothing seems to happen: what
// changes with the clock alone (a relative time, a typing notice that ran out, a presence set by the
// periodic duties) shows up at most this late. A rebuilt frame whose picture is unchanged is not
// presented.
inline constexpr int64_t FRAME_HEARTBEAT_MS = 1000;

// Longest wait for an event of a foreground turn that has nothing to draw.
inline constexpr int64_t IDLE_WAIT_MS = 66;

// How often the moving parts of a call are drawn: the level meter, the speaking rings and their pulse,
// "TRANSMITTING". About 15 frames a second, as smooth as a person follows a meter; drawing them at the
// loop's full rate made a call cost several times an idle client (the software rasteriser of a
// machine without a GPU draws every frame). Input and arriving messages are still drawn at once.
inline constexpr int64_t CALL_FRAME_MS = 66;

// What a foreground turn knows about whether its picture can differ from the last frame built. Asked
// twice per turn: before its events, as if it were going to wait (waited true, no events yet), to
// learn how long to wait; and after its events and update, with what they brought, to learn whether to
// build a frame.
struct TurnFacts {
    bool waited = false;           // the turn began with a wait for an event
    size_t events = 0;             // SDL events handled (or held for the next turn) this turn
    size_t messages = 0;           // server messages handled by this turn's update
    bool forced = false;           // a present is forced: exposed, resized, fonts rebuilt, focus regained
    bool recent_input = false;     // the last input was at most 249 ms ago (hover and press effects settle)
    bool redraw_requested = false; // a panel asked for the next frame at once
    bool busy = false;             // something moves at the loop's full rate (toasts, effects, a share...)
    bool call_moving = false;      // a call's meters or speaking marks move, or moved in the last frame
    bool input_held = false;       // a key or mouse button is down (Dear ImGui repeats and drags with time)
    bool never_built = false;      // no frame was built yet
    int64_t since_built_ms = 0;    // since the last frame was built (steady clock)
    int64_t blink_change_ms = -1;  // after the last frame, how long until the text cursor changes; -1 none
    int64_t timed_change_ms = -1;  // after the last frame, how long until a panel's clock text changes; -1 none
};

// Build a frame now, or wait up to wait_ms for an event and ask again.
struct FrameDecision {
    bool draw = false;
    int64_t wait_ms = 0;  // 0 when drawing
};

// A turn draws at once when something happened (events, messages, a forced present, recent input, a
// panel's request), when something moves at full rate, or when it did not wait (it was told to draw
// before its events). Otherwise it draws when the next timed change is due: the heartbeat, the
// cursor's blink, a panel's clock, IDLE_WAIT_MS after the last frame while input is held, or, while a
// call moves, CALL_FRAME_MS after it; until then it waits (at most IDLE_WAIT_MS, so the loop still
// turns for the periodic duties).
FrameDecision decide_frame(const TurnFacts& facts);

// Dear ImGui 1.86 blinks the cursor of the active text box on its own timer `anim` (seconds; advanced
// by each frame's delta time, set to -0.3 by every edit): visible while anim <= 0 or
// fmod(anim, 1.2) <= 0.8. Whether it is visible at `anim`, and in how many milliseconds of that timer
// the visibility next changes (at least 1).
bool cursor_blink_visible(float anim);
int64_t cursor_blink_change_in(float anim);

// A rectangle of the display in Dear ImGui's coordinates (pixels, origin top left, max exclusive).
struct PictureRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x1 > x0 && y1 > y0); }
    float area() const { return empty() ? 0.0f : (x1 - x0) * (y1 - y0); }
    void unite(const PictureRect& other);
    PictureRect intersect(const PictureRect& other) const;
};

// What a built frame shows: per draw list, per command a hash of everything the command draws (its
// clip rectangle, texture and each vertex it uses, by value, so vertices added before it do not make it
// differ) and the part of the display it can touch (its vertices' bounds within its clip rectangle).
struct FramePicture {
    struct Command {
        uint64_t hash = 0;
        PictureRect bounds;
    };
    struct List {
        uint64_t key = 0;    // which list it is: a window keeps its draw list from frame to frame
        std::vector<Command> commands;
        PictureRect bounds;  // of all its commands
    };
    std::vector<List> lists;
    PictureRect display;     // DisplayPos and DisplaySize
    ImVec2 framebuffer_scale{1, 1};
    bool has_callbacks = false;  // a command draws through a callback: its pixels cannot be known
    uint64_t hash = 0;       // of all of the above

    bool valid() const { return !display.empty(); }
};

FramePicture summarize_frame(const ImDrawData* data);

// The part of the display where `after` can differ from `before`: empty when they are the same; the
// whole display when it cannot be told (different display, callbacks, lists drawn in another order, no
// earlier picture). Lists are matched by their key; a list that appears or goes (an empty window has
// none) counts with its bounds. Commands are matched by their position in the list; a list whose
// number of commands changed counts as changed in both of its bounds.
PictureRect changed_region(const FramePicture& before, const FramePicture& after);

// The same region as a few rectangles that do not overlap (at most MAX_CHANGED_RECTS): the changed
// parts of the picture each on their own, so that two small changes far apart (a speaking ring and
// a level meter) are drawn again without the pixels between them. The software rasteriser's cost
// follows the pixels drawn. Overlapping parts are joined, and beyond the limit the two whose union
// adds the least area. The whole display as one rectangle when it cannot be told; none when
// nothing changed.
inline constexpr size_t MAX_CHANGED_RECTS = 4;
std::vector<PictureRect> changed_regions(const FramePicture& before, const FramePicture& after);

// Whether a changed region is small enough for a partial present: at most a quarter of the display.
// Beyond that, rasterising everything costs about the same and a full present is the plainer path.
bool worth_partial_present(const PictureRect& region, const PictureRect& display);
bool worth_presenting_parts(const std::vector<PictureRect>& regions, const PictureRect& display);

// A region of the display as whole pixels of the back buffer, in GL window coordinates (origin bottom
// left), clamped to the buffer; `snapped` receives the same pixels in display coordinates.
struct GlPixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
GlPixelRect gl_pixel_rect(const PictureRect& region, ImVec2 display_pos, ImVec2 framebuffer_scale, int fb_width,
                          int fb_height, PictureRect& snapped);

// Clips every command of the draw data to `region` (a command entirely outside gets an empty clip
// rectangle, which the renderer skips), so that rendering touches only that region.
void clip_draw_data(ImDrawData* data, const PictureRect& region);

// The same for one of several parts of a frame drawn one after the other: every command's clip
// rectangle becomes its original one (`original`, from draw_data_clip_rects) clipped to `region`.
std::vector<ImVec4> draw_data_clip_rects(const ImDrawData* data);
void clip_draw_data(ImDrawData* data, const std::vector<ImVec4>& original, const PictureRect& region);

// The draw data of `data` with only the lists that can touch `region` (by their bounds in `picture`,
// the summary of `data`), so that a part's pass neither uploads nor sets up the others' vertices.
// `lists` holds the list pointers the result refers to.
ImDrawData draw_data_part(const ImDrawData& data, const FramePicture& picture, const PictureRect& region,
                          std::vector<ImDrawList*>& lists);

}  // namespace zenth::client
