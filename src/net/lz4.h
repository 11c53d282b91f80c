#pragma once
// LZ4 framing: a 4-byte big-endian raw length followed by one standard LZ4 block (not the
// LZ4 frame format). Used for socket payloads and the disk store's records. Our own
// compressor decides the exact bytes; any standard block decoder reads them, and blocks of
// any standard compressor decode here. Stateless; safe on any thread at once.
#include <cstddef>
#include <cstdint>

#include "net/wire.h"

// Inputs shorter than this are never framed.
constexpr std::size_t kLz4MinPackInput = 64;

// The framed form, only when it pays: false and an empty output when raw is shorter than
// 64 bytes, longer than 2,147,483,647 bytes, or when the framed form is not strictly shorter.
bool LZ4Pack(const TBytes& raw, TBytes& framed);
bool LZ4PackBuffer(const void* data, std::size_t length, TBytes& framed);

// False (and an empty output) for a frame shorter than 4 bytes, maxRaw <= 0, a stored length
// of 0, negative or above maxRaw (refused before anything is allocated), or a block that does
// not decode to exactly the stored length.
bool LZ4Unpack(const TBytes& framed, int64_t maxRaw, TBytes& raw);
bool LZ4UnpackBuffer(const void* data, std::size_t length, int64_t maxRaw, TBytes& raw);

// The bare block codec under the framing. An empty input gives an empty block; inputs are at
// most 2,147,483,647 bytes, as the framing's.
void LZ4CompressBlock(const uint8_t* src, std::size_t n, TBytes& block);
// True only when the block decodes to exactly rawLength bytes into out[0, rawLength).
bool LZ4DecompressBlock(const uint8_t* src, std::size_t n, uint8_t* out, std::size_t rawLength);
