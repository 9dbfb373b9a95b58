/*
 * Reads, writes and converts voice files: WAVE and a raw telephony format that starts with a
 * four-byte mark. Whole-file conversions open and check the source first, write a target header of
 * length 0, stream the samples and then write the header again with the real length. A VoiceFile
 * handle lets a caller work in one format on a file of another: WAV_Open parses or creates the
 * file, WAV_Read and WAV_Write convert on the way, and closing patches the sizes. Handles are not
 * locked; only the default options shared by WAV_SetOptions and WAV_OpenDefault are.
 */
#include "richcvl/wave_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "richcvl/voice_codecs.h"
#include "win32/byte_order.h"
#include "win32/scoped_generic.h"

namespace {

constexpr std::size_t kWaveBlock = 2000;
constexpr std::size_t kWaveCopyBlock = 16384;
constexpr std::size_t kWaveStreamBuffer = 8192;

using WaveFilePtr = win32::ScopedStdioFile;

// Measures by seeking to the end and back, so the caller's position survives. Gives -1 when the
// stream cannot be positioned.
long WaveFileSize(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size;
}

std::uint32_t WaveGet32(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? win32::GetBe32(p) : win32::GetLe32(p);
}
std::uint16_t WaveGet16(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? win32::GetBe16(p) : win32::GetLe16(p);
}

// Walks the chunks from the stream's position (a chunk header) by their sizes, each padded to an
// even length, until one has the identifier; the stream is then after the identifier, at the
// chunk's size. False at the end of the file.
bool WaveFindChunk(std::FILE* f, const char* id, bool bigEndian) {
  std::uint8_t h[8];
  while (std::fread(h, 1, 8, f) == 8) {
    if (std::memcmp(h, id, 4) == 0) return std::fseek(f, -4, SEEK_CUR) == 0;
    const std::uint32_t size = WaveGet32(h + 4, bigEndian);
    // A 5-byte chunk is skipped as 6. Seeking past the end succeeds, and the next short read then
    // ends the search.
    if (std::fseek(f, static_cast<long>(size) + static_cast<long>(size & 1), SEEK_CUR) != 0)
      return false;
  }
  return false;
}

bool WaveIsPcmLayoutOk(const WAV_FORMAT& f, int& status) {
  if (f.channels != 1 && f.channels != 2) return (status = WAV_ERR_CHANNELS), false;
  if (f.blockAlign < 1 || f.blockAlign > 4) return (status = WAV_ERR_ALIGN), false;
  if (f.bits != 8 && f.bits != 16) return (status = WAV_ERR_BITS), false;
  return true;
}

bool WaveIsLawLayoutOk(const WAV_FORMAT& f, int& status) {
  if (f.channels != 1) return (status = WAV_ERR_CHANNELS), false;
  if (f.blockAlign != 1) return (status = WAV_ERR_ALIGN), false;
  if (f.bits != 8) return (status = WAV_ERR_BITS), false;
  return true;
}

// This one linear layout has a code of its own, CVL_FRM_WAV_16; other accepted PCM layouts share
// CVL_FRM_WAV.
bool WaveIsMono16At8000(const WAV_FORMAT& f) {
  return f.tag == WAV_TAG_PCM && f.channels == 1 && f.bits == 16 && f.rate == 8000;
}

// Classifies a format record. An unknown tag is no error but becomes CVL_FRM_WAV_C; for a bad PCM
// or law layout the status is returned and code keeps its old value.
int WaveDetect(const WAV_FORMAT& f, int& code) {
  int status = 0;
  if (f.tag == WAV_TAG_PCM) {
    if (!WaveIsPcmLayoutOk(f, status)) return status;
    code = WaveIsMono16At8000(f) ? CVL_FRM_WAV_16 : CVL_FRM_WAV;
  } else if (f.tag == WAV_TAG_ALAW || f.tag == WAV_TAG_MULAW) {
    if (!WaveIsLawLayoutOk(f, status)) return status;
    code = f.tag == WAV_TAG_ALAW ? CVL_FRM_WAV_A : CVL_FRM_WAV_MU;
  } else {
    code = CVL_FRM_WAV_C;
  }
  return 0;
}

// The counterpart of WaveDetect for a known expectation. It is looser for CVL_FRM_WAV, which here
// also accepts 16-bit mono at 8000, and any unlisted code accepts either law. The law cases break
// out of the switch to share the layout check at the end.
int WaveCheck(const WAV_FORMAT& f, int expected) {
  int status = 0;
  switch (expected) {
    case CVL_FRM_WAV:
      if (f.tag != WAV_TAG_PCM) return WAV_ERR_FORMAT;
      return WaveIsPcmLayoutOk(f, status) ? 0 : status;
    case CVL_FRM_WAV_16:
      return WaveIsMono16At8000(f) ? 0 : WAV_ERR_FORMAT;
    case CVL_FRM_WAV_A:
      if (f.tag != WAV_TAG_ALAW) return WAV_ERR_FORMAT;
      break;
    case CVL_FRM_WAV_MU:
      if (f.tag != WAV_TAG_MULAW) return WAV_ERR_FORMAT;
      break;
    default:
      if (f.tag != WAV_TAG_ALAW && f.tag != WAV_TAG_MULAW) return WAV_ERR_FORMAT;
  }
  return WaveIsLawLayoutOk(f, status) ? 0 : status;
}

bool WaveIsLaw(int code) { return code == CVL_FRM_WAV_A || code == CVL_FRM_WAV_MU; }

// Raw telephony file: checks the mark; the stream is left at the first sample.
int WaveReadPcmMark(std::FILE* f, std::uint32_t& dataLength) {
  std::uint8_t mark[4];
  std::rewind(f);
  const long size = WaveFileSize(f);
  if (std::fread(mark, 1, 4, f) != 4) return CVL_ERR_READ;
  if (std::memcmp(mark, WAV_PCM_MARK, 4) != 0) return WAV_ERR_PCM_MARK;
  // There is no length field: everything after the mark is sound. The read above proves that the
  // file has at least 4 bytes.
  dataLength = static_cast<std::uint32_t>(size - 4);
  return 0;
}

std::mutex gWaveOptionsLock;
WAV_OPTIONS gWaveOptions{CVL_MSK_WAV_A, false, false};

// One encoder for every target: a 16-bit linear sample to the target's bytes.
struct WaveSampleWriter {
  int code;
  // Taken once when the writer is made, so a later cvl_SetPcmALaw cannot mix two laws in one file.
  bool pcmALaw;
  std::size_t Put(std::int16_t s, std::uint8_t* out) const {
    switch (code) {
      case CVL_FRM_WAV_16:
        win32::PutLe16(out, static_cast<std::uint16_t>(s));
        return 2;
      case CVL_FRM_WAV:
        out[0] = cvl_Linear16To8(s);
        return 1;
      case CVL_FRM_WAV_A:
        out[0] = cvl_LinearToALaw(s);
        return 1;
      case CVL_FRM_WAV_MU:
        out[0] = cvl_LinearToMuLaw(s);
        return 1;
      default:  // raw telephony
        // Raw files keep their law codes with the bit order reversed, so the reversal comes after
        // encoding.
        out[0] = cvl_ReverseBits(pcmALaw ? cvl_LinearToALaw(s) : cvl_LinearToMuLaw(s));
        return 1;
    }
  }
};

// The WAVE format tag written for a target code.
std::uint16_t WaveTagOf(int code) {
  return code == CVL_FRM_WAV_A ? WAV_TAG_ALAW : code == CVL_FRM_WAV_MU ? WAV_TAG_MULAW : WAV_TAG_PCM;
}

// Writes the empty header of the target (or the raw mark); 0 or 13.
int WaveBeginTarget(std::FILE* f, int code) {
  if (code == CVL_FRM_PCM) return std::fwrite(WAV_PCM_MARK, 1, 4, f) == 4 ? 0 : CVL_ERR_WRITE;
  return WAV_WriteHeader(f, 0, WaveTagOf(code), code == CVL_FRM_WAV_16);
}

// Rewrites a target's header with the final length; 0 or 13.
int WaveEndTarget(std::FILE* f, int code, std::uint32_t dataLength) {
  // The raw format stores no length, so flushing is all that is left.
  if (code == CVL_FRM_PCM) return std::fflush(f) == 0 ? 0 : CVL_ERR_WRITE;
  std::rewind(f);
  // The same tag gives a header of the same size, so this covers the first one exactly and leaves
  // the samples alone.
  if (WAV_WriteHeader(f, dataLength, WaveTagOf(code), code == CVL_FRM_WAV_16) != 0)
    return CVL_ERR_WRITE;
  return std::fflush(f) == 0 ? 0 : CVL_ERR_WRITE;
}

bool WaveIsTargetCode(int code) {
  return code == CVL_FRM_PCM || code == CVL_FRM_WAV || code == CVL_FRM_WAV_16 ||
         code == CVL_FRM_WAV_A || code == CVL_FRM_WAV_MU;
}

// Opens a source and positions it at its first sample; fills the length and format.
int WaveOpenSource(const char* path, int code, WaveFilePtr& f, std::uint32_t& length,
                   WAV_FORMAT& format, bool& bigEndian) {
  f.reset(std::fopen(path, "rb"));
  if (!f) return CVL_ERR_OPEN;
  std::setvbuf(f.get(), nullptr, _IOFBF, kWaveStreamBuffer);
  bigEndian = false;
  if (code == CVL_FRM_PCM) return WaveReadPcmMark(f.get(), length);
  int detected = 0;
  const int status = WAV_ReadHeader(f.get(), format, length, 0, &detected, &bigEndian);
  if (status != 0) return status;
  if (detected != code && !(code == CVL_FRM_WAV && detected == CVL_FRM_WAV_16)) return WAV_ERR_NOT_EXPECTED;
  return 0;
}

}  // namespace

