// Direct-message history and the per-frame end-to-end step.
//
// On a history of 100,000 messages (50 conversations of 2,000): the login restore (50 conversations x
// the newest 100, appended to a fresh AppState) and one older page of 50, each against a plain indexed
// SELECT of the same rows in the same run; 1,000 sealed direct messages opened, stored and
// acknowledged in one frame (one transaction) against the same rows stored in autocommit; and the
// step with empty queues and 500 keyed conversations. Targets: restore < 50 ms, page < 1 ms, burst
// < 16 ms, idle step < 20 us.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_checks.hpp"
#include "client/app/app.hpp"
#include "client/chat/dm_history.hpp"
#include "shared/crypto/keys.hpp"
#include "shared/crypto/sealed_box.hpp"

using namespace zenth;
using namespace zenth::client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int CONVERSATIONS = 50;
constexpr int PER_CONVERSATION = 2000;
constexpr int64_t BASE_TS = 1765000000000;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <class F>
double best_ms(int rounds, F&& f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, ms_since(t0));
    }
    return best;
}

DmMessage row(uint64_t id, uint64_t conversation, int64_t ts) {
    DmMessage m;
    m.message_id = id;
    m.conversation_id = conversation;
    m.sender_id = 2 + static_cast<uint32_t>(id % 2);
    m.sender_username = m.sender_id == 2 ? "alice" : "bob";
    m.content = "message " + std::to_string(id) + " with a few words of ordinary length for a chat line";
    m.timestamp = ts;
    m.reply_to_id = id % 7 == 0 ? id - 1 : 0;
    return m;
}

