// An in-process chat server for integration tests and for trying the client by hand.
//
// It listens on loopback (an ephemeral port unless one is given), speaks the server's side of the
// protocol from in-memory data, records every frame it receives, and can be told to misbehave in
// the ways a client must survive. One thread accepts; each connection has its own thread
// (PeerConnection). One mutex guards the data and the sessions; each connection's output queue has
// its own, taken after it. Nothing here throws; failures are results plus a "[Peer]" line.
//
//   TestServer server({.users = {{"alice", "secret"}}});
//   server.start();
//   ... connect a client to 127.0.0.1:server.port(), pin server.fingerprint() ...
//   auto login = server.log().wait_for(to_u16(MessageType::LoginRequest), 2s);
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/messages.hpp"
#include "tests/peer/frame_log.hpp"
#include "tests/peer/peer_admin.hpp"
#include "tests/peer/peer_admin_tools.hpp"
#include "tests/peer/peer_connection.hpp"
#include "tests/peer/peer_dm_view.hpp"
#include "tests/peer/peer_images.hpp"
#include "tests/peer/peer_media.hpp"
#include "tests/peer/peer_previews.hpp"
#include "tests/peer/peer_moderation.hpp"
#include "tests/peer/peer_voice.hpp"
#include "tests/peer/server_world.hpp"
#include "tests/peer/tls_identity.hpp"

namespace zenth::peer {

class MediaRelay;

// A message's bytes as the handlers send them.
template <class T>
ByteWriter encoded(const T& message) {
    ByteWriter w;
    message.encode(w);
    return w;
}

struct TestUser {
    TestUser() = default;
    TestUser(std::string user_name, std::string user_password)
        : name(std::move(user_name)), password(std::move(user_password)) {}

    std::string name;
    std::string password;
    std::string totp_secret_base32;      // not empty: logins need a one-time code of this secret
    bool admin = false;
    bool require_password_hash = false;  // the first login is refused with password_hash_required
};

// Users whose names look alike once folded (peer_signing.cpp): "Flight" and "FIight" (a capital i),
// "Sasha" and "S\u0430sha" (a Cyrillic a); passwords are the name followed by "pass1".
std::vector<TestUser> lookalike_users();

// What the server does to the next channel message it relays (peer_signing.cpp): a server that
// changes what its users signed.
enum class MessageFault {
    None,
    ChangeText,      // the text (or, for an encrypted channel, the ciphertext) is changed
    ChangeFileHash,  // a byte of the signed file digests is changed: the next message that has digests
    TimeFarOff,      // the server's time is set 601 s before the signing time; the signature stays valid
};

struct ServerOptions {
    uint16_t port = 0;  // 0: an ephemeral port, read back with port()
    std::string bind_address = "127.0.0.1";
    bool plain = false;            // plain TCP instead of TLS
    bool start_with_second_key = false;  // present the second identity from the first connection on
    std::vector<TestUser> users{};
    uint32_t channels = 2;        // text channels "general", "channel-2", ...
    uint32_t seed_messages = 0;   // messages placed in the first channel at start
    std::string server_name = "Vyn Test Server";
    uint32_t edit_window_seconds = 0;
    std::string registration_password{};  // not empty: registering needs it
    size_t max_connections = 64;
    // A second login of a user sends the older connection the "logged in elsewhere" notice and closes it.
    bool replace_older_sessions = false;
    // Print one "[Peer]" line per received frame (type name and size) to standard output.
    bool print_frames = false;
    // Slash commands the server offers (pushed after login); running one answers its caller with an
    // ephemeral "/name args" line from the command's provider.
    std::vector<SlashCommandInfo> slash_commands{};
    // Server icon, banner, custom emoji and avatars pushed after login (peer_handlers_images.cpp).
    ServerImages images{};
    // Texts posted in the first channel after the seeded messages, in order.
    std::vector<std::string> seed_texts{};
    // Media store (peer_handlers_media.cpp): files answered on MediaDownloadRequest, channels made
    // encrypted at start (1-based positions), and messages carrying files of the store, posted after
    // the seeded texts.
    std::vector<PeerMediaFile> media{};
    std::vector<uint32_t> encrypted_channels{};
    std::vector<SeededAttachmentPost> attachment_posts{};
    // The UDP port that direct-message call broadcasts name; 0: the server's own media relay
    // (`voice_relay`), which then admits each call's tokens while the call lasts, else none.
    uint16_t call_udp_port = 0;
    // Voice channels "Voice 1", "Voice 2"... after the text channels, and the server's own media
    // relay for them (peer_handlers_voice.cpp): joins are answered with its port and a token it
    // admits. Without the relay a join is refused.
    uint32_t voice_channels = 0;
    bool voice_relay = false;
    uint16_t voice_relay_port = 0;  // 0: any free port
    uint32_t voice_max_bitrate_kbps = 128;
    uint32_t stream_max_bitrate_kbps = 0;  // the cap of an accepted screen share; 0 = none
    // Soundboard sounds listed from the start (ids of 0 take the next free one).
    std::vector<SoundInfo> sounds{};
    // Uploads of sound files: announced with neither channel nor conversation, unsealed
    // (peer_handlers_dm_view.cpp), then registered by RegisterSoundRequest (peer_handlers_voice.cpp).

