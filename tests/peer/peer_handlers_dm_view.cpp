// The server's side of reactions on direct messages (stored on the message, broadcast to every
// member), typing notices in a conversation (to the other members only), calls (the start told to
// every member, the caller included, each with its own voice token; an accept sends the running
// state and the call's token again for the same call; a decline or a hang-up ends it for everyone),
// and uploads (announce, checked against the file rules and the target; chunks stored at their
// offsets; finish with the thumbnail kept, or an injected failure; the file joins the media store
// under the upload's id): sealed files into a conversation are attached to the next message that names
// them, with the delivery announced to the uploader once every other member has opened the file;
// files of channels are described in the message that carries them; soundboard files are registered
// as sounds (peer_handlers_voice.cpp). Every function here
// runs with TestServer::mutex_ held, except the public ones, which take it.
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include "shared/protocol/messages.hpp"
#include "tests/peer/media_relay.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

constexpr uint64_t MIB = 1024 * 1024;
// What the server keeps in memory at most for one file, whatever its rules allow.
constexpr uint64_t MAX_UPLOAD_BYTES = 160 * MIB;
constexpr uint64_t MAX_SOUND_BYTES = 10 * MIB;  // the soundboard's limit

// The relay channel of a call's voice, as the clients name it: the call id with bit 31 set.
uint32_t call_relay_channel(uint32_t call_id) { return call_id | 0x80000000u; }

std::string lower_extension_of(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
constexpr size_t MAX_REACTIONS_PER_MESSAGE = 64;

PeerConversation* conversation_of(ServerWorld& w, uint64_t id, uint32_t member) {
    for (PeerConversation& c : w.conversations)
        if (c.id == id && std::find(c.members.begin(), c.members.end(), member) != c.members.end()) return &c;
    return nullptr;
}

}  // namespace

#define MSG(name) to_u16(MessageType::name)

void TestServer::send_dm_typing(const PeerUser& me, const TypingRequest& req) {
    PeerConversation* c = conversation_of(world_, req.conversation_id, me.id);
    if (c == nullptr) return;
    TypingBroadcast note;
    note.conversation_id = c->id;
    note.user_id = me.id;
    note.username = me.name;
    const ByteWriter payload = encoded(note);
    for (uint32_t id : c->members)
        if (id != me.id) send_to_user(id, MSG(TypingBroadcast), payload);
}

void TestServer::attach_dm_files(DmMessageBroadcast& m, uint32_t sender_id, const std::vector<uint64_t>& media_ids) {
    for (uint64_t id : media_ids) {
        auto uploader = dm_view_.uploaders.find(id);
        auto file = media_.files.find(id);
        // Only the sender's own uploads, each sent once.
        if (uploader == dm_view_.uploaders.end() || uploader->second != sender_id || file == media_.files.end() ||
            dm_view_.media_conversation.count(id))
            continue;
        MessageAttachment a;
        a.media_id = id;
        a.mime_type = file->second.mime_type;
        a.file_name = file->second.file_name;
        a.is_encrypted = file->second.encrypted;
        m.attachments.push_back(std::move(a));
        dm_view_.media_conversation[id] = m.conversation_id;
    }
}

void TestServer::note_dm_receipt(uint32_t user_id, uint64_t media_id) {
    auto conversation = dm_view_.media_conversation.find(media_id);
    auto uploader = dm_view_.uploaders.find(media_id);
    if (conversation == dm_view_.media_conversation.end() || uploader == dm_view_.uploaders.end()) return;
    PeerConversation* c = conversation_of(world_, conversation->second, user_id);
    if (c == nullptr || user_id == uploader->second) return;
    std::set<uint32_t>& opened = dm_view_.opened_by[media_id];
    opened.insert(user_id);
    for (uint32_t id : c->members)
        if (id != uploader->second && !opened.count(id)) return;
    if (!dm_view_.delivered.insert(media_id).second) return;
    send_to_user(uploader->second, MSG(MediaDeliveredBroadcast), encoded(MediaDeliveredBroadcast{media_id}));
}

