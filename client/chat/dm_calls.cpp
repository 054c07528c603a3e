// Calls in a conversation as the view shows them: the "Call" button with its "Start call?" popup and
// the incoming, calling and in-call bars. The call's state is written by the handlers; the view only
// sends requests and toggles the voice client's mute and deafen flags.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "client/app/client_config.hpp"
#include "client/app/network_client.hpp"
#include "client/chat/dm_panel.hpp"
#include "client/state/app_state.hpp"
#include "client/state/clock.hpp"
#include "client/ui/bounded_text.hpp"
#include "client/ui/theme.hpp"
#include "client/ui/widgets.hpp"
#include "client/ui/readable_colour.hpp"

namespace zenth::client {

// Decides which bar the open conversation shows. A call in another conversation stays hidden here,
// although dm_call_busy still counts it. State 1 is a call that has not been answered yet, and
// outgoing tells the caller's side from the called one; state 2 is a running call. Any other state
// gives Hidden, so a new state value shows nothing until it gets a case here.
CallBar dm_call_bar(const DmCallState& call, uint64_t open_dm_id) {
    if (call.call_id == 0 && call.state == 0) return CallBar::Hidden;
    if (call.conversation_id != open_dm_id) return CallBar::Hidden;
    if (call.state == 1) return call.outgoing ? CallBar::Calling : CallBar::Incoming;
    if (call.state == 2) return CallBar::InCall;
    return CallBar::Hidden;
}

// Negative times are raised to 0 before the split, so the text never shows a minus sign. Minutes
// are not folded into hours: 75 gives "In call  1:15" and 3725 gives "In call  62:05".
std::string in_call_text(int64_t elapsed_seconds) {
    const int64_t e = std::max<int64_t>(0, elapsed_seconds);
    char text[64];
    std::snprintf(text, sizeof text, "In call  %lld:%02lld", static_cast<long long>(e / 60),
                  static_cast<long long>(e % 60));
    return text;
}

namespace {

bool in_voice_channel(const AppState& state) {
    return std::any_of(state.voice_token.begin(), state.voice_token.end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

// A call in any conversation makes the client busy, not only one in the conversation that is open.
bool dm_call_busy(const AppState& state) { return in_voice_channel(state) || state.dm_call.call_id != 0; }

// Only meaningful while dm_call_busy is true, since the second text is returned without a check.
// When both reasons hold, the voice channel is the one named.
const char* dm_call_busy_tooltip(const AppState& state) {
    return in_voice_channel(state) ? "Leave voice channel first" : "Already in a call";
}

// Chooses the label, colour and click action of the voice control in the call bar. Mode 1 reads
// push-to-talk from the mute flag: muted shows "PTT", not muted shows "Talking", and transmitting
// is ignored. Mode 2 looks at transmitting alone. Only the remaining mode sets click, where 1 asks
// to mute and 2 to unmute.
VoiceControl voice_mode_control(int voice_mode, int ptt_key, bool muted, bool transmitting) {
    VoiceControl c;
    if (voice_mode == 1) {
        if (ptt_key == 0) {
            c.kind = VoiceControl::Text;
            c.label = "No PTT key";
        } else if (muted) {
            c.label = "PTT";
        } else {
            c.label = "Talking";
            c.talking_colour = true;
        }
    } else if (voice_mode == 2) {
        if (transmitting) {
            c.label = "Talking";
            c.talking_colour = true;
        } else {
            c.label = "VAD";
        }
    } else if (muted) {
        c.label = "Unmute";
        c.danger_colour = true;
        c.click = 2;
    } else {
        c.label = "Mute";
        c.click = 1;
    }
    return c;
}

void DmPanel::render_call_button(AppState& state, NetworkClient& net, ClientConfig& config) {
    const bool busy = dm_call_busy(state);
    // The button is only dimmed, not disabled, so it still reports clicks; the busy branch below
    // is what keeps such a click from starting a call.
    if (busy) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    const bool clicked = ImGui::SmallButton("Call");
    if (busy) {
        ImGui::PopStyleVar();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", dm_call_busy_tooltip(state));
    } else if (clicked) {
        if (!config.confirm_dm_calls) {
            net.send(MessageType::DmCallStartRequest, DmCallStartRequest{state.open_dm_id});
        } else {
            confirm_call_pending = true;
        }
    }
    // The click only sets the flag, and the popup is opened here, at the same id level as the
    // BeginPopupModal below, because Dear ImGui finds a popup by its id within the current id
    // stack.
    if (confirm_call_pending) {
        ImGui::OpenPopup("Start call?");
        confirm_call_pending = false;
    }
    if (ImGui::BeginPopupModal("Start call?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Start a call in this conversation?");
        // The checkbox shows the opposite of the setting, so its value is inverted on the way in
        // and again on the way out. The choice is saved as soon as the box is ticked, whether the
        // user then presses "Call" or "Cancel".
        bool dont_ask = !config.confirm_dm_calls;
        if (ImGui::Checkbox("Don't ask again", &dont_ask)) {
            config.confirm_dm_calls = !dont_ask;
            if (save_config) save_config(config);
        }
        ImGui::Separator();
        if (ImGui::Button("Call")) {
            net.send(MessageType::DmCallStartRequest, DmCallStartRequest{state.open_dm_id});
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Draws at most one bar for the open conversation. Button results are kept in locals and acted on
// after EndChild and the colour pops, so each bar's push and pop calls stay balanced whatever was
// clicked. The pointers in voice may be null: a missing flag reads as false and its button changes
// nothing.
void DmPanel::render_call_bars(AppState& state, NetworkClient& net, ClientConfig& config, const CallVoiceFlags& voice) {
    const float s = ui_scale();
    const Theme& theme = state.theme;
    const float width = ImGui::GetContentRegionAvail().x;

    if (dm_call_bar(state.dm_call, state.open_dm_id) == CallBar::Incoming) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.15f, 0.25f, 0.15f, 1.0f));
        ImGui::BeginChild("##incoming_call", ImVec2(width, 50.0f * s), true);
        bounded_text_coloured(theme.color(ThemeSuccess), bounded_name(state.dm_call.caller_name) + " is calling...");
        // Places the buttons 140 scaled pixels before the right edge: with 400 available at scale
        // 1 they start at 260. In a narrow window the offset becomes 0, which makes SameLine
        // continue right after the text.
        ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionAvail().x - 140.0f * s));
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeAccentButton));
        const bool accept = ImGui::Button("Accept", ImVec2(60.0f * s, 0));
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
        const bool decline = ImGui::Button("Decline", ImVec2(60.0f * s, 0));
        ImGui::PopStyleColor();
        ImGui::EndChild();
        ImGui::PopStyleColor();
        if (accept) net.send(MessageType::DmCallAcceptRequest, DmCallAcceptRequest{{state.dm_call.call_id}});
        if (decline) {
            net.send(MessageType::DmCallDeclineRequest, DmCallDeclineRequest{{state.dm_call.call_id}});
            // No other bar in this frame: the call is gone as far as this client is concerned.
            state.dm_call = DmCallState{};
        }
    }