// ---- Header ----------------------------------------------------------------------------------

namespace {

// Reads the RIFF (little-endian) or RIFX (big-endian) header from the stream's start and finds
// the "fmt " chunk; the stream is then at the chunk's data and `fmtSize` is its size, checked
// to lie inside the file and to hold at least the 16 bytes of the format record.
int WaveOpenFormat(std::FILE* f, bool& be, std::uint32_t& fmtSize, long& fileSize) {
  std::rewind(f);
  fileSize = WaveFileSize(f);
  std::uint8_t b[8];
  if (std::fread(b, 1, 4, f) != 4) return WAV_ERR_NOT_WAVE;
  if (std::memcmp(b, "RIFF", 4) == 0) {
    be = false;
  } else if (std::memcmp(b, "RIFX", 4) == 0) {
    be = true;
  } else {
    return WAV_ERR_NOT_WAVE;
  }
  if (std::fread(b, 1, 8, f) != 8 ||  // the RIFF size and the form type
      !WaveFindChunk(f, "fmt ", be) || std::fread(b, 1, 4, f) != 4)
    return WAV_ERR_NOT_WAVE;
  fmtSize = WaveGet32(b, be);
  // A chunk claiming more than the file holds ends the header here.
  if (fmtSize < 16 || static_cast<long long>(fmtSize) > fileSize - std::ftell(f))
    return WAV_ERR_NOT_WAVE;
  return 0;
}

void WaveGetFormat(const std::uint8_t* b, bool be, WAV_FORMAT& format) {
  format.tag = WaveGet16(b, be);
  format.channels = WaveGet16(b + 2, be);
  format.rate = WaveGet32(b + 4, be);
  format.bytesPerSecond = WaveGet32(b + 8, be);
  format.blockAlign = WaveGet16(b + 12, be);
  format.bits = WaveGet16(b + 14, be);
}

// From the chunk after "fmt ": the size of the "data" chunk, bounded by what the file holds,
// with the stream at its first sample; 0 and the stream at the end without one.
std::uint32_t WaveDataLength(std::FILE* f, bool be, long fileSize) {
  std::uint8_t b[4];
  if (WaveFindChunk(f, "data", be) && std::fread(b, 1, 4, f) == 4) {
    // A chunk claiming 8000 bytes with 5000 left in the file gives 5000.
    const long long room = fileSize - std::ftell(f);
    return static_cast<std::uint32_t>(
        std::min<long long>(WaveGet32(b, be), std::max<long long>(room, 0)));
  }
  std::fseek(f, 0, SEEK_END);
  return 0;
}

}  // namespace