    // Link previews the server answers with, by their exact address (peer_handlers_previews.cpp);
    // any other address is answered as having no preview. No page is ever fetched.
    std::vector<LinkPreview> link_previews{};

    // The "require_approval" setting starts on: new registrations wait in the approval queue and
    // cannot log in until approved (peer_handlers_admin_tools.cpp).
    bool require_approval = false;
};

// Alice and bob with the passwords the window tests type into the login form.
inline ServerOptions alice_and_bob() {
    ServerOptions o;
    o.users = {TestUser("alice", "alicepass1"), TestUser("bob", "bobpass123")};
    return o;
}

// A server with voice: these users, `channels` voice channels and the media relay, for the tests
// whose clients join voice with the users' own passwords.
inline ServerOptions voice_server(std::vector<TestUser> users, uint32_t channels) {
    ServerOptions o;
    o.users = std::move(users);
    o.voice_channels = channels;
    o.voice_relay = true;
    return o;
}

class TestServer {
public:
    explicit TestServer(ServerOptions options = {});
    ~TestServer();  // stop()
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Makes the identities, binds, seeds the data and starts accepting. False (with a "[Peer]" line)
    // when any of that fails; stop() is then not needed. A server starts once: after stop() it
    // stays stopped (its data is still there to inspect).
    bool start();
    // Closes every connection, stops and joins every thread. Safe to call twice.
    void stop();

    uint16_t port() const { return port_; }
    // The fingerprint text of the key new connections are presented (what a client pins).
    std::string fingerprint() const;
    std::string first_fingerprint() const;
    std::string second_fingerprint() const;
    // Switch the key that new connections see: the second one makes a pinned client refuse.
    // False when the second identity cannot be made.
    bool use_second_key(bool on);

    FrameLog& log() { return log_; }
    const FrameLog& log() const { return log_; }

    // ---- fault injection ----
    void set_salt_delay(std::chrono::milliseconds delay);  // for connections accepted from now on
    void set_withhold_salt(bool on);                         // new connections get no salt...
    void release_salt();                                     // ...until this sends it to all waiting
    void set_tls_fault(TlsFault fault);                      // for connections accepted from now on
    void set_reply_delay(std::chrono::milliseconds delay);  // every answer and broadcast waits this long
    void close_all(CloseMode mode);
    // Writes the header and half of the payload of a frame, then ends every connection's stream
    // (without a TLS close notification).
    void close_all_mid_frame();
    // A header announcing one byte more than the largest payload a client accepts.
    void send_oversized_frame();
    void send_garbage(size_t bytes);
    // The "logged in elsewhere" notice to every logged-in connection, which is then closed.
    void send_session_replaced(const std::string& address);
    void send_frame_to_all(uint16_t type, const std::vector<uint8_t>& payload);
    // To every connection logged in as that user.
    void send_frame_to_user(uint32_t user_id, uint16_t type, const std::vector<uint8_t>& payload);
    void send_raw_to_all(const std::vector<uint8_t>& bytes);

