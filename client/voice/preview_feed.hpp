// The datagrams that feed the stream preview program: a 40-byte header (the media packet header
// with zero token and channel, kind 2, followed by the fragment header) and up to 1400 bytes of a
// BGRA frame, sent in clear over loopback. The streamer's side is VideoStreamer's preview members
// (preview_feed.cpp); the program's side is preview/frame_assembler.hpp.
#pragma once

#include <cstdint>

namespace zenth::client {

inline constexpr int kPreviewHeaderBytes = 40;
inline constexpr int kPreviewChunkBytes = 1400;
// The first preview of a process is told this port; every later one the next.
inline constexpr uint16_t kFirstPreviewPort = 50100;

// Writes the 40 header bytes (little-endian): zeros, sequence at 20, kind 2 at 26, frame id at
// 28, chunk index at 32, chunk count at 34, payload length at 36.
void write_preview_header(uint8_t* out, uint32_t sequence, uint32_t frame_id, uint16_t index, uint16_t count,
                          uint16_t length);

}  // namespace zenth::client
