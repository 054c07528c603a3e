// Message structures of this family (see catalogue_b.def for their codes): friends and keys, direct
// messages and calls, moderation and roles with the permission bits, reactions and custom emoji,
// profile, soundboard, link previews, server appearance and settings, direct-message threads and the
// GIF library.
#pragma once

#include "shared/protocol/messages_common.hpp"
#include "shared/protocol/messages_dm_thread.hpp"
#include "shared/protocol/messages_friends.hpp"
#include "shared/protocol/messages_moderation.hpp"
#include "shared/protocol/messages_permission.hpp"
#include "shared/protocol/messages_server.hpp"
#include "shared/protocol/messages_social.hpp"
#include "shared/protocol/records.hpp"