    // ---- inspection and set-up ----
    size_t connection_count() const;  // open connections, logged in or not
    bool wait_for_connection_count(size_t n, std::chrono::milliseconds timeout) const;
    size_t logged_in_count() const;
    // Waits until exactly n connections are logged in; true when that happened in time.
    bool wait_for_logged_in_count(size_t n, std::chrono::milliseconds timeout) const;
    std::vector<ChannelInfo> channels() const;
    std::vector<TextMessageBroadcast> channel_messages(uint32_t channel_id) const;
    std::optional<uint32_t> user_id(const std::string& name) const;
    // A copy of an account as the server holds it (presence, settings, published key, second factor).
    std::optional<PeerUser> user(const std::string& name) const;
    uint32_t add_user(const TestUser& account);
    // Posts as a user from the server side and broadcasts it like a sent message; the new id.
    uint64_t post_message(uint32_t channel_id, uint32_t author_id, const std::string& text);
    // Copies of the reports received and of the polls held, oldest first.
    std::vector<PeerReport> reports() const;
    std::vector<PeerPoll> polls() const;
    // Direct messages (peer_handlers_dm.cpp): copies of the conversations, whether a user has
    // acknowledged a message, and refusing every OpenDmRequest from now on (or no longer).
    std::vector<PeerConversation> conversations() const;
    // Copies of the channel threads and the direct-message threads with their messages
    // (peer_handlers_threads.cpp).
    std::vector<PeerThread> threads() const;
    std::vector<PeerDmThread> dm_threads() const;
    bool dm_acknowledged(uint32_t user_id, uint64_t message_id) const;
    void set_refuse_open_dm(bool on) { refuse_open_dm_ = on; }
    // The fault is applied once, to the next channel message it can change; messages and edits are
    // otherwise relayed with their signature blocks as sent.
    void set_next_message_fault(MessageFault fault) { message_fault_ = fault; }

    // ---- media store (peer_handlers_media.cpp) ----
    // Adds a file (an id of 0 takes the next free one); the id.
    uint64_t add_media(PeerMediaFile file);
    // How downloads from now on misbehave; a trickle sends one chunk every trickle_ms.
    void set_media_fault(MediaFault fault, int trickle_ms = 200);
    // The fault for the next `downloads` downloads only; later ones are served whole.
    void set_media_fault_for(MediaFault fault, int downloads);
    std::vector<MediaReceipt> media_receipts() const;
    // Posts a message with attachments of the store now and broadcasts it; its id (0: no channel).
    uint64_t post_attachments(const SeededAttachmentPost& post);

    // ---- direct-message calls and uploads (peer_handlers_dm_view.cpp) ----
    std::vector<PeerCall> calls() const;
    // Uploads go to a conversation (sealed), a channel (sealed when the channel is encrypted) or,
    // with neither, to the soundboard; the file rules (size, mode, extensions) refuse them. A stored
    // file of the media store, when there is one under that id.
    std::optional<PeerMediaFile> media_file(uint64_t id) const;
    // Not empty: every upload finish from now on fails with this error (empty ends it).
    void set_upload_failure(const std::string& error);

    // ---- key trust (peer_handlers_security.cpp) ----
    // Both users see each other in their friend lists, with the public key handed out for each.
    bool make_friends(const std::string& a, const std::string& b);
    // The user's published key as if the user had uploaded it.
    bool set_public_key(const std::string& name, const std::vector<uint8_t>& key);
    // Friend lists and public-key answers hand out this key for the user instead of the published
    // one (a swapped key); an empty key ends the swap.
    bool set_handed_out_key(const std::string& name, const std::vector<uint8_t>& key);
    // Changes who holds an encrypted channel's key, as the key-holder answers report it (the wrapped
    // key given is what the holder's channel list carries). False for an unknown channel or user.
    bool grant_channel_key(uint32_t channel_id, const std::string& holder, const std::string& given_by,
                           const std::vector<uint8_t>& wrapped_key = {});
    bool revoke_channel_key(uint32_t channel_id, const std::string& holder);

