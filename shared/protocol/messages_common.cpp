/*
 * Codes the small shared message layouts; each encode and its decode name the same fields in the
 * same order, and messages that derive from these structures inherit both functions.
 */
#include "shared/protocol/messages_common.hpp"

#include "shared/protocol/messages_fields.hpp"

namespace zenth {

using namespace field_codec;

void OperationResult::encode(ByteWriter& w) const { put_all(w, success, error); }
bool OperationResult::decode(ByteReader& r) { return get_all(r, success, error); }

void UserIdMessage::encode(ByteWriter& w) const { put(w, user_id); }
bool UserIdMessage::decode(ByteReader& r) { return get(r, user_id); }

void ImageMessage::encode(ByteWriter& w) const { put(w, image); }
bool ImageMessage::decode(ByteReader& r) { return get(r, image); }

}  // namespace zenth
