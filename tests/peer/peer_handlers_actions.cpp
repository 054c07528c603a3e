// The server's side of polls and message reports. A poll is posted as an ordinary channel message
// "[Poll] question" from its creator and linked to a poll record; votes and the close are
// broadcast to everyone logged in. Reports are recorded and answered. Runs with TestServer::mutex_
// held.
#include <algorithm>

#include "shared/protocol/messages.hpp"
#include "tests/peer/test_server.hpp"

namespace zenth::peer {

namespace {

// The refusal text in handle_actions spells out "2 to 10", so a change here needs the same change
// there.
constexpr size_t MAX_POLL_OPTIONS = 10;
// Applies to the question and to each answer separately. It is compared with std::string::size(),
// so a character that takes several bytes in UTF-8 counts several times.
constexpr size_t MAX_POLL_TEXT_BYTES = 300;
constexpr size_t MAX_REASON_BYTES = 1000;
constexpr size_t MAX_REPORTS = 10000;

// Copies the whole option list, so every update carries the full tally and not just the vote that
// changed.
PollUpdateBroadcast update_of(const PeerPoll& poll) {
    PollUpdateBroadcast b;
    b.poll_id = poll.id;
    b.message_id = poll.message_id;
    b.channel_id = poll.channel_id;
    b.options = poll.options;
    b.closed = poll.closed;
    return b;
}

}  // namespace

// The result is used as a case label, so to_u16 has to stay usable in constant expressions.
#define MSG(name) to_u16(MessageType::name)

// A request that fails to decode is dropped without an answer. The acting user is taken from me,
// not from the request.
void TestServer::handle_actions(Session& s, PeerUser& me, uint16_t type, ByteReader& r) {
    switch (type) {
    case MSG(CreatePollRequest): {
        CreatePollRequest req;
        if (!req.decode(r)) return;
        CreatePollResponse res;
        PeerChannel* c = world_.find_channel(req.channel_id);
        // std::all_of is true for an empty list, so a poll without answers passes here and is
        // caught by the minimum of two below.
        const bool texts_fit = std::all_of(req.options.begin(), req.options.end(), [](const std::string& o) {
            return !o.empty() && o.size() <= MAX_POLL_TEXT_BYTES;
        });
        if (!c) {
            res.error = "Unknown channel";
        } else if (req.question.empty() || req.question.size() > MAX_POLL_TEXT_BYTES || !texts_fit ||
                   req.options.size() < 2 || req.options.size() > MAX_POLL_OPTIONS) {
            res.error = "A poll needs a question and 2 to 10 answers";
        } else {
            // Posted only after every check has passed, so a refused poll leaves no message
            // behind. It comes before the record because the record needs the new message's id.
            TextMessageBroadcast* m = post_locked(*c, me.id, "[Poll] " + req.question);
            PeerPoll poll;
            poll.id = world_.next_poll_id++;
            poll.message_id = m->message_id;
            poll.channel_id = c->info.id;
            poll.creator_id = me.id;
            poll.multiple_choice = req.multiple_choice;
            for (size_t i = 0; i < req.options.size(); ++i) {
                PollOption o;
                // The cast cannot truncate: at most MAX_POLL_OPTIONS answers get here, so indexes
                // run from 0 to 9.
                o.index = static_cast<uint8_t>(i);
                o.text = req.options[i];
                poll.options.push_back(std::move(o));
            }
            // Stores a copy, which leaves the local poll valid for the response and the broadcast
            // below.
            world_.polls.push_back(poll);
            res.success = true;
            res.poll_id = poll.id;
            res.message_id = poll.message_id;
            send_to(s, MSG(CreatePollResponse), encoded(res));
            broadcast(MSG(PollUpdateBroadcast), encoded(update_of(poll)));
            return;
        }
        send_to(s, MSG(CreatePollResponse), encoded(res));
        return;
    }
    case MSG(VotePollRequest): {
        VotePollRequest req;
        if (!req.decode(r)) return;
        auto poll = std::find_if(world_.polls.begin(), world_.polls.end(), [&](const PeerPoll& p) { return p.id == req.poll_id; });
        if (poll == world_.polls.end() || poll->closed) return;
        // Matched on the stored index, so a number the poll does not have is ignored and never
        // used as a subscript.
        auto chosen = std::find_if(poll->options.begin(), poll->options.end(),
                                   [&](const PollOption& o) { return o.index == req.option_index; });
        if (chosen == poll->options.end()) return;
        // Does nothing to the list if the user has no vote on this option. The count is recomputed
        // from the list, so the two cannot drift apart.
        auto remove_vote = [&](PollOption& o) {
            o.voter_ids.erase(std::remove(o.voter_ids.begin(), o.voter_ids.end(), me.id), o.voter_ids.end());
            o.votes = static_cast<uint16_t>(o.voter_ids.size());
        };
        // Must be read before any vote is removed. Otherwise a second click on a single-choice
        // poll would clear the vote and then add it again.
        const bool had = std::find(chosen->voter_ids.begin(), chosen->voter_ids.end(), me.id) != chosen->voter_ids.end();
        if (had) {
            remove_vote(*chosen);  // a second click on an own vote takes it back
        } else {
            // A single-choice vote moves: a user on option 0 who picks option 2 is taken off 0 and
            // then added to 2. With multiple choice the vote on 0 stays.
            if (!poll->multiple_choice)
                for (PollOption& o : poll->options) remove_vote(o);
            chosen->voter_ids.push_back(me.id);
            chosen->votes = static_cast<uint16_t>(chosen->voter_ids.size());
        }
        broadcast(MSG(PollUpdateBroadcast), encoded(update_of(*poll)));
        return;
    }
    case MSG(ClosePollRequest): {
        ClosePollRequest req;
        if (!req.decode(r)) return;
        auto poll = std::find_if(world_.polls.begin(), world_.polls.end(), [&](const PeerPoll& p) { return p.id == req.poll_id; });
        // Only the creator or an admin may close a poll. Closing it again is ignored, so
        // PollClosedBroadcast goes out once per poll.
        if (poll == world_.polls.end() || poll->closed || (poll->creator_id != me.id && !me.admin)) return;
        poll->closed = true;
        PollClosedBroadcast note;
        note.poll_id = poll->id;
        note.message_id = poll->message_id;
        note.channel_id = poll->channel_id;
        note.options = poll->options;
        broadcast(MSG(PollClosedBroadcast), encoded(note));
        return;
    }
    case MSG(ReportMessageRequest): {
        ReportMessageRequest req;
        if (!req.decode(r)) return;
        ReportMessageResponse res;
        // A report names either a conversation or a channel. Conversation 7 with channel 3 is
        // refused as unknown; with conversation 0 the message must exist in the given channel.
        const bool known = req.conversation_id != 0 ? req.channel_id == 0
                                                    : world_.find_message(req.channel_id, req.message_id) != nullptr;
        if (!known) {
            res.error = "Unknown message";
        } else if (req.reason.size() > MAX_REASON_BYTES || world_.reports.size() >= MAX_REPORTS) {
            res.error = "Report refused";
        } else {
            // A readable channel's message is quoted as the server holds it, whatever the reporter
            // sent; an encrypted one only as the reporter read it (with the sealed form to check).
            const PeerChannel* channel = world_.find_channel(req.channel_id);
            // The lookup cannot return null here: with conversation_id 0, known already proved
            // that the message exists, and the lock is held throughout.
            if (req.conversation_id == 0 && channel && !channel->info.is_encrypted)
                req.text = world_.find_message(req.channel_id, req.message_id)->text;
            PeerReport report;
            report.id = world_.next_report_id++;
            report.reporter_id = me.id;
            // The request is moved from here, so anything needed from it must be read earlier.
            report.request = std::move(req);
            report.created_at = wall_ms();
            world_.reports.push_back(std::move(report));
            res.success = true;
        }
        send_to(s, MSG(ReportMessageResponse), encoded(res));
        // Runs after the report is stored, and only on success, since a refusal leaves the list
        // unchanged.
        if (res.success) push_open_report_count();
        return;
    }
    // Other types go on with the reader untouched, as nothing has been decoded from it yet.
    default:
        handle_dm(s, me, type, r);
        return;
    }
}

// Takes mutex_ itself, unlike handle_actions, which runs with it held. The returned copy can be
// read after the lock is released.
std::vector<PeerReport> TestServer::reports() const {
    std::lock_guard lock(mutex_);
    return world_.reports;
}

std::vector<PeerPoll> TestServer::polls() const {
    std::lock_guard lock(mutex_);
    return world_.polls;
}

}  // namespace zenth::peer
