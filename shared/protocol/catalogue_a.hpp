// Message structures of this family (see catalogue_a.def for their codes): account and session,
// channels and channel messages, threads, scheduled messages and polls, media transfer, voice and
// streams. The channel message itself (TextMessageBroadcast) is a shared record.
#pragma once

#include "shared/protocol/messages_account.hpp"
#include "shared/protocol/messages_channel.hpp"
#include "shared/protocol/messages_media.hpp"
#include "shared/protocol/messages_thread.hpp"
#include "shared/protocol/records.hpp"
