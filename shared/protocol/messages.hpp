// Every message structure of the protocol.
#pragma once

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/catalogue_a.hpp"
#include "shared/protocol/catalogue_b.hpp"
#include "shared/protocol/catalogue_c.hpp"
#include "shared/protocol/frame.hpp"
#include "shared/protocol/message_type.hpp"
#include "shared/protocol/records.hpp"
