/*
 * Decides when the main loop builds a frame and how little of the window has to be drawn again.
 * decide_frame turns the facts of one turn into "draw" or a wait, with cursor_blink_change_in
 * supplying one of its deadlines. A built frame is reduced by summarize_frame to hashes and
 * bounds, changed_regions compares two such summaries, and the worth_ functions judge whether the
 * result is small enough to draw in parts. gl_pixel_rect, draw_data_part and clip_draw_data then
 * confine rendering to one region. No state is kept between calls, but the clipping functions edit
 * the caller's draw data in place.
 */
#include "client/app/frame_decisions.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zenth::client {

FrameDecision decide_frame(const TurnFacts& f) {
    if (f.never_built || !f.waited || f.events > 0 || f.messages > 0 || f.forced || f.recent_input ||
        f.redraw_requested || f.busy) {
        return {true, 0};
    }
    // A clock stepped back (negative) is treated as due, so a frame is never held back for long.
    if (f.since_built_ms < 0) return {true, 0};
    // Each deadline counts from the last built frame, so the time already passed is subtracted and
    // the smallest remainder wins. With 20 ms passed and a blink change at 500, due is min(980,
    // 480) = 480 and the wait is cut to 66; a moving call lowers due to 66 - 20 = 46, and the wait
    // is 46.
    int64_t due = FRAME_HEARTBEAT_MS - f.since_built_ms;
    // A held key or button changes nothing by itself but Dear ImGui's repeat and drag timers: a frame
    // after each idle wait keeps them going.
    if (f.input_held) due = std::min(due, IDLE_WAIT_MS - f.since_built_ms);
    // A negative value means that there is no such change; without the test, -1 would make every
    // turn due at once.
    if (f.blink_change_ms >= 0) due = std::min(due, f.blink_change_ms - f.since_built_ms);
    if (f.timed_change_ms >= 0) due = std::min(due, f.timed_change_ms - f.since_built_ms);
    if (f.call_moving) due = std::min(due, CALL_FRAME_MS - f.since_built_ms);
    if (due <= 0) return {true, 0};
    return {false, std::min(due, IDLE_WAIT_MS)};
}

namespace {

// Both values must agree with Dear ImGui's own blink test, or frames would be scheduled for
// moments at which the cursor does not change.
constexpr float BLINK_PERIOD = 1.20f;
constexpr float BLINK_VISIBLE = 0.80f;

}  // namespace

bool cursor_blink_visible(float anim) { return anim <= 0.0f || std::fmod(anim, BLINK_PERIOD) <= BLINK_VISIBLE; }

int64_t cursor_blink_change_in(float anim) {
    float seconds = 0;
    if (anim <= 0.0f) {
        // The timer first has to climb to 0 and then through the visible span: from -0.3 that is
        // 0.3 + 0.8 = 1.1 seconds.
        seconds = BLINK_VISIBLE - anim;
    } else {
        const float phase = std::fmod(anim, BLINK_PERIOD);
        // In the visible part the next change is the hiding, otherwise it is the start of the next
        // period: a phase of 0.5 leaves about 0.3 s, a phase of 1.0 about 0.2 s.
        seconds = phase <= BLINK_VISIBLE ? BLINK_VISIBLE - phase : BLINK_PERIOD - phase;
    }
    // Rounded up, plus one: at the returned time the change has happened, not just reached its edge.
    return static_cast<int64_t>(std::ceil(seconds * 1000.0f)) + 1;
}

void PictureRect::unite(const PictureRect& o) {
    // Empty rectangles must not take part: a default one lies at 0,0 and would stretch the union
    // to the origin.
    if (o.empty()) return;
    if (empty()) {
        *this = o;
        return;
    }
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
}

PictureRect PictureRect::intersect(const PictureRect& o) const {
    PictureRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    // Inverted edges are replaced by the plain zero rectangle. Rectangles that merely share an
    // edge also count as not intersecting, since the maximum is exclusive.
    if (r.empty()) return PictureRect{};
    return r;
}