// With detected set, the format is classified and then compared with a nonzero expected; without
// it, expected alone is checked through WaveCheck, and 0 accepts any tag. On success the stream
// stands at the first sample, or at the file's end with length 0 when there is no data chunk.
int WAV_ReadHeader(std::FILE* f, WAV_FORMAT& format, std::uint32_t& dataLength, int expected,
                   int* detected, bool* bigEndian) {
  dataLength = 0;
  format = WAV_FORMAT{};
  if (!f) return CVL_ERR_READ;
  bool be = false;
  std::uint32_t fmtSize = 0;
  long fileSize = 0;
  if (const int rc = WaveOpenFormat(f, be, fmtSize, fileSize)) return rc;
  if (bigEndian) *bigEndian = be;
  std::uint8_t b[16];
  if (std::fread(b, 1, 16, f) != 16) return WAV_ERR_NOT_WAVE;
  WaveGetFormat(b, be, format);
  // Skips the rest of the chunk and its padding byte, so the search for data starts at a chunk
  // header: size 18 skips 2 bytes, size 19 skips 4.
  if (fmtSize > 16) std::fseek(f, static_cast<long>(fmtSize - 16 + (fmtSize & 1)), SEEK_CUR);
  int status = 0;
  if (detected) {
    status = WaveDetect(format, *detected);
  } else if (expected != 0) {
    status = WaveCheck(format, expected);
  }
  if (status != 0) return status;
  dataLength = WaveDataLength(f, be, fileSize);
  if (detected && expected != 0 && *detected != expected) return WAV_ERR_NOT_EXPECTED;
  return 0;
}

// Like WAV_ReadHeader, but it keeps the bytes that follow the fixed record and judges neither tag
// nor layout.
int WAV_ReadFormatEx(std::FILE* f, WAV_FORMAT_EX& format, std::uint32_t& dataLength) {
  format = WAV_FORMAT_EX{};
  dataLength = 0;
  if (!f) return CVL_ERR_READ;
  bool be = false;
  std::uint32_t fmtSize = 0;
  long fileSize = 0;
  if (const int rc = WaveOpenFormat(f, be, fmtSize, fileSize)) return rc;
  std::vector<std::uint8_t> chunk;
  try {
    chunk.resize(fmtSize);
  } catch (const std::bad_alloc&) {
    return CVL_ERR_NOMEM;
  }
  if (std::fread(chunk.data(), 1, fmtSize, f) != fmtSize) return WAV_ERR_NOT_WAVE;
  if (fmtSize & 1) std::fseek(f, 1, SEEK_CUR);
  WaveGetFormat(chunk.data(), be, format.format);
  // A chunk of 16 or 17 bytes has no extension size, and the extension stays empty. From 18 on,
  // the subtraction below cannot wrap.
  if (fmtSize >= 18) {
    // The extension's size, then as many bytes; a size beyond the chunk is a short chunk.
    const std::uint16_t extra = WaveGet16(chunk.data() + 16, be);
    if (extra > fmtSize - 18) return WAV_ERR_NOT_WAVE;
    format.extension.assign(chunk.begin() + 18, chunk.begin() + 18 + extra);
  }
  dataLength = WaveDataLength(f, be, fileSize);
  return 0;
}

// 12 bytes of RIFF header, 24 of format chunk and 8 of data header make 44. Other tags add a
// 2-byte extension size and a 12-byte fact chunk, giving 58.
std::uint32_t WAV_HeaderSize(std::uint16_t tag) { return tag == WAV_TAG_PCM ? 44 : 58; }

// Writes at the current position and describes mono at 8000 samples per second in little-endian
// order. bits16 counts only for the PCM tag. The layout must agree with WAV_HeaderSize.
int WAV_WriteHeader(std::FILE* f, std::uint32_t dataLength, std::uint16_t tag, bool bits16) {
  const bool pcm = tag == WAV_TAG_PCM;
  const std::uint32_t fmtLength = pcm ? 16 : 18;
  const bool wide = pcm && bits16;
  std::uint8_t h[58] = {};
  std::uint8_t* p = h;
  auto id = [&p](const char* s) {
    std::memcpy(p, s, 4);
    p += 4;
  };
  auto u32 = [&p](std::uint32_t v) {
    win32::PutLe32(p, v);
    p += 4;
  };
  auto u16 = [&p](std::uint16_t v) {
    win32::PutLe16(p, v);
    p += 2;
  };
  id("RIFF");
  // All that follows these first 8 bytes: the data plus 36 for PCM, plus 50 for the other tags.
  u32(dataLength + 20 + fmtLength + (pcm ? 0 : 12));
  id("WAVE");
  id("fmt ");
  u32(fmtLength);
  u16(tag);
  u16(1);
  u32(8000);
  u32(wide ? 16000 : 8000);
  u16(wide ? 2 : 1);
  u16(wide ? 16 : 8);
  if (!pcm) {
    u16(0);
    id("fact");
    u32(4);
    u32(0);
  }
  id("data");
  u32(dataLength);
  const std::size_t n = static_cast<std::size_t>(p - h);
  return std::fwrite(h, 1, n, f) == n ? 0 : CVL_ERR_WRITE;
}

// ---- Whole-file conversions ------------------------------------------------------------------

bool cvl_IsVoiceCode(int code) { return WaveIsTargetCode(code); }

