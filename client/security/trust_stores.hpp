// The key-trust stores an account keeps on disk, members of AppState: the signing-key book, the
// direct-message key pins (with safety numbers), the server key history and the encrypted-channel
// member lists. Each saves only when dirty, through a temporary file renamed into place.
#pragma once

#include "client/security/channel_member_store.hpp"
#include "client/security/dm_key_pins.hpp"
#include "client/security/key_book.hpp"
#include "client/security/server_key_store.hpp"