bool TestServer::handle_dm_view(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(AddDmReactionRequest):
    case MSG(RemoveDmReactionRequest): {
        DmReactionRequest req;  // one layout for both
        if (!req.decode(r)) return true;
        PeerConversation* c = conversation_of(world_, req.conversation_id, me.id);
        if (c == nullptr || req.emoji.empty() || req.emoji.size() > 64) return true;
        auto m = std::find_if(c->messages.begin(), c->messages.end(),
                              [&](const DmMessageBroadcast& x) { return x.message_id == req.message_id; });
        if (m == c->messages.end()) return true;
        const bool add = type == MSG(AddDmReactionRequest);
        auto reaction = std::find_if(m->reactions.begin(), m->reactions.end(),
                                     [&](const MessageReaction& x) { return x.emoji == req.emoji; });
        if (add) {
            if (reaction == m->reactions.end()) {
                if (m->reactions.size() >= MAX_REACTIONS_PER_MESSAGE) return true;
                m->reactions.push_back(MessageReaction{req.emoji, 0, {}});
                reaction = m->reactions.end() - 1;
            }
            auto& ids = reaction->user_ids;
            if (std::find(ids.begin(), ids.end(), me.id) != ids.end()) return true;
            ids.push_back(me.id);
        } else {
            if (reaction == m->reactions.end()) return true;
            auto& ids = reaction->user_ids;
            if (std::find(ids.begin(), ids.end(), me.id) == ids.end()) return true;
            std::erase(ids, me.id);
        }
        reaction->count = static_cast<uint16_t>(reaction->user_ids.size());
        if (reaction->count == 0) m->reactions.erase(reaction);
        DmReactionBroadcast note;
        note.conversation_id = c->id;
        note.message_id = req.message_id;
        note.emoji = req.emoji;
        note.user_id = me.id;
        note.username = me.name;
        note.added = add;
        const ByteWriter payload = encoded(note);
        for (uint32_t id : c->members) send_to_user(id, MSG(DmReactionBroadcast), payload);
        return true;
    }
    case MSG(DmCallStartRequest): {
        DmCallStartRequest req;
        if (!req.decode(r)) return true;
        PeerConversation* c = conversation_of(world_, req.conversation_id, me.id);
        if (c == nullptr) return true;
        // One call per conversation, and a user in one call at a time.
        for (const PeerCall& other : dm_view_.calls) {
            if (other.conversation_id == c->id) return true;
            if (std::find(other.participants.begin(), other.participants.end(), me.id) != other.participants.end())
                return true;
        }
        PeerCall call;
        call.id = dm_view_.next_call_id++;
        call.conversation_id = c->id;
        call.caller_id = me.id;
        call.participants = {me.id};
        for (uint32_t id : c->members) {
            std::array<uint8_t, 16> token{};
            if (RAND_bytes(token.data(), static_cast<int>(token.size())) != 1) token.fill(static_cast<uint8_t>(id));
            call.tokens[id] = token;
            if (relay_) relay_->admit({token.begin(), token.end()}, call_relay_channel(call.id));
        }
        for (uint32_t id : c->members) {
            DmCallBroadcast ring;
            ring.conversation_id = c->id;
            ring.caller_id = me.id;
            ring.caller_name = me.name;
            ring.voice_token = call.tokens[id];
            ring.udp_port = call_udp_port();
            ring.call_id = call.id;
            send_to_user(id, MSG(DmCallBroadcast), encoded(ring));
        }
        DmCallStateBroadcast state;
        state.call_id = call.id;
        state.conversation_id = c->id;
        state.active = 1;
        state.participant_ids = call.participants;
        const ByteWriter payload = encoded(state);
        for (uint32_t id : c->members) send_to_user(id, MSG(DmCallStateBroadcast), payload);
        dm_view_.calls.push_back(std::move(call));
        return true;
    }
    case MSG(DmCallAcceptRequest):
    case MSG(DmCallDeclineRequest):
    case MSG(DmCallHangUpRequest): {
        CallIdMessage req;  // one layout for the three
        if (!req.decode(r)) return true;
        auto call = std::find_if(dm_view_.calls.begin(), dm_view_.calls.end(),
                                 [&](const PeerCall& c) { return c.id == req.call_id; });
        if (call == dm_view_.calls.end()) return true;
        PeerConversation* c = conversation_of(world_, call->conversation_id, me.id);
        if (c == nullptr) return true;
        DmCallStateBroadcast state;
        state.call_id = call->id;
        state.conversation_id = call->conversation_id;
        if (type == MSG(DmCallAcceptRequest)) {
            if (me.id == call->caller_id) return true;
            if (std::find(call->participants.begin(), call->participants.end(), me.id) == call->participants.end())
                call->participants.push_back(me.id);
            call->state = 2;
            state.active = 2;
            state.participant_ids = call->participants;
            const ByteWriter payload = encoded(state);
            for (uint32_t id : c->members) send_to_user(id, MSG(DmCallStateBroadcast), payload);
            // The running call's token again, to everyone in it: each starts its voice session.
            for (uint32_t id : call->participants) {
                DmCallBroadcast again;
                again.conversation_id = call->conversation_id;
                again.caller_id = call->caller_id;
                const PeerUser* caller = world_.find_user(call->caller_id);
                again.caller_name = caller ? caller->name : std::string();
                again.voice_token = call->tokens[id];
                again.udp_port = call_udp_port();
                again.call_id = call->id;
                send_to_user(id, MSG(DmCallBroadcast), encoded(again));
            }
            return true;
        }
        // A decline (while it rings) or a hang-up ends the call for everyone.
        if (type == MSG(DmCallDeclineRequest) && call->state != 1) return true;
        state.active = 0;
        const ByteWriter payload = encoded(state);
        for (uint32_t id : c->members) send_to_user(id, MSG(DmCallStateBroadcast), payload);
        if (relay_)
            for (const auto& [member, token] : call->tokens) relay_->revoke({token.begin(), token.end()});
        dm_view_.calls.erase(call);
        return true;
    }
    case MSG(UploadBeginRequest): {
        UploadBeginRequest req;
        if (!req.decode(r)) return true;
        UploadAckResponse ack;
        ack.error = upload_refusal(req, me);
        if (!ack.error.empty()) {
            send_to(s, MSG(UploadAckResponse), encoded(ack));
            return true;
        }
        PeerUpload up;
        up.id = media_.next_id++;
        up.user_id = me.id;
        up.begin = req;
        up.bytes.resize(req.size);
        ack.accepted = true;
        ack.upload_id = up.id;
        dm_view_.uploads[up.id] = std::move(up);
        send_to(s, MSG(UploadAckResponse), encoded(ack));
        return true;
    }
    case MSG(UploadChunkRequest): {
        UploadChunkRequest req;
        if (!req.decode(r)) return true;
        auto up = dm_view_.uploads.find(req.upload_id);
        if (up == dm_view_.uploads.end() || up->second.user_id != me.id) return true;
        // Each chunk lands at its offset; one that reaches past the announced size ends the upload.
        if (static_cast<uint64_t>(req.offset) + req.data.size() > up->second.begin.size) {
            send_to(s, MSG(UploadCompleteResponse), encoded(UploadCompleteResponse{false, up->first, "Bad chunk"}));
            dm_view_.uploads.erase(up);
            return true;
        }
        std::copy(req.data.begin(), req.data.end(), up->second.bytes.begin() + req.offset);
        up->second.received += req.data.size();
        return true;
    }
    case MSG(UploadFinishRequest): {
        UploadFinishRequest req;
        if (!req.decode(r)) return true;
        auto up = dm_view_.uploads.find(req.upload_id);
        if (up == dm_view_.uploads.end() || up->second.user_id != me.id) return true;
        const uint64_t id = up->first;
        std::string error = dm_view_.upload_failure;
        if (error.empty() && up->second.received != up->second.begin.size) error = "Incomplete upload";
        if (!error.empty()) {
            send_to(s, MSG(UploadCompleteResponse), encoded(UploadCompleteResponse{false, id, error}));
            dm_view_.uploads.erase(up);
            return true;
        }
        PeerMediaFile file;
        file.id = id;
        file.mime_type = up->second.begin.mime_type;
        file.file_name = up->second.begin.file_name;
        file.encrypted = up->second.begin.is_encrypted;
        file.bytes = std::move(up->second.bytes);
        file.thumbnail = std::move(req.thumbnail);
        add_media_locked(std::move(file));
        dm_view_.uploaders[id] = me.id;
        dm_view_.uploads.erase(up);
        send_to(s, MSG(UploadCompleteResponse), encoded(UploadCompleteResponse{true, id, ""}));
        return true;
    }
    default: return false;
    }
}

