// Telephony sample codecs: G.711 A-law and mu-law to and from 16-bit linear samples, the
// transcoding between the two laws and the 8-bit linear forms. Decoding and transcoding go
// through 256-entry tables built once per process (thread-safe).
#pragma once

#include <cstdint>

std::uint8_t cvl_LinearToMuLaw(std::int16_t sample);
std::int16_t cvl_MuLawToLinear(std::uint8_t code);
// A-law encodes the sample divided by 8 (towards zero).
std::uint8_t cvl_LinearToALaw(std::int16_t sample);
std::int16_t cvl_ALawToLinear(std::uint8_t code);
std::uint8_t cvl_ALawToMuLaw(std::uint8_t code);
std::uint8_t cvl_MuLawToALaw(std::uint8_t code);

// 8-bit unsigned linear samples: (b - 128) * 256 and back (s / 256 towards zero, + 128).
inline std::int16_t cvl_Linear8To16(std::uint8_t b) {
  return static_cast<std::int16_t>((static_cast<int>(b) - 128) * 256);
}
inline std::uint8_t cvl_Linear16To8(std::int16_t s) {
  return static_cast<std::uint8_t>(s / 256 + 128);
}

// The whole tables (256 entries each).
const std::int16_t* cvl_MuLawDecodeTable();
const std::int16_t* cvl_ALawDecodeTable();
const std::uint8_t* cvl_ALawToMuLawTable();
const std::uint8_t* cvl_MuLawToALawTable();

// The codec switch of the raw telephony format: A-law codes when on (the start value), mu-law
// codes when off. Process-wide.
void cvl_SetPcmALaw(bool aLaw);
bool cvl_PcmIsALaw();
