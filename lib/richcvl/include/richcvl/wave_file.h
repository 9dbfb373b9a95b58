// Voice files: WAVE (RIFF little-endian, RIFX big-endian) with linear, A-law or mu-law samples,
// and the server's raw telephony format (the mark 17 17 17 17, then one bit-reversed A-law or
// mu-law code per sample). Whole-file conversions between them (always mono, 8000 samples per
// second on the output side), a file handle that reads or writes in one format while the file is
// in another, and appending one voice file to another with silence in between.
//
// Every chunk of a file is bounded by the file's size: a data chunk that claims more than the
// file holds is cut to what is there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Status numbers of the voice functions.
enum : int {
  WAV_ERR_FORMAT = 3,        // the file's format is not the expected one
  WAV_ERR_CHANNELS = 5,
  WAV_ERR_RATE_ZERO = 6,
  WAV_ERR_RATE_LOW = 7,      // below 8000 samples per second
  WAV_ERR_ALIGN = 8,
  WAV_ERR_PCM_MARK = 12,     // raw telephony file without its mark
  WAV_ERR_BITS = 16,
  WAV_ERR_NOT_WAVE = 35,     // not a WAVE file, or no "fmt " chunk
  WAV_ERR_TOO_SMALL = 57,    // target buffer too small; the needed size is given back
  WAV_ERR_LAYOUT = 61,       // unsupported PCM layout
  WAV_ERR_NOT_EXPECTED = 120,
};

enum : std::uint16_t { WAV_TAG_PCM = 1, WAV_TAG_ALAW = 6, WAV_TAG_MULAW = 7 };

inline constexpr std::uint8_t WAV_PCM_MARK[4] = {0x17, 0x17, 0x17, 0x17};

// The "fmt " chunk's first 16 bytes.
struct WAV_FORMAT {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t bytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bits = 0;
};

// Reads the header of a WAVE file from the stream's start: the format record, the data length
// (0 without a "data" chunk; never more than the file holds after it) and the byte order; the
// stream is left at the first sample. With `detected` the format code is detected (7 WAV, 37
// WAV_16, 31 WAV_A, 34 WAV_MU, 35 WAV_C); otherwise an `expected` code (0: none) is checked.
// 0 or a status number above; 11 for a short read.
int WAV_ReadHeader(std::FILE* stream, WAV_FORMAT& format, std::uint32_t& dataLength,
                   int expected, int* detected, bool* bigEndian);
// The "fmt " chunk whole: the format record and the extension bytes that follow its size field
// (none for a 16-byte chunk).
struct WAV_FORMAT_EX {
  WAV_FORMAT format;
  std::vector<std::uint8_t> extension;
};
// Reads the "fmt " chunk with its extension and the data length as WAV_ReadHeader does, without
// checking the format; 35 when the chunk is missing, short or its extension runs past it, 2
// without memory.
int WAV_ReadFormatEx(std::FILE* stream, WAV_FORMAT_EX& format, std::uint32_t& dataLength);
// Writes the 44-byte PCM header (fmt 16) or the 58-byte A-law/mu-law header (fmt 18 and "fact")
// at the stream's position, mono at 8000 samples per second; 0 or 13.
int WAV_WriteHeader(std::FILE* stream, std::uint32_t dataLength, std::uint16_t tag, bool bits16);
// The size of the header that WAV_WriteHeader writes for the tag.
std::uint32_t WAV_HeaderSize(std::uint16_t tag);

// Whole-file conversions by format code. Sources PCM, WAV_A and WAV_MU (table conversion) or WAV
// and WAV_16 (first channel, resampled to 8000); targets PCM, WAV (8-bit), WAV_16, WAV_A, WAV_MU.
// 0 or a status number (11 read, 13 write, 9 open, 14 no conversion for the pair).
int cvl_VoiceToWave(const char* source, int sourceCode, const char* target, int targetCode);
int cvl_WaveToVoice(const char* source, int sourceCode, const char* target, int targetCode);
// Either of the two by the source's code.
int cvl_ConvertVoice(const char* source, int sourceCode, const char* target, int targetCode);
// True for the codes these conversions read or write (PCM, WAV, WAV_16, WAV_A, WAV_MU).
bool cvl_IsVoiceCode(int code);

// Converts a buffer between WAV_A or WAV_MU and WAV_16, between WAV_A and WAV_MU, or copies when
// the masks are equal. `targetSize` gives the room in and the bytes written out; 57 (with the
// needed size) when it is too small; 0 with nothing converted for any other pair.
int cvl_ConvertWaveBuffer(std::uint32_t sourceMask, const void* source, std::uint32_t sourceLength,
                          std::uint32_t targetMask, void* target, std::uint32_t& targetSize);

// Options of an open voice file.
struct WAV_OPTIONS {
  std::uint32_t targetMask = 0;   // the caller's format
  bool reverseRead = false;       // every byte read is bit-reversed
  bool reverseWrite = false;      // every byte written is bit-reversed first
};

// Process-wide defaults for WAV_OpenDefault.
void WAV_SetOptions(std::uint32_t targetMask, bool reverseRead, bool reverseWrite);

struct VoiceFile;
struct VoiceFileCloser {
  void operator()(VoiceFile* file) const;
};
using VoiceFilePtr = std::unique_ptr<VoiceFile, VoiceFileCloser>;

// Opens a voice file in the caller's format. Mode "rb" (or "rbS") reads: a file in another format
// is converted into a temporary file that the handle owns and removes at close. Modes starting
// with "w" create the file with an empty header of the caller's format (or the mark of the raw
// format); "r+b" updates an existing file in its own format, converting what is written. A
// `fileFormatMask` of 0xFFFFFFFF means the file is in the caller's format. Null on failure.
VoiceFilePtr WAV_Open(const char* path, const char* mode, const WAV_OPTIONS& options,
                      std::uint32_t fileFormatMask = 0xFFFFFFFFu);
VoiceFilePtr WAV_OpenDefault(const char* path, const char* mode,
                             std::uint32_t fileFormatMask = 0xFFFFFFFFu);
// WAV_Open with options of the caller's format and one bit-reverse flag for reads and writes.
VoiceFilePtr WAV_OpenAs(const char* path, const char* mode, std::uint32_t targetMask, bool reverse,
                        std::uint32_t fileFormatMask = 0xFFFFFFFFu);

// Stream-like access in the caller's format; counts in elements as fread/fwrite.
std::size_t WAV_Read(void* buffer, std::size_t size, std::size_t count, VoiceFile& file);
std::size_t WAV_Write(const void* buffer, std::size_t size, std::size_t count, VoiceFile& file);
// Origin 0 (SEEK_SET) counts from the first sample; 1 and 2 as fseek. 0 on success.
int WAV_Seek(VoiceFile& file, long offset, int origin);
long WAV_Tell(VoiceFile& file);
long WAV_GetLength(VoiceFile& file);
int WAV_SetLength(VoiceFile& file, long length);
int WAV_Flush(VoiceFile& file);
// Rewrites an outdated header, closes the file and removes an owned temporary file; the result
// of closing the stream (0 or EOF).
int WAV_Close(VoiceFilePtr& file);
// The detected format code of the file the handle reads or writes.
int WAV_FileFormat(const VoiceFile& file);

// Appends the source's samples to the target in the target's format, with `silenceMs`
// milliseconds of silence first. 1 on success, 0 on failure (the target keeps a valid header).
int WAV_Append(const char* target, const char* source, int silenceMs);
