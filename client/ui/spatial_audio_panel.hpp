// The "Spatial Audio" window: the other participants of the own voice channel on a square pad
// around the listener. Positions are kept per user name in the settings ("userpos_" keys) and are
// purely local; App turns them into pan and distance attenuation every frame while spatial audio
// is on.
//
// Saving: a change of the enable box, a reset or a first placement saves in that frame. A drag
// saves at most once a second while it lasts and once more when it ends, not at frame rate.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zenth::client {

class AppState;
class ClientConfig;

// Where a participant is placed the first time the pad draws them: slightly above the listener.
inline constexpr float SPATIAL_FIRST_X = 0.0f;
inline constexpr float SPATIAL_FIRST_Y = -0.4f;
inline constexpr int64_t SPATIAL_DRAG_SAVE_MS = 1000;

// The pad position under the mouse: relative to the centre in units of half the pad, each axis
// clamped to [-1, 1].
std::pair<float, float> spatial_pad_position(ImVec2 mouse, ImVec2 centre, float half);

class SpatialAudioPanel {
public:
    // Draws the window while spatial_panel_open is set; the close box clears it.
    void render(AppState& state, ClientConfig& config);

    bool dragging() const { return dragging_; }
    const std::string& dragged_name() const { return dragged_; }
    int saves() const { return saves_; }

private:
    void save(ClientConfig& config);
    bool dragging_ = false;
    std::string dragged_;
    bool drag_unsaved_ = false;     // positions moved by the drag since its last save
    int64_t last_drag_save_ms_ = 0;  // steady clock
    int saves_ = 0;
};

}  // namespace zenth::client
