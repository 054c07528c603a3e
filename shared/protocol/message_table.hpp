// Compile-time table of every message type and its structure, for code that must treat all
// messages alike (round-trip tests, the decoder fuzzer, the test server's frame log).
//
//   for_each_message([&]<class T>(MessageType type, const char* name) { ... });
#pragma once

#include "shared/protocol/messages.hpp"

namespace zenth {

template <class F>
void for_each_message(F&& f) {
#define ZENTH_MESSAGE(name, code) f.template operator()<name>(MessageType::name, #name);
#include "shared/protocol/catalogue_a.def"
#include "shared/protocol/catalogue_b.def"
#include "shared/protocol/catalogue_c.def"
#undef ZENTH_MESSAGE
}

}  // namespace zenth