namespace {

// One round of a 64-bit multiply-rotate hash (the mixing step of xxHash64): each word changes the
// state thoroughly, at a few cycles per 8 bytes.
inline uint64_t mix(uint64_t h, uint64_t word) {
    constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;
    word *= P2;
    word = (word << 31) | (word >> 33);
    word *= P1;
    h ^= word;
    h = (h << 27) | (h >> 37);
    return h * P1 + 0x85EBCA77C2B2AE63ull;
}

inline uint64_t mix_float2(uint64_t h, const ImVec2& v) {
    uint64_t w = 0;
    std::memcpy(&w, &v, sizeof w);
    return mix(h, w);
}

inline uint64_t mix_pointer(uint64_t h, const void* p) { return mix(h, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

// Hashes the clip rectangle, texture, element count, relative indices and vertex values, and
// derives the bounds from the same vertices. The early returns leave the bounds empty, so such a
// command adds no area to a changed region.
FramePicture::Command summarize_command(const ImDrawList& list, const ImDrawCmd& cmd) {
    FramePicture::Command out;
    uint64_t h = 0x27D4EB2F165667C5ull;
    h = mix_float2(h, ImVec2(cmd.ClipRect.x, cmd.ClipRect.y));
    h = mix_float2(h, ImVec2(cmd.ClipRect.z, cmd.ClipRect.w));
    h = mix_pointer(h, cmd.TextureId);
    h = mix(h, cmd.ElemCount);
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const size_t count = cmd.ElemCount;
    const size_t idx_limit = static_cast<size_t>(list.IdxBuffer.Size);
    if (cmd.IdxOffset + count > idx_limit || count == 0) {
        out.hash = h;
        return out;
    }
    // The indices relative to the command's first one (packed four to a word), so the same triangles
    // hash alike wherever the command's vertices start in the list.
    const ImDrawIdx first = idx[0];
    // The lowest and highest index found here delimit the vertex range read below, so the buffer
    // is scanned only where this command refers to it.
    unsigned lo = idx[0], hi = idx[0];
    uint64_t packed = 0;
    int in_word = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned v = idx[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // Indices 100, 101, 102 and 4, 5, 6 both become 0, 1, 2. An index below the first wraps
        // within 16 bits (8 after a first of 10 gives 0xFFFE), which is still the same for equal
        // shapes.
        packed = (packed << 16) | static_cast<uint16_t>(v - first);
        if (++in_word == 4) {
            h = mix(h, packed);
            packed = 0;
            in_word = 0;
        }
    }
    // Flushes the last one to three indices when the count is not a multiple of four.
    if (in_word) h = mix(h, packed);
    // The vertices by value, and their bounds.
    const size_t vtx_begin = cmd.VtxOffset + lo, vtx_end = cmd.VtxOffset + static_cast<size_t>(hi) + 1;
    // Checked before the first vertex is read, because the range comes from index values and not
    // from the buffer's size.
    if (vtx_end > static_cast<size_t>(list.VtxBuffer.Size)) {
        out.hash = h;
        return out;
    }
    float x0 = list.VtxBuffer.Data[vtx_begin].pos.x, y0 = list.VtxBuffer.Data[vtx_begin].pos.y;
    float x1 = x0, y1 = y0;
    for (size_t i = vtx_begin; i < vtx_end; ++i) {
        const ImDrawVert& v = list.VtxBuffer.Data[i];
        h = mix_float2(h, v.pos);
        h = mix_float2(h, v.uv);
        h = mix(h, v.col);
        x0 = std::min(x0, v.pos.x);
        y0 = std::min(y0, v.pos.y);
        x1 = std::max(x1, v.pos.x);
        y1 = std::max(y1, v.pos.y);
    }
    out.hash = h;
    // Anti-aliased edges reach about a pixel past their vertices' exact positions only inside the
    // bounds; a pixel of margin covers partly covered pixels at the rounding below.
    const PictureRect touched{x0 - 1, y0 - 1, x1 + 1, y1 + 1};
    out.bounds = touched.intersect(PictureRect{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w});
    return out;
}

}  // namespace

FramePicture summarize_frame(const ImDrawData* data) {
    FramePicture p;
    // The default picture has an empty display, so valid() is false and changed_regions treats it
    // as no picture.
    if (!data || !data->Valid) return p;
    p.display = PictureRect{data->DisplayPos.x, data->DisplayPos.y, data->DisplayPos.x + data->DisplaySize.x,
                            data->DisplayPos.y + data->DisplaySize.y};
    p.framebuffer_scale = data->FramebufferScale;
    uint64_t h = 0x165667B19E3779F9ull;
    h = mix_float2(h, data->DisplayPos);
    h = mix_float2(h, data->DisplaySize);
    h = mix_float2(h, data->FramebufferScale);
    p.lists.reserve(static_cast<size_t>(data->CmdListsCount));
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        FramePicture::List out;
        out.key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(list));
        out.commands.reserve(static_cast<size_t>(list->CmdBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                p.has_callbacks = true;
                FramePicture::Command c;
                c.hash = mix_pointer(mix(0, 1), reinterpret_cast<const void*>(cmd.UserCallback));
                // What a callback draws is unknown, so it is given the whole display; through the
                // list's bounds this also makes draw_data_part keep the list for every region on
                // the display.
                c.bounds = p.display;
                out.commands.push_back(c);
            } else {
                out.commands.push_back(summarize_command(*list, cmd));
            }
            out.bounds.unite(out.commands.back().bounds);
            h = mix(h, out.commands.back().hash);
        }
        h = mix(h, out.key);  // list boundary
        p.lists.push_back(std::move(out));
    }
    p.hash = h;
    return p;
}