// Every source here has one byte per sample, so the conversion is worked out once for the 256
// possible bytes and then applied by lookup. Linear sources belong to cvl_WaveToVoice.
int cvl_VoiceToWave(const char* source, int sourceCode, const char* target, int targetCode) {
  if ((sourceCode != CVL_FRM_PCM && !WaveIsLaw(sourceCode)) || !WaveIsTargetCode(targetCode))
    return CVL_ERR_NO_MATCH;
  WaveFilePtr in;
  std::uint32_t length = 0;
  WAV_FORMAT format;
  bool be = false;
  int status = WaveOpenSource(source, sourceCode, in, length, format, be);
  if (status != 0) return status;
  // One table from a source byte to the target's bytes.
  const bool pcmALaw = cvl_PcmIsALaw();
  const WaveSampleWriter writer{targetCode, pcmALaw};
  std::uint8_t table[256][2];
  // Bytes per sample in the target; only CVL_FRM_WAV_16 makes it 2, through the writer's return
  // value.
  std::size_t width = 1;
  for (int i = 0; i < 256; ++i) {
    std::uint8_t code = static_cast<std::uint8_t>(i);
    bool aLaw = sourceCode == CVL_FRM_WAV_A;
    if (sourceCode == CVL_FRM_PCM) {
      // Raw bytes are turned into ordinary law codes first, because the tables expect that bit
      // order.
      code = cvl_ReverseBits(code);
      aLaw = pcmALaw;
    }
    const bool sameLaw = (targetCode == CVL_FRM_WAV_A && aLaw) ||
                         (targetCode == CVL_FRM_WAV_MU && !aLaw) ||
                         (targetCode == CVL_FRM_PCM && aLaw == pcmALaw);
    if (sameLaw) {  // a bit reversal at most, never a detour through linear
      table[i][0] = targetCode == CVL_FRM_PCM ? cvl_ReverseBits(code) : code;
    } else if (targetCode == CVL_FRM_WAV_A || (targetCode == CVL_FRM_PCM && pcmALaw)) {
      // sameLaw was false, so the source is mu-law here; in the next branch it is A-law.
      const std::uint8_t a = cvl_MuLawToALaw(code);
      table[i][0] = targetCode == CVL_FRM_PCM ? cvl_ReverseBits(a) : a;
    } else if (targetCode == CVL_FRM_WAV_MU || targetCode == CVL_FRM_PCM) {
      const std::uint8_t u = cvl_ALawToMuLaw(code);
      table[i][0] = targetCode == CVL_FRM_PCM ? cvl_ReverseBits(u) : u;
    } else {
      width = writer.Put(aLaw ? cvl_ALawToLinear(code) : cvl_MuLawToLinear(code), table[i]);
    }
  }
  // Opened only after the source has been accepted: this call truncates an existing target.
  WaveFilePtr out(std::fopen(target, "wb"));
  if (!out) return CVL_ERR_OPEN;
  std::setvbuf(out.get(), nullptr, _IOFBF, kWaveStreamBuffer);
  if ((status = WaveBeginTarget(out.get(), targetCode)) != 0) return status;
  std::uint8_t block[kWaveBlock];
  std::vector<std::uint8_t> converted(kWaveBlock * 2);
  std::uint32_t left = length, written = 0;
  while (left > 0) {
    const std::size_t want = std::min<std::size_t>(left, kWaveBlock);
    // length was limited to the bytes present, so a short read means a read failure.
    if (std::fread(block, 1, want, in.get()) != want) return CVL_ERR_READ;
    std::size_t n = 0;
    for (std::size_t i = 0; i < want; ++i) {
      std::memcpy(&converted[n], table[block[i]], width);
      n += width;
    }
    if (std::fwrite(converted.data(), 1, n, out.get()) != n) return CVL_ERR_WRITE;
    left -= static_cast<std::uint32_t>(want);
    written += static_cast<std::uint32_t>(n);
  }
  return WaveEndTarget(out.get(), targetCode, written);
}

// Turns linear WAVE of 8000 samples per second or more into any target at 8000, keeping the first
// channel. Samples are pulled one at a time through nextSample, interpolated where the rates
// differ, and encoded by WaveSampleWriter.
int cvl_WaveToVoice(const char* source, int sourceCode, const char* target, int targetCode) {
  if ((sourceCode != CVL_FRM_WAV && sourceCode != CVL_FRM_WAV_16) ||
      !WaveIsTargetCode(targetCode))
    return CVL_ERR_NO_MATCH;
  WaveFilePtr in;
  std::uint32_t length = 0;
  WAV_FORMAT fmt;
  bool be = false;
  int status = WaveOpenSource(source, sourceCode, in, length, fmt, be);
  if (status != 0) return status;
  if (fmt.rate == 0) return WAV_ERR_RATE_ZERO;
  if (fmt.rate < 8000) return WAV_ERR_RATE_LOW;
  // The block alignment, not the channel count, decides the frame: 8-bit samples in 1 or 2 bytes,
  // 16-bit ones in 2 or 4.
  const bool eight = fmt.bits == 8 && (fmt.blockAlign == 1 || fmt.blockAlign == 2);
  const bool sixteen = fmt.bits == 16 && (fmt.blockAlign == 2 || fmt.blockAlign == 4);
  if (!eight && !sixteen) return WAV_ERR_LAYOUT;
  const std::size_t frame = fmt.blockAlign;
  // An incomplete last frame is dropped: 10 bytes of 4-byte frames give 2.
  const std::uint64_t frames = length / frame;

  WaveFilePtr out(std::fopen(target, "wb"));
  if (!out) return CVL_ERR_OPEN;
  std::setvbuf(out.get(), nullptr, _IOFBF, kWaveStreamBuffer);
  if ((status = WaveBeginTarget(out.get(), targetCode)) != 0) return status;
  const WaveSampleWriter writer{targetCode, cvl_PcmIsALaw()};

  // Source frames are read in blocks; only the first channel is used.
  std::vector<std::uint8_t> inBlock(frame * 4096);
  std::size_t inCount = 0, inIndex = 0;
  std::uint64_t framesRead = 0;
  // Refills the block when it is used up. False means the end of the data or a failed read; the
  // ferror test after the loop tells them apart.
  auto nextSample = [&](std::int16_t& s) -> bool {
    if (inIndex == inCount) {
      const std::uint64_t left = frames - framesRead;
      if (left == 0) return false;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096));
      if (std::fread(inBlock.data(), frame, want, in.get()) != want) return false;
      inCount = want;
      inIndex = 0;
    }
    const std::uint8_t* p = &inBlock[inIndex * frame];
    s = eight ? cvl_Linear8To16(p[0]) : static_cast<std::int16_t>(WaveGet16(p, be));
    ++inIndex;
    ++framesRead;
    return true;
  };

  // The position of output sample k is k * rate / 8000 source samples, computed exactly (a
  // fixed-point step drifts on long files); linear interpolation with a 7-bit weight between the
  // sample at the position's integer part and the one after it.
  const bool resample = fmt.rate != 8000;
  std::int16_t current = 0, following = 0;
  std::uint64_t currentIndex = 0;
  // A window of two neighbouring samples moves over the source; following is valid only while
  // haveFollowing is true.
  bool haveCurrent = nextSample(current), haveFollowing = haveCurrent && nextSample(following);
  std::uint8_t outBlock[kWaveBlock + 2];
  std::size_t outCount = 0;
  std::uint32_t written = 0;
  for (std::uint64_t k = 0; haveCurrent; ++k) {
    // At 11025 samples per second, k = 1 gives position 11025, so index 1 and a remainder of 3025,
    // which makes the weight 48 of 128. At 16000 the remainder is 0 each time and every second
    // sample is taken.
    const std::uint64_t position = k * fmt.rate;
    const std::uint64_t index = position / 8000;
    // At higher rates the window advances several samples for one output sample. Reaching past the
    // last source sample ends the output.
    while (currentIndex < index) {
      if (!haveFollowing) {
        haveCurrent = false;
        break;
      }
      current = following;
      ++currentIndex;
      haveFollowing = nextSample(following);
    }
    if (!haveCurrent) break;
    int value = current;
    // The last sample has no neighbour and is used as it is.
    if (resample && haveFollowing) {
      const int weight = static_cast<int>(position % 8000 * 128 / 8000);
      value = current + (((following - current) * weight) >> 7);
    }
    outCount += writer.Put(static_cast<std::int16_t>(value), outBlock + outCount);
    if (outCount >= kWaveBlock) {
      if (std::fwrite(outBlock, 1, outCount, out.get()) != outCount) return CVL_ERR_WRITE;
      written += static_cast<std::uint32_t>(outCount);
      outCount = 0;
    }
  }
  if (framesRead < frames && std::ferror(in.get())) return CVL_ERR_READ;
  if (outCount && std::fwrite(outBlock, 1, outCount, out.get()) != outCount) return CVL_ERR_WRITE;
  written += static_cast<std::uint32_t>(outCount);
  return WaveEndTarget(out.get(), targetCode, written);
}