// The same rows read with one plain prepared statement, nothing else.
size_t plain_select(sqlite3* db, uint64_t conversation, int64_t before, int limit) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT message_id, conversation_id, sender_id, sender_username, content, timestamp, "
                       "reply_to_id FROM dm_messages WHERE conversation_id = ? AND timestamp < ? ORDER BY "
                       "timestamp DESC LIMIT ?",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, static_cast<int64_t>(conversation));
    sqlite3_bind_int64(st, 2, before);
    sqlite3_bind_int(st, 3, limit);
    size_t n = 0, bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++n;
        bytes += static_cast<size_t>(sqlite3_column_bytes(st, 4));
        bytes += static_cast<size_t>(sqlite3_column_bytes(st, 3));
    }
    sqlite3_finalize(st);
    return n + (bytes == 0);
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vyn_dm_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string base = (dir / "bench@host_1").string();

    DmHistory history;
    if (!history.open(base)) zenth::bench::fail("cannot open the history database %s", base.c_str());
    {
        const auto t0 = Clock::now();
        history.begin();
        uint64_t id = 1;
        for (int c = 1; c <= CONVERSATIONS; ++c) {
            history.store_conversation(DmConversation{static_cast<uint64_t>(c), {1, 2}, {"me", "alice"}, false, {}, 0, false});
            for (int i = 0; i < PER_CONVERSATION; ++i)
                history.store_message(row(id++, static_cast<uint64_t>(c), BASE_TS + i * 1000));
        }
        history.commit();
        std::printf("history: %d messages written in %.0f ms\n", CONVERSATIONS * PER_CONVERSATION, ms_since(t0));
    }

    sqlite3* raw = nullptr;
    sqlite3_open((base + "_dm_history.db").c_str(), &raw);

    // Login restore: every stored conversation, its newest 100, into a fresh state.
    const double restore = best_ms(5, [&] {
        AppState s;
        for (const DmConversation& c : history.load_conversations())
            for (const DmMessage& m : history.load_recent_messages(c.conversation_id, 100)) s.append_dm_message(m);
    });
    const double restore_plain = best_ms(5, [&] {
        for (int c = 1; c <= CONVERSATIONS; ++c) plain_select(raw, static_cast<uint64_t>(c), INT64_MAX, 100);
    });
    std::printf("login restore (50 x 100):   %8.3f ms   plain SELECT of the same rows %8.3f ms   (target < 50 ms)\n",
                restore, restore_plain);

    // One older page of 50 from the middle of a conversation.
    const int64_t before = BASE_TS + 1000 * 1000;
    double page = 1e30, page_plain = 1e30;
    for (int r = 0; r < 200; ++r) {
        auto t0 = Clock::now();
        auto rows = history.load_messages_before(25, before, 50);
        page = std::min(page, ms_since(t0));
        if (rows.size() != 50) return 2;
        t0 = Clock::now();
        plain_select(raw, 25, before, 50);
        page_plain = std::min(page_plain, ms_since(t0));
    }
    std::printf("page of 50:                 %8.3f ms   plain SELECT of the same rows %8.3f ms   (target < 1 ms)\n",
                page, page_plain);
    sqlite3_close(raw);

    // A burst: 1,000 sealed messages in one frame, opened, stored (one transaction) and acknowledged.
    {
        App app;
        app.net = std::make_unique<NetworkClient>();
        AppState& s = app.state;
        s.own_user_id = 1;
        s.identity_keys = generate_x25519_key_pair();
        s.connection_state = ConnectionState::LoggedIn;
        app.config.notification_sounds = false;
        if (!app.dm_history.open((dir / "burst@host_1").string())) zenth::bench::fail("cannot open the burst database");
        const std::vector<uint8_t> key(32, 0x42);
        s.dm_keys[900] = key;
        s.dm_conversations.push_back(DmConversation{900, {1, 2}, {"me", "alice"}, false, {}, 0, false});
        std::vector<DmMessageBroadcast> burst;
        for (int i = 0; i < 1000; ++i) {
            DmMessageBroadcast m;
            m.conversation_id = 900;
            m.message_id = 5000000 + static_cast<uint64_t>(i);
            m.sender_id = 2;
            m.sender_name = "alice";
            const std::string text = "burst message " + std::to_string(i) + " with some ordinary words in it";
            m.ciphertext = aead_seal(key, std::vector<uint8_t>(text.begin(), text.end()), dm_message_aad(900, 2));
            m.sent_at = BASE_TS + i;
            burst.push_back(std::move(m));
        }
        s.pending_dm_messages = burst;
        auto t0 = Clock::now();
        app.update_e2e_sessions();
        const double burst_ms = ms_since(t0);
        // Messages that could not be opened are dropped: a burst that opened none measured nothing.
        if (s.dm_messages[900].empty()) zenth::bench::fail("none of the burst's %zu messages was opened", burst.size());

        // The same 1,000 rows stored one statement at a time, each its own transaction.
        DmHistory autocommit;
        if (!autocommit.open((dir / "autocommit@host_1").string())) zenth::bench::fail("cannot open the autocommit database");
        t0 = Clock::now();
        for (const DmMessage& m : s.dm_messages[900]) autocommit.store_message(m);
        const double autocommit_ms = ms_since(t0);
        // The same frame with no database open: opening, notifying and acknowledging alone.
        App no_db;
        no_db.net = std::make_unique<NetworkClient>();
        no_db.state.own_user_id = 1;
        no_db.state.identity_keys = s.identity_keys;
        no_db.state.dm_keys[900] = key;
        no_db.state.dm_conversations = s.dm_conversations;
        no_db.config.notification_sounds = false;
        no_db.state.pending_dm_messages = burst;
        t0 = Clock::now();
        no_db.update_e2e_sessions();
        const double no_db_ms = ms_since(t0);

        // Only the database part of the frame: the same rows in one transaction.
        DmHistory one_transaction;
        if (!one_transaction.open((dir / "transaction@host_1").string())) {
            zenth::bench::fail("cannot open the one-transaction database");
        }
        t0 = Clock::now();
        one_transaction.begin();
        for (const DmMessage& m : s.dm_messages[900]) one_transaction.store_message(m);
        one_transaction.commit();
        const double transaction_ms = ms_since(t0);
        std::printf("1,000 DMs in one frame:     %8.3f ms   (open + store in one transaction + ack; target < 16 ms)\n"
                    "                            same rows stored in autocommit %8.3f ms, in one transaction alone %8.3f ms\n"
                    "                            the frame without a database %8.3f ms\n",
                    burst_ms, autocommit_ms, transaction_ms, no_db_ms);

        // The idle step: empty queues, 500 conversations, all keyed.
        s.dm_messages.clear();
        for (uint64_t c = 1; c <= 500; ++c) {
            s.dm_conversations.push_back(DmConversation{c, {1, 2}, {"me", "alice"}, false, {}, 0, false});
            s.dm_keys[c] = key;
        }
        s.open_dm_id = 0;
        app.update_e2e_sessions();
        constexpr int CALLS = 20000;
        t0 = Clock::now();
        for (int i = 0; i < CALLS; ++i) app.update_e2e_sessions();
        const double idle_us = ms_since(t0) * 1000.0 / CALLS;
        std::printf("idle step, 500 conversations: %6.3f us per frame   (target < 20 us)\n", idle_us);
    }

    history.close();
    std::filesystem::remove_all(dir);
    return 0;
}