// Why an announced upload is refused; "" when it is accepted. The limit is the file rules' size (0
// means 100 MB) for the file, and a sealed box is 28 bytes longer.
std::string TestServer::upload_refusal(const UploadBeginRequest& req, const PeerUser& me) {
    const UploadRules& rules = images_.file_rules;
    const uint64_t limit = (rules.max_file_size_mb == 0 ? 100 : rules.max_file_size_mb) * MIB + (req.is_encrypted ? 28 : 0);
    if (req.size == 0) return "Empty file";
    if (req.size > limit || req.size > MAX_UPLOAD_BYTES) return "File too large";
    const std::string ext = lower_extension_of(req.file_name);
    if (rules.mode == static_cast<uint8_t>(FileUploadMode::Custom) &&
        std::find(rules.extensions.begin(), rules.extensions.end(), ext) == rules.extensions.end())
        return "File type not allowed";
    if (rules.mode == static_cast<uint8_t>(FileUploadMode::Safe))
        for (const char* bad : {".exe", ".bat", ".cmd", ".com", ".scr", ".msi", ".sh", ".js", ".vbs", ".ps1", ".jar"})
            if (ext == bad) return "File type not allowed";
    if (req.conversation_id != 0) {
        if (!req.is_encrypted || conversation_of(world_, req.conversation_id, me.id) == nullptr) return "Upload refused";
        return "";
    }
    if (req.channel_id != 0) {
        const PeerChannel* c = world_.find_channel(req.channel_id);
        if (c == nullptr) return "Unknown channel";
        // A file posted to an encrypted channel must be sealed, or it would lie there in clear.
        if (c->info.is_encrypted && !req.is_encrypted) return "Channel is encrypted";
        return "";
    }
    // Neither channel nor conversation: a sound file that a RegisterSoundRequest will name.
    if (req.is_encrypted || req.size > MAX_SOUND_BYTES) return "Upload refused";
    return "";
}

std::optional<PeerMediaFile> TestServer::media_file(uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = media_.files.find(id);
    if (it == media_.files.end()) return std::nullopt;
    return it->second;
}

void TestServer::set_upload_failure(const std::string& error) {
    std::lock_guard lock(mutex_);
    dm_view_.upload_failure = error;
}

std::vector<PeerCall> TestServer::calls() const {
    std::lock_guard lock(mutex_);
    return dm_view_.calls;
}

}  // namespace zenth::peer