int cvl_ConvertVoice(const char* source, int sourceCode, const char* target, int targetCode) {
  if (sourceCode == CVL_FRM_WAV || sourceCode == CVL_FRM_WAV_16)
    return cvl_WaveToVoice(source, sourceCode, target, targetCode);
  return cvl_VoiceToWave(source, sourceCode, target, targetCode);
}

// Converts between A-law, mu-law and 16-bit linear in memory. targetSize brings in the room and
// takes out the bytes written; when the room is too small nothing is written and it holds the size
// needed. Sizes are in bytes.
int cvl_ConvertWaveBuffer(std::uint32_t sourceMask, const void* source,
                          std::uint32_t sourceLength, std::uint32_t targetMask, void* target,
                          std::uint32_t& targetSize) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(target);
  const bool srcLaw = sourceMask == CVL_MSK_WAV_A || sourceMask == CVL_MSK_WAV_MU;
  const bool dstLaw = targetMask == CVL_MSK_WAV_A || targetMask == CVL_MSK_WAV_MU;
  std::uint32_t needed;
  if (sourceMask == targetMask) {
    needed = sourceLength;
  } else if (srcLaw && targetMask == CVL_MSK_WAV_16) {
    needed = sourceLength * 2;
  } else if (sourceMask == CVL_MSK_WAV_16 && dstLaw) {
    // Two bytes make one code, and an odd last byte is ignored: 5 bytes give 2 codes.
    needed = sourceLength / 2;
  } else if (srcLaw && dstLaw) {
    needed = sourceLength;
  } else {
    cvl_Trace(CVL_TRACE_ERROR, 0, "Calling unimplemented wave buffer conversion");
    // The return value is 0 here as well, so apart from the trace the zero targetSize is the only
    // sign that nothing was converted.
    targetSize = 0;
    return 0;
  }
  if (needed > targetSize) {
    targetSize = needed;
    return WAV_ERR_TOO_SMALL;
  }
  if (sourceMask == targetMask) {
    if (needed) std::memmove(out, in, needed);
  } else if (targetMask == CVL_MSK_WAV_16) {
    const std::int16_t* table =
        sourceMask == CVL_MSK_WAV_A ? cvl_ALawDecodeTable() : cvl_MuLawDecodeTable();
    // Output grows twice as fast as input is read, so the target must not overlap the source.
    for (std::uint32_t i = 0; i < sourceLength; ++i)
      win32::PutLe16(out + 2 * i, static_cast<std::uint16_t>(table[in[i]]));
  } else if (sourceMask == CVL_MSK_WAV_16) {
    for (std::uint32_t i = 0; i < needed; ++i) {
      const auto s = static_cast<std::int16_t>(win32::GetLe16(in + 2 * i));
      out[i] = targetMask == CVL_MSK_WAV_A ? cvl_LinearToALaw(s) : cvl_LinearToMuLaw(s);
    }
  } else {
    const std::uint8_t* table =
        sourceMask == CVL_MSK_WAV_A ? cvl_ALawToMuLawTable() : cvl_MuLawToALawTable();
    for (std::uint32_t i = 0; i < needed; ++i) out[i] = table[in[i]];
  }
  targetSize = needed;
  return 0;
}

// ---- Voice file handle -----------------------------------------------------------------------

struct VoiceFile {
  std::FILE* file = nullptr;
  std::string tempPath;     // owned temporary file, removed at close
  int fileCode = 0;         // the format of the file on disk
  int callerCode = 0;       // the format the caller reads and writes
  bool writing = false;
  // Set when the sizes in the header may no longer match the data; VoiceFileFinish then patches
  // them.
  bool outdated = false;
  // Bit order on the caller's side, separately for each direction; the file itself is not
  // described by these.
  bool reverseRead = false, reverseWrite = false;
  bool bigEndian = false;
  bool hasHeader = false;   // WAVE (not the raw format)
  long dataOffset = 0;
  // In bytes of the file's format, not the caller's.
  std::uint32_t dataLength = 0;
  WAV_FORMAT format;

