// Look-alike names: a name folded to a skeleton in which characters that look alike coincide (capital
// I and small l, the digit one, Cyrillic and Greek letters shaped like Latin ones, accented Latin
// letters, "rn" and "m"), and the tag drawn after a name that imitates another known user's.
#pragma once

#include <cstdint>
#include <string>

namespace zenth::client {

class AppState;

// How long the skeleton index of AppState::lookalike_name is used before it is built again (ms), so
// renames that keep the list sizes show within this time.
inline constexpr int64_t LOOKALIKE_INDEX_MAX_AGE_MS = 5000;

// The skeleton of a UTF-8 name; empty for an empty name. Malformed UTF-8 is copied byte for byte.
std::string name_skeleton(const std::string& name);

// On the same line after the last item: the "look-alike" tag with its tooltip when another known
// user's name has the same skeleton; nothing otherwise.
void render_lookalike_warning(AppState& state, uint32_t user_id, const std::string& name);

}  // namespace zenth::client