    // ---- people (peer_handlers_people.cpp) ----
    std::vector<PeerFriendRequest> friend_requests() const;
    bool are_friends(const std::string& a, const std::string& b) const;
    // Moderation, role, move, kick, ban and remove-from-channel requests as received, oldest first.
    std::vector<PeerModeration> moderation_requests() const;
    // Voice invitations as received, with the inviter's id.
    std::vector<std::pair<uint32_t, VoiceInviteRequest>> voice_invites() const;

    // ---- administration (peer_handlers_admin.cpp) ----
    // Gives a user this permission mask and owner flag (Administrator also makes him one of the
    // server's administrators) and pushes his new permissions to his open sessions. False for an
    // unknown user.
    bool set_rights(const std::string& name, uint64_t permissions, bool owner);
    // Every request of that type is answered as refused with this error (or, for requests without a
    // reply, dropped); an empty error ends the refusal.
    void refuse(MessageType request, const std::string& error);
    // A copy of the administration data and of the refusals sent.
    PeerAdminState admin_state() const;
    // ---- link previews and the GIF library (peer_handlers_previews.cpp) ----
    std::vector<GifEntry> gif_library() const;
    std::vector<LinkPreviewRequest> link_preview_requests() const;
    std::vector<GifLibrarySearchRequest> gif_searches() const;
    // ---- server settings and moderation (peer_handlers_moderation.cpp) ----
    // A copy of the settings, rules, notes and counters.
    PeerModerationState moderation_state() const;
    // Sets a listed setting's value as if an administrator had saved it (pushing the posting rules
    // when it is a lockdown key); false for a key the server does not list.
    bool set_server_setting(const std::string& key, const std::string& value);
    // Sends every logged-in session the server's theme.
    void push_server_theme(const ServerThemeBroadcast& theme);
    // ---- administration tools (peer_handlers_admin_tools.cpp) ----
    // Audit entries by that user (any name), cycling through the actions ("channel_update" without).
    void add_audit_entries(const std::string& actor, size_t count, const std::vector<std::string>& actions = {});
    // The incoming-webhook endpoint the lists announce (port 0: off).
    void set_webhook_endpoint(uint16_t port, bool tls);
    // The delivery status an outgoing webhook reports; false for an unknown webhook.
    bool set_webhook_delivery(uint32_t webhook_id, int32_t last_status, uint32_t failures, uint64_t last_used_at);
    PeerToolsState tools_state() const;
    // ---- voice (peer_handlers_voice.cpp) ----
    PeerVoiceState voice_state() const;
    // Copies of the soundboard's sounds, and the bytes of the file a sound names (empty if none).
    std::vector<SoundInfo> sounds() const;
    std::vector<uint8_t> sound_file(uint32_t sound_id) const;
    // The server's media relay (null without voice_relay), e.g. to impair it.
    MediaRelay* media_relay();
    // The UDP port calls are announced with: the option's when set, else the relay's, else 0.
    uint16_t call_udp_port() const;
    // Asks the user's share for a key frame (KeyframeRequestedBroadcast); false without a share.
    bool request_keyframe(const std::string& name);
    // Soundboard plays passed on (peer_handlers_soundboard.cpp): (player, sound), oldest first.
    std::vector<std::pair<uint32_t, uint32_t>> sound_plays() const;

private:
    // Per-connection protocol state, guarded by mutex_.
    struct Session {
        std::shared_ptr<PeerConnection> connection;
        std::string fingerprint;  // of the key this connection was presented ("" in plain mode)
        std::string salt;
        bool salt_sent = false;
        uint32_t user_id = 0;  // 0 until logged in
        std::vector<uint8_t> totp_challenge;
        uint32_t totp_user_id = 0;  // user waiting for a code
        int totp_failures = 0;
        uint32_t open_channel = 0;
    };

    void accept_loop();
    void reap_finished();
    void on_ready(PeerConnection& c);
    void on_frame(PeerConnection& c, uint16_t type, uint16_t version, std::vector<uint8_t> payload);
    void on_closed(PeerConnection& c);
    const TlsIdentity* active_identity() const;
    const TlsIdentity* second_identity() const;
    void seed();