  // Bytes on disk per caller byte, as a ratio (file 16-bit against caller 8-bit and back).
  long Physical(long logical) const {
    // With a 16-bit file and an A-law caller, caller offset 100 is 200 on disk.
    if (fileCode == CVL_FRM_WAV_16 && callerCode != CVL_FRM_WAV_16) return logical * 2;
    if (fileCode != CVL_FRM_WAV_16 && callerCode == CVL_FRM_WAV_16) return logical / 2;
    return logical;
  }
  long Logical(long physical) const {
    if (fileCode == CVL_FRM_WAV_16 && callerCode != CVL_FRM_WAV_16) return physical / 2;
    if (fileCode != CVL_FRM_WAV_16 && callerCode == CVL_FRM_WAV_16) return physical * 2;
    return physical;
  }
};

namespace {
int VoiceFileFinish(VoiceFile* v);
}  // namespace

// Lets a dropped handle finish its file too, but the result is lost; WAV_Close returns it.
void VoiceFileCloser::operator()(VoiceFile* file) const { VoiceFileFinish(file); }

void WAV_SetOptions(std::uint32_t targetMask, bool reverseRead, bool reverseWrite) {
  std::lock_guard<std::mutex> lock(gWaveOptionsLock);
  // Affects later WAV_OpenDefault calls only; an open handle keeps the settings it was opened
  // with.
  gWaveOptions = WAV_OPTIONS{targetMask, reverseRead, reverseWrite};
}

namespace {

// Reads the layout of an open voice file: raw mark or WAVE header. 0 or a status.
int VoiceFileParse(VoiceFile& v) {
  // The raw mark is tried first. If it is missing, WAV_ReadHeader starts again from the beginning
  // of the file.
  std::uint8_t mark[4] = {};
  std::rewind(v.file);
  if (std::fread(mark, 1, 4, v.file) == 4 && std::memcmp(mark, WAV_PCM_MARK, 4) == 0) {
    v.fileCode = CVL_FRM_PCM;
    v.hasHeader = false;
    v.dataOffset = 4;
    v.dataLength = static_cast<std::uint32_t>(std::max(WaveFileSize(v.file) - 4, 0L));
    return 0;
  }
  int detected = 0;
  const int status =
      WAV_ReadHeader(v.file, v.format, v.dataLength, 0, &detected, &v.bigEndian);
  if (status != 0) return status;
  v.fileCode = detected;
  v.hasHeader = true;
  v.dataOffset = std::ftell(v.file);
  return 0;
}

// True for pairs that cvl_ConvertWaveBuffer can handle, plus equal codes. Raw and 8-bit linear
// files match only themselves here.
bool VoiceBufferConvertible(int from, int to) {
  auto ok = [](int c) {
    return c == CVL_FRM_WAV_A || c == CVL_FRM_WAV_MU || c == CVL_FRM_WAV_16;
  };
  return from == to || (ok(from) && ok(to));
}

}  // namespace

VoiceFilePtr WAV_OpenDefault(const char* path, const char* mode, std::uint32_t fileFormatMask) {
  WAV_OPTIONS options;
  {
    // The lock covers just the copy, so opening and any conversion run without it.
    std::lock_guard<std::mutex> lock(gWaveOptionsLock);
    options = gWaveOptions;
  }
  return WAV_Open(path, mode, options, fileFormatMask);
}

VoiceFilePtr WAV_OpenAs(const char* path, const char* mode, std::uint32_t targetMask, bool reverse,
                        std::uint32_t fileFormatMask) {
  WAV_OPTIONS options;
  options.targetMask = targetMask;
  options.reverseRead = options.reverseWrite = reverse;
  return WAV_Open(path, mode, options, fileFormatMask);
}

// Opens for reading, updating or, with any mode not starting with r, creating. The handle speaks
// the format of options.targetMask. On failure the result is null, and the smart pointer finishes
// whatever was opened.
VoiceFilePtr WAV_Open(const char* path, const char* mode, const WAV_OPTIONS& options,
                      std::uint32_t fileFormatMask) {
  if (!path || !mode) return nullptr;
  const int caller = cvl_FormatMaskToCode(options.targetMask);
  if (!WaveIsTargetCode(caller)) return nullptr;
  VoiceFilePtr v(new VoiceFile);
  v->callerCode = caller;
  v->reverseRead = options.reverseRead;
  v->reverseWrite = options.reverseWrite;
  // Only the first letter and a plus sign count in read modes: "r+bS" opens as "rb+".
  const bool read = mode[0] == 'r' && !std::strchr(mode, '+');
  const bool update = mode[0] == 'r' && std::strchr(mode, '+');
  if (read || update) {
    v->file = std::fopen(path, update ? "rb+" : "rb");
    if (!v->file) {
      // There is no text-to-speech converter: a text file next to a missing voice file
      // ("msg.wav.txt") is not turned into voice, the open fails.
      cvl_Trace(CVL_TRACE_ERROR, 0, "Error opening voice file: %s", path);
      return nullptr;
    }
    if (VoiceFileParse(*v) != 0) return nullptr;
    // 0 and all ones accept any file. The mask for linear WAVE also lets 16-bit mono at 8000
    // through.
    if (fileFormatMask != 0xFFFFFFFFu && fileFormatMask != 0 &&
        cvl_FormatCodeToMask(v->fileCode) != fileFormatMask &&
        !(fileFormatMask == CVL_MSK_WAV && v->fileCode == CVL_FRM_WAV_16))
      return nullptr;
    if (update) {
      v->writing = true;
      // An update writes into this very file, so a converted temporary copy is no way out as it is
      // for reading.
      if (!VoiceBufferConvertible(caller, v->fileCode)) return nullptr;
    } else if (v->fileCode != caller && !VoiceBufferConvertible(v->fileCode, caller)) {
      // A-law, mu-law and 16-bit files are converted read by read; any other format as a whole
      // into a temporary file that the handle owns.
      std::string tmp;
      const std::string tmpl = std::string(path) + "%d.tmp";
      if (!CVL_GetFilename(tmp, tmpl.c_str(), "tmp", 0)) return nullptr;
      // Closed first because cvl_ConvertVoice opens the file by its path.
      std::fclose(v->file);
      v->file = nullptr;
      cvl_Trace(CVL_TRACE_INFO, 0, "Inline converting of format %d to format %d", v->fileCode,
                caller);
      const int status = cvl_ConvertVoice(path, v->fileCode, tmp.c_str(), caller);
      if (status != 0) {
        cvl_Trace(CVL_TRACE_ERROR, 0, "Error converting to wave file: %s", path);
        std::remove(tmp.c_str());
        return nullptr;
      }
      // Recorded before the reopening, so the temporary file is removed even if that fails.
      v->tempPath = tmp;
      v->file = std::fopen(tmp.c_str(), "rb");
      if (!v->file || VoiceFileParse(*v) != 0) return nullptr;
    }
  } else {
    v->file = std::fopen(path, mode[0] == 'w' ? "wb+" : mode);
    if (!v->file) return nullptr;
    v->fileCode = caller;
    v->writing = true;
    // Set from the start, so that a file closed without a write also has its sizes patched.
    v->outdated = true;
    v->hasHeader = caller != CVL_FRM_PCM;
    if (WaveBeginTarget(v->file, caller) != 0) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "Error writing to destination file");
      return nullptr;
    }
    v->dataOffset = std::ftell(v->file);
    if (v->hasHeader) {
      v->format.tag = WaveTagOf(caller);
      v->format.bits = caller == CVL_FRM_WAV_16 ? 16 : 8;
    }
  }
  std::setvbuf(v->file, nullptr, _IOFBF, kWaveStreamBuffer);
  std::fseek(v->file, v->dataOffset, SEEK_SET);
  return v;
}

