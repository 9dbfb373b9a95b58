/*
 * Converts telephony samples between 16-bit linear, A-law and mu-law. Encoding from linear is
 * computed per sample, while decoding and conversion between the laws look up 256-entry tables
 * that the same routines fill on first use. A separate process-wide flag says which of the two
 * laws is current for PCM data.
 */
#include "richcvl/voice_codecs.h"

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kVoiceMuBias = 132;
// 32635 plus the bias of 132 is 32767, so the sum stays within 15 bits.
constexpr int kVoiceMuClip = 32635;

// The highest set bit of the biased sample gives the exponent and the four bits below it the
// mantissa. 1000 becomes 1132, exponent 3, mantissa 1, code 0xCE, which decodes to 988.
std::uint8_t VoiceEncodeMu(int sample) {
  int sign = 0;
  if (sample < 0) {
    sample = -sample;
    sign = 0x80;
  }
  if (sample > kVoiceMuClip) sample = kVoiceMuClip;
  sample += kVoiceMuBias;
  int exponent = 7;
  for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (sample >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

int VoiceDecodeMu(std::uint8_t code) {
  static constexpr int kBase[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
  const int u = static_cast<std::uint8_t>(~code);
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  const int magnitude = kBase[exponent] + (mantissa << (exponent + 3));
  return (u & 0x80) ? -magnitude : magnitude;
}

// Encodes a 13-bit value (the sample divided by 8).
std::uint8_t VoiceEncodeA(int value) {
  int sign = 0x80;  // set = positive
  if (value < 0) {
    // Maps -1 to 0 and -4096 to 4095, so negative values fit the same 12 bits.
    value = -value - 1;
    sign = 0;
  }
  if (value > 4095) value = 4095;
  int code;
  if (value < 32) {
    code = value >> 1;
  } else {
    // A sample of 1000 arrives as 125: segment 2, mantissa 15, code 0xFA after the XOR, which
    // decodes to 1008.
    int segment = 1;
    while (value >= (64 << (segment - 1)) && segment < 7) ++segment;
    code = segment << 4 | ((value >> segment) & 0x0F);
  }
  return static_cast<std::uint8_t>((sign | code) ^ 0x55);
}

int VoiceDecodeA(std::uint8_t code) {
  const int a = code ^ 0x55;
  const int segment = (a >> 4) & 7;
  const int mantissa = a & 0x0F;
  // The middle of the quantisation interval, as G.711 decodes (symmetric around zero).
  const int magnitude = segment == 0 ? 16 * mantissa + 8
                                     : ((mantissa + 16) << (segment + 3)) + (1 << (segment + 2));
  return (a & 0x80) ? magnitude : -magnitude;
}

struct VoiceTables {
  std::int16_t muDecode[256];
  std::int16_t aDecode[256];
  std::uint8_t aToMu[256];
  std::uint8_t muToA[256];
  VoiceTables() {
    // Both decode tables must be full before the second loop, which reads them.
    for (int i = 0; i < 256; ++i) {
      muDecode[i] = static_cast<std::int16_t>(VoiceDecodeMu(static_cast<std::uint8_t>(i)));
      aDecode[i] = static_cast<std::int16_t>(VoiceDecodeA(static_cast<std::uint8_t>(i)));
    }
    // Transcoding goes through the linear value; it is exact in the direction of the finer law
    // and picks the nearest level otherwise.
    for (int i = 0; i < 256; ++i) {
      aToMu[i] = VoiceEncodeMu(aDecode[i]);
      muToA[i] = VoiceEncodeA(muDecode[i] / 8);
    }
  }
};

const VoiceTables& VoiceTableSet() {
  static const VoiceTables tables;  // built once, thread-safe
  return tables;
}

// Atomic, so that setting and reading it from different threads is defined.
std::atomic<bool> gVoicePcmALaw{true};

}  // namespace

std::uint8_t cvl_LinearToMuLaw(std::int16_t sample) { return VoiceEncodeMu(sample); }
std::int16_t cvl_MuLawToLinear(std::uint8_t code) { return VoiceTableSet().muDecode[code]; }
std::uint8_t cvl_LinearToALaw(std::int16_t sample) { return VoiceEncodeA(sample / 8); }
std::int16_t cvl_ALawToLinear(std::uint8_t code) { return VoiceTableSet().aDecode[code]; }
std::uint8_t cvl_ALawToMuLaw(std::uint8_t code) { return VoiceTableSet().aToMu[code]; }
std::uint8_t cvl_MuLawToALaw(std::uint8_t code) { return VoiceTableSet().muToA[code]; }
// The tables are static, so the pointers need no release.
const std::int16_t* cvl_MuLawDecodeTable() { return VoiceTableSet().muDecode; }
const std::int16_t* cvl_ALawDecodeTable() { return VoiceTableSet().aDecode; }
const std::uint8_t* cvl_ALawToMuLawTable() { return VoiceTableSet().aToMu; }
const std::uint8_t* cvl_MuLawToALawTable() { return VoiceTableSet().muToA; }

void cvl_SetPcmALaw(bool aLaw) { gVoicePcmALaw = aLaw; }
bool cvl_PcmIsALaw() { return gVoicePcmALaw; }
