// Message structures of this family (see catalogue_c.def for their codes).
#pragma once

#include "shared/protocol/records.hpp"
#include "shared/protocol/messages_account_security.hpp"
#include "shared/protocol/messages_admin_tools.hpp"
#include "shared/protocol/messages_bans_logs.hpp"
