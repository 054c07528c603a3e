// Removes Exif/XMP (APP1) and Photoshop/IPTC (APP13) segments from a JPEG before upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zenth {

// The bytes with every APP1 and APP13 segment before the start of scan removed. Anything that is not a
// JPEG stream, or from which nothing was removed, comes back unchanged (moved through when the caller
// moves its bytes in: an upload of hundreds of MB is not copied). Never decodes the image; a malformed
// segment header stops the walk and the rest is kept unchanged.
std::vector<uint8_t> strip_jpeg_metadata(std::vector<uint8_t> data);

}  // namespace zenth