int WAV_FileFormat(const VoiceFile& file) { return file.fileCode; }

// Returns whole items read. Reading stops at dataLength, so chunks behind the samples are not
// taken for sound.
std::size_t WAV_Read(void* buffer, std::size_t size, std::size_t count, VoiceFile& v) {
  if (!buffer || size == 0 || count == 0) return 0;
  const long pos = std::ftell(v.file) - v.dataOffset;
  const long end = static_cast<long>(v.dataLength);
  if (pos < 0 || pos >= end) return 0;
  // At most the rest of the data, counted in the caller's bytes.
  const std::size_t want =
      std::min<std::size_t>(size * count, static_cast<std::size_t>(v.Logical(end - pos)));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got;
  if (v.callerCode == v.fileCode) {
    got = std::fread(out, 1, want, v.file);
    if (v.bigEndian && v.format.bits == 16)
      for (std::size_t i = 0; i + 1 < got; i += 2) std::swap(out[i], out[i + 1]);
  } else {
    // Sized in file bytes: 1000 A-law bytes wanted from a 16-bit file need 2000.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(v.Physical(static_cast<long>(want))));
    const std::size_t n = std::fread(raw.data(), 1, raw.size(), v.file);
    std::uint32_t room = static_cast<std::uint32_t>(want);
    cvl_ConvertWaveBuffer(cvl_FormatCodeToMask(v.fileCode), raw.data(),
                          static_cast<std::uint32_t>(n), cvl_FormatCodeToMask(v.callerCode), out,
                          room);
    got = room;
  }
  if (got < want) cvl_Trace(CVL_TRACE_WARN, 0, "Error: only %d bytes read", static_cast<int>(got));
  // Done last, because conversion works on codes in the ordinary bit order.
  if (v.reverseRead) cvl_ReverseBitsInPlace(out, got);
  return got / size;
}

// Mirrors WAV_Read: undo the caller's bit reversal, convert, write. Only handles opened for
// updating or creating accept data.
std::size_t WAV_Write(const void* buffer, std::size_t size, std::size_t count, VoiceFile& v) {
  if (!v.writing || !buffer || size == 0 || count == 0) return 0;
  v.outdated = true;
  const std::size_t total = size * count;
  std::vector<std::uint8_t> data(static_cast<const std::uint8_t*>(buffer),
                                 static_cast<const std::uint8_t*>(buffer) + total);
  if (v.reverseWrite) cvl_ReverseBitsInPlace(data.data(), data.size());
  std::size_t physical = total;
  if (v.callerCode != v.fileCode) {
    // 8-bit codes to 16-bit samples is the largest growth, hence twice the input.
    std::vector<std::uint8_t> converted(total * 2 + 2);
    std::uint32_t room = static_cast<std::uint32_t>(converted.size());
    cvl_ConvertWaveBuffer(cvl_FormatCodeToMask(v.callerCode), data.data(),
                          static_cast<std::uint32_t>(total), cvl_FormatCodeToMask(v.fileCode),
                          converted.data(), room);
    converted.resize(room);
    data.swap(converted);
    physical = data.size();
  }
  const std::size_t n = std::fwrite(data.data(), 1, physical, v.file);
  const long end = std::ftell(v.file) - v.dataOffset;
  // Overwriting inside the data leaves the length; only writing past its end extends it.
  if (end > static_cast<long>(v.dataLength)) v.dataLength = static_cast<std::uint32_t>(end);
  if (n != physical) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "Error: only %d bytes written", static_cast<int>(n));
    return static_cast<std::size_t>(v.Logical(static_cast<long>(n))) / size;
  }
  return count;
}

// offset is in the caller's bytes. SEEK_SET counts from the first sample: 100 for an A-law caller
// on a 16-bit file with a 44-byte header lands at 244. The other origins go to fseek directly, so
// SEEK_END means the end of the file, not of the data.
int WAV_Seek(VoiceFile& v, long offset, int origin) {
  if (origin == SEEK_SET) return std::fseek(v.file, v.dataOffset + v.Physical(offset), SEEK_SET);
  return std::fseek(v.file, v.Physical(offset), origin);
}

