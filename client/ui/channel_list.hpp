// The Channels tab of the sidebar: the text channels (pinned ones first) with their badges and reply
// threads, and the voice channels with the users in them. The decisions the list makes (order,
// labels, badges, what a click does) are plain functions here; Sidebar::render_channel_list draws
// them, clipped to the visible rows so that a long list costs only what is on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shared/protocol/messages.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;
class NetworkClient;

bool is_text_list_kind(uint8_t kind);   // 0, 3, 4, 5, 6
bool is_voice_list_kind(uint8_t kind);  // 1, 2

// Indices into `channels` of the text section: text-like channels in server order, the pinned ones
// first (a stable partition). first_unpinned is the position of the first channel that is not pinned
// (the list size when all are pinned).
std::vector<size_t> ordered_text_channels(const std::vector<ChannelInfo>& channels,
                                          const std::set<uint64_t>& pinned, size_t* first_unpinned);

// "[E2E] " + kind prefix + name + " [P]" + " [M]" or " [@]" + "##ch" + id.
std::string text_channel_label(const ChannelInfo& channel, bool muted, bool mention_only);
// ">> " or three spaces, "# " for Voice + Text, name, " (count)" when the count is not 0, "##vch" + id.
std::string voice_channel_label(const ChannelInfo& channel, bool in_voice);
// "^ " or "> ", the count, " thread" or " threads", "##thr_" + channel id.
std::string thread_fold_label(size_t count, bool expanded, uint32_t channel_id);

enum class BadgeStyle { None, Mention, MutedUnread, Unread };
struct Badge {
    BadgeStyle style = BadgeStyle::None;
    std::string label;  // with its "##" identity
};
// The unread badge of a channel (thread = false: suffixes "##m"/"##u") or a thread ("##tm"/"##tu").
Badge unread_badge(uint32_t unread, uint32_t mentions, bool muted, bool thread, uint64_t id);

// One line of the list, as drawn top to bottom.
enum class ChannelRowKind {
    TextHeader,
    PinDivider,
    TextChannel,
    ThreadFold,
    Thread,
    TextEnd,
    VoiceHeader,
    VoiceChannel,
    Participant
};
struct ChannelListRow {
    ChannelRowKind kind = ChannelRowKind::TextHeader;
    size_t channel = 0;  // index into AppState::channels (channel, fold, thread and participant rows)
    size_t item = 0;     // index into the channel's threads or participants
};
std::vector<ChannelListRow> channel_list_rows(const AppState& state, const ClientConfig& config);

// What a click on each kind of row does (requests go out through net).
void open_text_channel_from_list(AppState& state, NetworkClient& net, uint32_t channel_id);
void open_thread_from_list(AppState& state, NetworkClient& net, const ThreadInfo& thread);
void click_voice_channel(AppState& state, NetworkClient& net, const ChannelInfo& channel);

}  // namespace zenth::client
