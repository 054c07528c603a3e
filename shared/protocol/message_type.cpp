/*
 * Looks up a message's structure name through a switch generated from the catalogue lists.
 */
#include "shared/protocol/message_type.hpp"

namespace zenth {

const char* message_type_name(uint16_t code) {
    switch (code) {
// Two messages sharing a code would not compile, because case labels must differ.
#define ZENTH_MESSAGE(name, value) \
    case value: return #name;
#include "shared/protocol/catalogue_a.def"
#include "shared/protocol/catalogue_b.def"
#include "shared/protocol/catalogue_c.def"
#undef ZENTH_MESSAGE
        default: return nullptr;
    }
}

}  // namespace zenth
