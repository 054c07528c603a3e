// The list and history requests that App sends on behalf of panels and handlers.
//
// Panels and message handlers never ask the server for data they miss: they set flags and fill sets
// in AppState, and once per frame App turns them into requests here. Every request carries a marker
// in the state (a cleared flag, a set of pending ids) so that it goes out once and not again until
// its answer or a new need arrives. The thread list of the open channel has no such marker in the
// state (its answer creates the channel's entry), so RetryBackoff paces it: sent once, then again
// after 2 s, 4 s, 8 s... up to one try every 30 s while no answer comes.
//
// Everything runs on the user-interface thread and sends only through NetworkClient::send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace zenth::client {

class AppState;
class DmHistory;
class NetworkClient;

// Paces a request that is repeated until its answer is seen, one timer per key (a channel id, say).
// Times are steady-clock milliseconds.
class RetryBackoff {
public:
    static constexpr int64_t FIRST_RETRY_MS = 2000;
    static constexpr int64_t MAX_RETRY_MS = 30000;

    // True when the request for `key` may go out now: never sent, or its retry time has come.
    bool due(uint64_t key, int64_t now_ms) const;
    // The request for `key` went out at `now_ms`: the next try waits twice as long as the last one
    // (FIRST_RETRY_MS after the first send, at most MAX_RETRY_MS).
    void note_sent(uint64_t key, int64_t now_ms);
    // The answer for `key` arrived: a later need starts again with an immediate send.
    void forget(uint64_t key) { entries_.erase(key); }
    // Every timer dropped (a new login).
    void clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        int64_t next_ms = 0;
        int64_t interval_ms = 0;
    };
    std::unordered_map<uint64_t, Entry> entries_;
};

// The server requests of one frame, while logged in, in this order: friend list, conversation list,
// channel list, per-account settings with the scheduled messages, the first history page of the open
// channel, read positions, newer messages of the channels to catch up, an older page of the open
// channel, the thread list of the open channel (paced by `thread_lists`), the open thread's pages.
void send_list_and_history_requests(AppState& state, NetworkClient& net, RetryBackoff& thread_lists,
                                    int64_t steady_now_ms);

// The older direct messages of the open conversation, from the local history database: no request
// goes to the server, so this runs in every connection state.
void load_older_dm_messages(AppState& state, DmHistory& history);

}  // namespace zenth::client