    const CallBar bar = dm_call_bar(state.dm_call, state.open_dm_id);
    if (bar == CallBar::Calling) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.15f, 0.15f, 0.25f, 1.0f));
        ImGui::BeginChild("##calling_bar", ImVec2(width, 36.0f * s), true);
        ImGui::TextColored(readable_here(ImVec4(0.5f, 0.7f, 1.0f, 1.0f)), "Calling...");
        ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionAvail().x - 70.0f * s));
        ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
        const bool cancel = ImGui::SmallButton("Cancel");
        ImGui::PopStyleColor();
        ImGui::EndChild();
        ImGui::PopStyleColor();
        // Giving up an unanswered call uses the same request as hanging up. The bar stays until
        // the call's state changes.
        if (cancel) net.send(MessageType::DmCallHangUpRequest, DmCallHangUpRequest{{state.dm_call.call_id}});
    } else if (bar == CallBar::InCall) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.12f, 0.18f, 0.12f, 1.0f));
        ImGui::BeginChild("##active_call", ImVec2(width, 36.0f * s), true);
        // Both times are nanoseconds of the steady clock, so changes to the wall clock do not
        // disturb the display. The division drops the fraction: 75,500,000,000 ns becomes 75
        // seconds.
        const int64_t elapsed = (steady_now_ns() - state.dm_call.ring_started_at) / 1'000'000'000;
        ImGui::TextColored(theme.color(ThemeSuccess), "%s", in_call_text(elapsed).c_str());
        ImGui::SameLine();
        ImGui::TextColored(readable_here(ImVec4(0.6f, 0.6f, 0.6f, 1.0f)), "(%zu participants)", state.dm_call.participant_ids.size());
        ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionAvail().x - 160.0f * s));
        const bool muted = voice.muted != nullptr && voice.muted->load();
        const bool transmitting = voice.transmitting != nullptr && voice.transmitting->load();
        const VoiceControl c = voice_mode_control(config.voice_mode, config.ptt_key, muted, transmitting);
        if (c.kind == VoiceControl::Text) {
            ImGui::TextColored(readable_here(ImVec4(0.9f, 0.6f, 0.2f, 1.0f)), "%s", c.label);
        } else {
            // Counts the colours pushed, so that the pop matches in every branch; popping 0 does
            // nothing.
            int pushed = 0;
            if (c.talking_colour) {
                ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.2f, 0.6f, 0.2f, 1.0f)));
                ++pushed;
            } else if (c.danger_colour) {
                ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
                ++pushed;
            }
            const bool clicked = ImGui::SmallButton(c.label);
            ImGui::PopStyleColor(pushed);
            // Writes the state the label promised rather than flipping the flag, so the click
            // still does what it said if the flag changed since it was read. The "PTT", "VAD" and
            // "Talking" buttons have click 0 and only display.
            if (clicked && voice.muted != nullptr && c.click != 0) voice.muted->exchange(c.click == 1);
        }
        ImGui::SameLine();
        // Read once per frame: the label, the colour push and its pop must agree even if the flag
        // changes in between.
        const bool deafened = voice.deafened != nullptr && voice.deafened->load();
        if (deafened) ImGui::PushStyleColor(ImGuiCol_Button, theme.color(ThemeDangerButton));
        const bool deafen_clicked = ImGui::SmallButton(deafened ? "Undeafen" : "Deafen");
        if (deafened) ImGui::PopStyleColor();
        if (deafen_clicked && voice.deafened != nullptr) voice.deafened->exchange(!deafened);
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, fill_under_text(ImVec4(0.8f, 0.15f, 0.15f, 1.0f)));
        const bool hang_up = ImGui::SmallButton("Hang Up");
        ImGui::PopStyleColor();
        ImGui::EndChild();
        ImGui::PopStyleColor();
        if (hang_up) net.send(MessageType::DmCallHangUpRequest, DmCallHangUpRequest{{state.dm_call.call_id}});
    }
}

}  // namespace zenth::client
