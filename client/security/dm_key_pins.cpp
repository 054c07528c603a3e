/*
 * Holds one accepted direct-message key per user, keeps a differing key waiting beside it, and
 * turns two keys into a number people can read to each other. A received key goes through
 * check_and_pin, which answers with the key to encrypt to; accept_new_key and set_verified then
 * act on the pin it made. Changes touch only the map and the dirty flag until save() writes them
 * out. load() comes first, because it sets the path and discards what was in memory.
 */
#include "client/security/dm_key_pins.hpp"

#include <algorithm>
#include <cstdio>

#include "client/security/trust_file.hpp"
#include "shared/crypto/hashes.hpp"
#include "shared/crypto/labels.hpp"

namespace zenth::client {

namespace {

constexpr size_t KEY_SIZE = 32;
constexpr size_t DIGEST_SIZE = 32;
constexpr int SAFETY_GROUPS = 12;
constexpr size_t SAFETY_GROUP_BYTES = 5;
constexpr uint64_t SAFETY_GROUP_MODULUS = 100000;

}  // namespace

void DmKeyPinStore::load(const std::string& file_path) {
    path = file_path;
    dirty = false;
    pins.clear();
    if (path.empty()) return;
    trust_file::for_each_line(path, [&](std::string_view line) {
        const std::vector<std::string_view> w = trust_file::split_words(line);
        // Words after the seventh are ignored, and a malformed line is skipped without giving up
        // the rest of the file.
        if (w.size() < 7 || w[0] != "P") return;
        uint64_t user = 0, verified = 0, pinned_at = 0, changed_at = 0;
        if (!trust_file::parse_u64(w[1], user) || !trust_file::parse_u64(w[2], verified) ||
            !trust_file::parse_u64(w[3], pinned_at) || !trust_file::parse_u64(w[6], changed_at))
            return;
        DmKeyPin pin;
        pin.pinned_key = decode_hex_field(w[4]);
        if (pin.pinned_key.size() != KEY_SIZE) return;
        pin.pinned_at = static_cast<int64_t>(pinned_at);
        pin.verified = verified != 0;
        // The change time is taken only together with a full-size pending key, so a pin without
        // one keeps changed_at at 0.
        if (w[5] != "-") {
            std::vector<uint8_t> new_key = decode_hex_field(w[5]);
            if (new_key.size() == KEY_SIZE) {
                pin.new_key = std::move(new_key);
                pin.changed_at = static_cast<int64_t>(changed_at);
            }
        }
        pins[static_cast<uint32_t>(user)] = std::move(pin);
    });
}

bool DmKeyPinStore::save() {
    if (!dirty || path.empty()) return true;
    // The map has no defined order; sorting the ids gives the same file for the same pins.
    std::vector<uint32_t> ids;
    ids.reserve(pins.size());
    for (const auto& [id, pin] : pins) ids.push_back(id);
    std::sort(ids.begin(), ids.end());

    using namespace trust_file;
    std::string out;
    out.reserve(pins.size() * 180);
    for (uint32_t id : ids) {
        const DmKeyPin& pin = pins.at(id);
        out += "P ";
        append_u64(out, id);
        out += pin.verified ? " 1 " : " 0 ";
        append_i64(out, pin.pinned_at);
        out += ' ';
        append_hex_field(out, pin.pinned_key);
        out += ' ';
        append_hex_field(out, pin.new_key);
        out += ' ';
        append_i64(out, pin.changed_at);
        out += '\n';
    }
    // On failure dirty stays set, so the next save() tries again.
    if (!replace_file(path, out, "DmKeyPins")) return false;
    dirty = false;
    return true;
}

// Whoever changes a pin through this pointer must set dirty as well, or save() skips the write.
// The pointer lasts until load() clears the map.
DmKeyPin* DmKeyPinStore::find(uint32_t user_id) {
    auto it = pins.find(user_id);
    return it == pins.end() ? nullptr : &it->second;
}

const DmKeyPin* DmKeyPinStore::find(uint32_t user_id) const {
    auto it = pins.find(user_id);
    return it == pins.end() ? nullptr : &it->second;
}

// With A pinned, B arriving at 200 returns A and sets changed_at to 200; B again at 300 changes
// nothing; C at 400 replaces B and sets 400; A again drops C.
std::vector<uint8_t> DmKeyPinStore::check_and_pin(uint32_t user_id, const std::vector<uint8_t>& key, int64_t now) {
    if (key.size() != KEY_SIZE) return key;
    auto it = pins.find(user_id);
    if (it == pins.end()) {
        pins.emplace(user_id, DmKeyPin{key, now, false, {}, 0});
        dirty = true;
        return key;
    }
    DmKeyPin& pin = it->second;
    if (key == pin.pinned_key) {
        if (!pin.new_key.empty()) {  // the server went back to the pinned key
            pin.new_key.clear();
            pin.changed_at = 0;
            dirty = true;
        }
        return pin.pinned_key;
    }
    // An empty new_key differs from every 32-byte key, so a first change enters here too.
    if (key != pin.new_key) {
        pin.new_key = key;
        pin.changed_at = now;
        dirty = true;
    }
    return pin.pinned_key;
}

bool DmKeyPinStore::accept_new_key(uint32_t user_id, int64_t now) {
    DmKeyPin* pin = find(user_id);
    if (!pin || pin->new_key.empty()) return false;
    pin->pinned_key = std::move(pin->new_key);
    // A moved-from vector has no guaranteed content, and an empty new_key is what means nothing is
    // pending.
    pin->new_key.clear();
    pin->changed_at = 0;
    pin->pinned_at = now;
    // The mark was given to the previous key and says nothing about this one.
    pin->verified = false;
    dirty = true;
    return true;
}

void DmKeyPinStore::set_verified(uint32_t user_id, bool verified) {
    DmKeyPin* pin = find(user_id);
    if (!pin || pin->verified == verified) return;
    pin->verified = verified;
    dirty = true;
}

std::string safety_number(const std::vector<uint8_t>& key_a, const std::vector<uint8_t>& key_b) {
    if (key_a.size() != KEY_SIZE || key_b.size() != KEY_SIZE) return {};
    // std::vector compares its uint8_t elements as unsigned bytes.
    const bool a_first = key_a <= key_b;
    const std::vector<uint8_t>& lower = a_first ? key_a : key_b;
    const std::vector<uint8_t>& higher = a_first ? key_b : key_a;

    std::vector<uint8_t> input(labels::SAFETY_NUMBER_LABEL.begin(), labels::SAFETY_NUMBER_LABEL.end());
    input.insert(input.end(), lower.begin(), lower.end());
    input.insert(input.end(), higher.begin(), higher.end());
    std::vector<uint8_t> digest = sha256(input.data(), input.size());
    if (digest.size() != DIGEST_SIZE) return {};
    // Twelve groups of five bytes need 60 bytes and one digest has 32, so a second is appended;
    // group 6 takes bytes 30 to 34 and spans both.
    const std::vector<uint8_t> second = sha256(digest.data(), digest.size());
    if (second.size() != DIGEST_SIZE) return {};
    digest.insert(digest.end(), second.begin(), second.end());

    std::string out;
    out.reserve(SAFETY_GROUPS * 6);
    for (int g = 0; g < SAFETY_GROUPS; ++g) {
        uint64_t value = 0;
        // Bytes 00 00 01 86 A3 give 100003, which modulo 100000 is 3 and prints as 00003; the
        // padding keeps every group five digits wide.
        for (size_t i = 0; i < SAFETY_GROUP_BYTES; ++i) value = (value << 8) | digest[g * SAFETY_GROUP_BYTES + i];
        char group[8];
        std::snprintf(group, sizeof group, "%05llu", static_cast<unsigned long long>(value % SAFETY_GROUP_MODULUS));
        if (g != 0) out += ' ';
        out += group;
    }
    return out;
}

}  // namespace zenth::client
