// The decisions that keep an unchanged turn of the main loop cheap, as plain functions:
//   - whether a foreground turn needs a frame at all (turn_needs_frame);
//   - when the blinking text cursor next changes (cursor_blink_change_in);
//   - what a built frame shows (FramePicture, a summary of its draw data) and which part of the window
//     differs from the last presented frame (changed_region), so that only that part is rasterised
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

// What a foreground turn knows, once its events and update ran, about whether its picture can differ
// from the last frame built.
struct TurnFacts {
    bool waited = false;          // the turn began with an idle wait (no input for a while, nothing busy)
    size_t events = 0;            // SDL events handled (or held for the next turn) this turn
    size_t messages = 0;          // server messages handled by this turn's update
    bool forced = false;          // a present is forced: exposed, resized, fonts rebuilt, focus regained
    bool busy = false;            // App::is_busy() after the update
    bool input_held = false;      // a key or mouse button is down (Dear ImGui repeats and drags with time)
    bool never_built = false;     // no frame was built yet
    int64_t since_built_ms = 0;   // since the last frame was built (steady clock)
    int64_t blink_change_ms = -1; // after the last frame, how long until the text cursor changes; -1 none
};

// Whether the turn must build a frame. Only a turn that waited without anything happening, with
// nothing busy or held, and neither a cursor blink nor the heartbeat due, goes without: its picture
// would be the last one.
bool turn_needs_frame(const TurnFacts& facts);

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

// Whether a changed region is small enough for a partial present: at most a quarter of the display.
// Beyond that, rasterising everything costs about the same and a full present is the plainer path.
bool worth_partial_present(const PictureRect& region, const PictureRect& display);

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

}  // namespace zenth::client