namespace {

// Rectangles that overlap become one, then the two whose union adds the least area to them, until at
// most MAX_CHANGED_RECTS are left.
void merge_rects(std::vector<PictureRect>& rects) {
    // The search restarts after each union, because the grown rectangle may now overlap one that
    // was already compared.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t a = 0; a < rects.size() && !merged; ++a) {
            for (size_t b = a + 1; b < rects.size() && !merged; ++b) {
                if (rects[a].intersect(rects[b]).empty()) continue;
                rects[a].unite(rects[b]);
                rects.erase(rects.begin() + static_cast<long>(b));
                merged = true;
            }
        }
    }
    while (rects.size() > MAX_CHANGED_RECTS) {
        size_t best_a = 0, best_b = 1;
        // -1 stands for "no pair tried yet". The rectangles no longer overlap here, so a real
        // growth is not negative: two 10x10 squares with a 10-pixel gap side by side have a union
        // of 300 and a growth of 100.
        float best_growth = -1;
        for (size_t a = 0; a < rects.size(); ++a) {
            for (size_t b = a + 1; b < rects.size(); ++b) {
                PictureRect u = rects[a];
                u.unite(rects[b]);
                const float growth = u.area() - rects[a].area() - rects[b].area();
                if (best_growth < 0 || growth < best_growth) {
                    best_growth = growth;
                    best_a = a;
                    best_b = b;
                }
            }
        }
        rects[best_a].unite(rects[best_b]);
        // best_b is always greater than best_a, so the erase does not shift the rectangle that was
        // just enlarged.
        rects.erase(rects.begin() + static_cast<long>(best_b));
        // The union may now overlap a third.
        merge_rects(rects);
    }
}

}  // namespace

std::vector<PictureRect> changed_regions(const FramePicture& before, const FramePicture& after) {
    if (!after.valid()) return {};
    const PictureRect& d = after.display;
    const PictureRect& b = before.display;
    // The display and scale are compared exactly, since old and new bounds only describe the same
    // pixels when both are equal.
    if (!before.valid() || b.x0 != d.x0 || b.y0 != d.y0 || b.x1 != d.x1 || b.y1 != d.y1 ||
        before.framebuffer_scale.x != after.framebuffer_scale.x ||
        before.framebuffer_scale.y != after.framebuffer_scale.y || before.has_callbacks || after.has_callbacks) {
        return {d};
    }
    auto has_key = [](const std::vector<FramePicture::List>& lists, uint64_t key) {
        return std::any_of(lists.begin(), lists.end(), [key](const FramePicture::List& l) { return l.key == key; });
    };
    std::vector<PictureRect> rects;
    auto add = [&](const PictureRect& r) {
        const PictureRect inside = r.intersect(d);
        if (!inside.empty()) rects.push_back(inside);
    };
    // Walks both pictures in drawing order. From A, B, C to A, C, list B is found to be gone and C
    // is matched again; from A, B to B, A neither front list is new or gone, and the whole display
    // is returned.
    size_t i = 0, j = 0;
    while (i < before.lists.size() || j < after.lists.size()) {
        if (i < before.lists.size() && j < after.lists.size() && before.lists[i].key == after.lists[j].key) {
            const FramePicture::List& old_list = before.lists[i++];
            const FramePicture::List& new_list = after.lists[j++];
            if (old_list.commands.size() != new_list.commands.size()) {
                add(old_list.bounds);
                add(new_list.bounds);
                continue;
            }
            for (size_t c = 0; c < new_list.commands.size(); ++c) {
                if (old_list.commands[c].hash == new_list.commands[c].hash) continue;
                // The old bounds count as well as the new ones: where something moved away, the
                // pixels it left must be drawn again.
                add(old_list.commands[c].bounds);
                add(new_list.commands[c].bounds);
            }
        } else if (j < after.lists.size() && !has_key(before.lists, after.lists[j].key)) {
            add(after.lists[j++].bounds);  // appeared
        } else if (i < before.lists.size() && !has_key(after.lists, before.lists[i].key)) {
            add(before.lists[i++].bounds);  // gone
        } else {
            return {d};  // the same lists in another order: what covers what may have changed anywhere
        }
    }
    merge_rects(rects);
    return rects;
}

PictureRect changed_region(const FramePicture& before, const FramePicture& after) {
    PictureRect region;
    for (const PictureRect& r : changed_regions(before, after)) region.unite(r);
    return region;
}