    // Output helpers; mutex_ held.
    SteadyTime reply_due() const;
    void send_to(Session& s, uint16_t type, const ByteWriter& payload);
    void send_to_user(uint32_t user_id, uint16_t type, const ByteWriter& payload);
    void broadcast(uint16_t type, const ByteWriter& payload);  // every logged-in session
    // A channel message to every logged-in session of a user the channel is readable by.
    void broadcast_to_readers(const PeerChannel& channel, uint16_t type, const ByteWriter& payload);
    // The same for a channel named by its id (a thread's, a pinned or edited message's); one the
    // server does not know keeps no member list, so every logged-in session gets it.
    void broadcast_to_readers(uint32_t channel_id, uint16_t type, const ByteWriter& payload);
    // Whether the user may read the channel with that id (an unknown one has no members to keep).
    bool channel_readable_by(uint32_t channel_id, uint32_t user_id);
    void send_salt(Session& s);
    void push_user_list();

    // Takes mutex_ itself, around the slow proof check (peer_handlers.cpp).
    void handle_login(PeerConnection& c, const std::vector<uint8_t>& payload);
    // Protocol, mutex_ held (peer_handlers.cpp).
    void handle(Session& s, uint16_t type, ByteReader& r);
    void handle_account(Session& s, uint16_t type, ByteReader& r);
    void handle_logged_in(Session& s, uint16_t type, ByteReader& r);
    bool check_proof(const PeerUser& u, const Session& s, const std::string& proof) const;
    void finish_login(Session& s, PeerUser& u, bool after_second_factor);
    void send_read_states(Session& s);
    // What a user logged in for the first time in this connection is told without asking.
    void after_login_pushes(Session& s, PeerUser& u);
    // Requests outside the account, session, channel, thread and scheduled families.
    void handle_other(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Login outcomes for the account-security answers, and the key-trust requests
    // (peer_handlers_security.cpp). True when the request was one of them.
    void note_failed_login(PeerUser& u, const Session& s);
    void note_successful_login(PeerUser& u, const Session& s);
    bool handle_security(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Friends with requests and notes, blocks, moderation and voice invitations
    // (peer_handlers_people.cpp); false when the type is not one of them.
    bool handle_people(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Administration (peer_handlers_admin.cpp): a refused request answered as refused (true), and
    // the roles, bans, overrides, message of the day, broadcast, purge, disabling and transfer
    // requests; the role assignments and bans that handle_people answers are noted here first.
    bool refuse_if_asked(Session& s, uint16_t type);
    bool handle_admin(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Connection log, approvals, audit log, custom emoji, AutoMod and webhooks
    // (peer_handlers_admin_tools.cpp); false when the type is not one of them.
    bool handle_admin_tools(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void note_connection(const PeerUser& u, const Session& s, const char* action);
    // Whether the "require_approval" setting is on ("1" or "true").
    bool approval_required() const;
    void note_audit(const PeerUser& actor, const std::string& action, uint64_t target_id,
                    const std::string& target_name, const std::string& details);
    uint64_t permissions_of(const PeerUser& u) const;
    // Why the account may not log in although its password is right (an active ban, a disabled
    // account); "" when it may.
    std::string login_refusal(const PeerUser& u) const;
    bool owns_server(const PeerUser& u) const;
    std::vector<uint32_t> role_ids_of(const PeerUser& u) const;
    void push_permissions(uint32_t user_id);
    FriendListResponse friend_list_for(uint32_t user_id) const;
    void push_friend_lists(std::initializer_list<uint32_t> users);
    void tell_friends_presence(uint32_t user_id, bool online);
    // Pictures, profile and upload rules (peer_handlers_images.cpp): the pushes after login, and the
    // requests; false when the type is not one of them.
    void push_images(Session& s);
    // Media store (peer_handlers_media.cpp); false when the type is not one of its requests.
    void seed_media();
    std::string upload_refusal(const UploadBeginRequest& req, const PeerUser& me);
    uint64_t add_media_locked(PeerMediaFile file);
    TextMessageBroadcast* add_attachment_post_locked(const SeededAttachmentPost& post);
    bool handle_media(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    bool handle_images(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Link previews and the GIF library (peer_handlers_previews.cpp); false when the type is not one
    // of their requests. complete_attachments_locked fills a posted message's attachments from the
    // media store and adds its .gif files to the library (telling everyone it changed).
    bool handle_previews(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void complete_attachments_locked(TextMessageBroadcast& m);
    // Server settings, posting rules, reports, moderation notes and warnings, storage and health
    // (peer_handlers_moderation.cpp); false when the type is not one of them.
    bool handle_moderation(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void push_posting_rules(Session& s);
    void push_posting_rules_to_all();
    // The number of open reports, to every session whose user may read them.
    void push_open_report_count();
    // Slash commands (peer_handlers_composer.cpp).
    void handle_composer(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Polls and reports (peer_handlers_actions.cpp).
    void handle_actions(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Reactions on direct messages, calls, uploads into conversations and their delivery receipts
    // (peer_handlers_dm_view.cpp); false when the type is not one of them.
    bool handle_dm_view(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Voice channels (peer_handlers_voice.cpp); false when the type is not one of them.
    bool handle_voice(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void push_voice_channel(uint32_t channel_id);
    void push_voice_lists(Session& s);
    void rotate_voice_key(uint32_t channel_id);
    void leave_voice_locked(uint32_t user_id);
    bool handle_streams(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void end_stream_locked(uint32_t user_id);
    const PeerVoiceMember* voice_member_locked(uint32_t user_id) const;
    // Soundboard plays, deletions and emoji changes (peer_handlers_soundboard.cpp; the list and
    // registrations are voice requests); false when the type is not one of them.
    bool handle_soundboard(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void send_dm_typing(const PeerUser& me, const TypingRequest& req);
    void attach_dm_files(DmMessageBroadcast& m, uint32_t sender_id, const std::vector<uint64_t>& media_ids);
    void note_dm_receipt(uint32_t user_id, uint64_t media_id);
    // Edits, deletions, typing and reactions in channel threads, and threads of direct conversations
    // (peer_handlers_threads.cpp); false when the type is not one of them.
    bool handle_threads(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    // Friends, conversations and direct messages (peer_handlers_dm.cpp).
    void handle_dm(Session& s, PeerUser& me, uint16_t type, ByteReader& r);
    void push_dm_list(uint32_t user_id);
    void redeliver_dms(Session& s, const PeerUser& u);
    std::vector<uint8_t> channel_list_for(uint32_t user_id) const;
    RoleListResponse role_list() const;  // with the role icons uploaded so far
    void push_channel_lists(const Session* except);
    ChannelChangesBroadcast changes_since(const PeerChannel& c, int64_t since) const;
    void post_due_scheduled();
    TextMessageBroadcast* post_locked(PeerChannel& channel, uint32_t author_id, const std::string& text);

    const ServerOptions options_;
    FrameLog log_;
    std::shared_ptr<const TlsIdentity> first_identity_;
    mutable std::shared_ptr<const TlsIdentity> second_identity_;  // made on first use
    std::atomic<bool> second_key_{false};
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    std::thread accept_thread_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool used_ = false;  // start() has succeeded once

    std::atomic<int> salt_delay_ms_{0};
    std::atomic<bool> withhold_salt_{false};
    std::atomic<TlsFault> tls_fault_{TlsFault::None};
    std::atomic<int> reply_delay_ms_{0};
    std::atomic<bool> refuse_open_dm_{false};
    std::atomic<MessageFault> message_fault_{MessageFault::None};
    // Applies a pending message fault to a message about to be stored and relayed; mutex_ held.
    void apply_message_fault(TextMessageBroadcast& m);

    mutable std::mutex identity_mutex_;  // guards second_identity_
    mutable std::mutex mutex_;
    mutable std::condition_variable sessions_changed_;
    ServerWorld world_;
    PeerImageState images_;
    PeerMediaState media_;
    PeerDmViewState dm_view_;
    PeerAdminState admin_;
    PeerModerationState moderation_;
    PeerToolsState tools_;
    PeerVoiceState voice_;
    std::vector<std::pair<uint32_t, uint32_t>> sound_plays_;  // (player, sound)
    PeerPreviewState previews_;
    std::unique_ptr<MediaRelay> relay_;
    std::map<uint64_t, Session> sessions_;
    uint64_t next_connection_id_ = 1;
};

// Milliseconds since the Unix epoch, the time base of timestamps on the wire.
int64_t wall_ms();

}  // namespace zenth::peer
