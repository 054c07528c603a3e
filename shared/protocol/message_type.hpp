// The u16 message type codes. The high byte is the category, the low byte the message within it.
//
// Each message family lists its messages once, as ZENTH_MESSAGE(StructName, code), in a .def file;
// the enumeration, the name lookup and the codec table (tests and fuzzing) are all generated from
// those lists, so a message cannot have a code without a structure or the other way round.
#pragma once

#include <cstdint>

namespace zenth {

enum class MessageType : uint16_t {
#define ZENTH_MESSAGE(name, code) name = code,
#include "shared/protocol/catalogue_a.def"
#include "shared/protocol/catalogue_b.def"
#include "shared/protocol/catalogue_c.def"
#undef ZENTH_MESSAGE
};

// The structure name of a code ("LoginRequest"), or nullptr for an unknown code.
const char* message_type_name(uint16_t code);

constexpr uint16_t to_u16(MessageType t) { return static_cast<uint16_t>(t); }

}  // namespace zenth