bool worth_presenting_parts(const std::vector<PictureRect>& regions, const PictureRect& display) {
    float area = 0;
    // A plain sum is right only for rectangles that do not overlap, as changed_regions returns
    // them; overlapping ones would be counted twice.
    for (const PictureRect& r : regions) area += r.area();
    return !regions.empty() && area > 0 && !display.empty() && area * 4.0f <= display.area();
}

bool worth_partial_present(const PictureRect& region, const PictureRect& display) {
    return !region.empty() && !display.empty() && region.area() * 4.0f <= display.area();
}

GlPixelRect gl_pixel_rect(const PictureRect& region, ImVec2 pos, ImVec2 scale, int fb_width, int fb_height,
                          PictureRect& snapped) {
    if (scale.x <= 0 || scale.y <= 0) scale = ImVec2(1, 1);
    // Minimum edges round down and maximum edges round up, so partly covered pixels are included.
    // At scale 2 and position 0, x from 10.3 to 20.2 becomes pixels 20 to 41, and snapped runs
    // from 10 to 20.5. The buffer sizes must not be negative, as std::clamp needs ordered limits.
    const int x0 = std::clamp(static_cast<int>(std::floor((region.x0 - pos.x) * scale.x)), 0, fb_width);
    const int y0 = std::clamp(static_cast<int>(std::floor((region.y0 - pos.y) * scale.y)), 0, fb_height);
    const int x1 = std::clamp(static_cast<int>(std::ceil((region.x1 - pos.x) * scale.x)), 0, fb_width);
    const int y1 = std::clamp(static_cast<int>(std::ceil((region.y1 - pos.y) * scale.y)), 0, fb_height);
    snapped = PictureRect{pos.x + static_cast<float>(x0) / scale.x, pos.y + static_cast<float>(y0) / scale.y,
                          pos.x + static_cast<float>(x1) / scale.x, pos.y + static_cast<float>(y1) / scale.y};
    // GL counts rows from the bottom, so the lower edge y1 gives the origin: rows 10 to 30 of a
    // 600-pixel buffer become y = 570 with height 20.
    return GlPixelRect{x0, fb_height - y1, x1 - x0, y1 - y0};
}

void clip_draw_data(ImDrawData* data, const PictureRect& region) {
    if (!data) return;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
            const PictureRect clipped =
                PictureRect{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}.intersect(region);
            // Overwrites the command's clip rectangle, so a second call can only narrow it
            // further; drawing another region needs the overload that restores the originals
            // first.
            cmd.ClipRect = clipped.empty() ? ImVec4(region.x0, region.y0, region.x0, region.y0)
                                           : ImVec4(clipped.x0, clipped.y0, clipped.x1, clipped.y1);
        }
    }
}

// Must be called before the first clipping. The rectangles are stored list by list in command
// order, which is the order in which clip_draw_data puts them back.
std::vector<ImVec4> draw_data_clip_rects(const ImDrawData* data) {
    std::vector<ImVec4> out;
    if (!data) return out;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) out.push_back(cmd.ClipRect);
    }
    return out;
}

void clip_draw_data(ImDrawData* data, const std::vector<ImVec4>& original, const PictureRect& region) {
    if (!data) return;
    size_t i = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
            // Matched purely by position, so original must come from the same draw data with its
            // lists and commands unchanged.
            if (i < original.size()) cmd.ClipRect = original[i++];
        }
    }
    clip_draw_data(data, region);
}

ImDrawData draw_data_part(const ImDrawData& data, const FramePicture& picture, const PictureRect& region,
                          std::vector<ImDrawList*>& lists) {
    lists.clear();
    for (int n = 0; n < data.CmdListsCount; ++n) {
        // Without a summary of this list (it cannot be told where it draws), it stays.
        const bool known = static_cast<size_t>(n) < picture.lists.size();
        // Summaries are matched by index, as summarize_frame makes one entry per draw list in the
        // same order.
        if (!known || !picture.lists[static_cast<size_t>(n)].bounds.intersect(region).empty()) {
            lists.push_back(data.CmdLists[n]);
        }
    }
    ImDrawData part = data;
    // The result points into lists, which must stay alive and unmodified while it is used. The
    // draw lists themselves are shared with data, so clipping the part also changes the clip
    // rectangles seen through data.
    part.CmdLists = lists.data();
    part.CmdListsCount = static_cast<int>(lists.size());
    // The copied totals still cover all lists, so they are counted again for those kept.
    part.TotalVtxCount = 0;
    part.TotalIdxCount = 0;
    for (const ImDrawList* list : lists) {
        part.TotalVtxCount += list->VtxBuffer.Size;
        part.TotalIdxCount += list->IdxBuffer.Size;
    }
    return part;
}

}  // namespace zenth::client