long WAV_Tell(VoiceFile& v) { return v.Logical(std::ftell(v.file) - v.dataOffset); }

// 16000 data bytes in a 16-bit file are a length of 8000 to an A-law caller.
long WAV_GetLength(VoiceFile& v) { return v.Logical(static_cast<long>(v.dataLength)); }

int WAV_SetLength(VoiceFile& v, long length) {
  // Flushing first keeps buffered samples from being written after the cut.
  if (!v.writing || length < 0 || std::fflush(v.file) != 0) return -1;
  const long physical = v.Physical(length);
  // The cut removes whatever lay after the samples too; a length beyond the file's end extends it
  // with zero bytes.
  if (ftruncate(fileno(v.file), v.dataOffset + physical) != 0) return -1;
  v.dataLength = static_cast<std::uint32_t>(physical);
  v.outdated = true;
  return 0;
}

// Does not update the sizes in the header; that waits for the close.
int WAV_Flush(VoiceFile& v) { return std::fflush(v.file); }

// release empties the handle first, so the deleter cannot finish the file a second time.
int WAV_Close(VoiceFilePtr& handle) { return VoiceFileFinish(handle.release()); }

namespace {

// Patches the header, closes the file, deletes the temporary copy and frees the handle. A failed
// patch or close gives EOF without stopping the later steps.
int VoiceFileFinish(VoiceFile* v) {
  if (!v) return 0;
  int result = 0;
  if (v->file) {
    // Files only read, or opened for updating but not changed, keep their header. Raw files have
    // no sizes to patch.
    if (v->writing && v->outdated && v->hasHeader && std::fseek(v->file, 0, SEEK_END) == 0) {
      // The sizes are patched where they lie, so that headers with further chunks stay intact.
      const long size = std::ftell(v->file);
      const auto dataLength = static_cast<std::uint32_t>(std::max(size - v->dataOffset, 0L));
      std::uint8_t b[4];
      auto put = [&](long at, std::uint32_t value) {
        if (v->bigEndian) {
          b[0] = static_cast<std::uint8_t>(value >> 24);
          b[1] = static_cast<std::uint8_t>(value >> 16);
          b[2] = static_cast<std::uint8_t>(value >> 8);
          b[3] = static_cast<std::uint8_t>(value);
        } else {
          win32::PutLe32(b, value);
        }
        return std::fseek(v->file, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, v->file) == 4;
      };
      // The RIFF size at byte 4 leaves out the first 8 bytes, and the data size sits directly
      // before the first sample. 8000 A-law bytes after a 58-byte header give 8050 and 8000.
      if (!put(4, static_cast<std::uint32_t>(size - 8)) || !put(v->dataOffset - 4, dataLength))
        result = EOF;
    }
    if (std::fclose(v->file) != 0) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "Failed to close a voice file");
      result = EOF;
    }
  }
  if (!v->tempPath.empty()) std::remove(v->tempPath.c_str());
  delete v;
  return result;
}

}  // namespace

// ---- Appending -------------------------------------------------------------------------------

int WAV_Append(const char* target, const char* source, int silenceMs) {
  // Appends source to target, with optional silence between them, in the target's format. Returns
  // 1 on success and 0 on failure, unlike the status codes elsewhere. Early returns leave the
  // closing to the handles.
  const int code = cvl_DetectFormat(target);
  if (!WaveIsTargetCode(code)) return 0;
  // Both handles use the target's own format, so WAV_Read delivers converted samples and WAV_Write
  // passes them on unchanged.
  const WAV_OPTIONS options{cvl_FormatCodeToMask(code), false, false};
  VoiceFilePtr out = WAV_Open(target, "r+bS", options);
  if (!out) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "WAV_Append: failed to open WAV-file %s", target);
    return 0;
  }
  // A linear target of another layout cannot take converted samples.
  if (code == CVL_FRM_WAV &&
      (out->format.bits != 8 || out->format.channels != 1 || out->format.rate != 8000)) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "WAV_Append: failed to open WAV-file %s", target);
    return 0;
  }
  VoiceFilePtr in = WAV_Open(source, "rbS", options);
  if (!in) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "WAV_Append: faild to open WAV-file %s", source);
    return 0;
  }
  if (WAV_Seek(*out, WAV_GetLength(*out), SEEK_SET) != 0) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "WAV_Append: failed to seek in WAV-file %s", target);
    return 0;
  }
  std::vector<std::uint8_t> block(kWaveCopyBlock);
  if (silenceMs > 0) {
    // Silence of each format: linear zero, the quietest A-law code, mu-law zero, and the raw
    // format's code of the law in use.
    std::uint8_t fill = 0;
    // 8000 samples per second are 8 per millisecond: 500 ms take 4000 bytes, or 8000 for 16-bit
    // samples.
    std::size_t bytes = static_cast<std::size_t>(silenceMs) * 8;
    switch (code) {
      case CVL_FRM_WAV_16: bytes *= 2; break;
      case CVL_FRM_WAV: fill = 0x80; break;
      case CVL_FRM_WAV_A: fill = 0x54; break;
      case CVL_FRM_WAV_MU: fill = 0xFF; break;
      default: fill = cvl_ReverseBits(cvl_PcmIsALaw() ? 0x54 : 0xFF); break;
    }
    std::fill(block.begin(), block.end(), fill);
    while (bytes > 0) {
      const std::size_t n = std::min(bytes, block.size());
      if (WAV_Write(block.data(), 1, n, *out) != n) {
        cvl_Trace(CVL_TRACE_ERROR, 0, "WAV_Append: failed to write into WAV-file %s", target);
        return 0;
      }
      bytes -= n;
    }
  }
  for (;;) {
    const std::size_t n = WAV_Read(block.data(), 1, block.size(), *in);
    if (n == 0) break;
    if (WAV_Write(block.data(), 1, n, *out) != n) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "WAV_Append: failed to write into WAV-file %s", target);
      return 0;
    }
  }
  WAV_Close(in);
  // The sizes are patched while closing, so the append has succeeded only if that did.
  return WAV_Close(out) == 0 ? 1 : 0;
}
