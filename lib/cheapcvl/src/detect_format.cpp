/*
 * Works out the format code of a file from its name and its first bytes. A few extensions decide
 * at once; otherwise a sample is read and tested for binary signatures first and for kinds of text
 * last, while a TIFF file is followed through its directories by way of the open stream. A shared
 * set of extensions, guarded by a mutex, can then turn a text result into a binary one, and it
 * leaves other codes alone. Callers may replace that set while other threads run detection.
 */
#include "cheapcvl/detect_format.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "win32/byte_order.h"

namespace {

std::mutex gExtensionsLock;
// Entries are in lower case and without dots, the form that ExtensionOf returns, so a plain lookup
// is enough.
std::set<std::string> gBinaryExtensions;

std::string ExtensionOf(const char* name) {
  if (!name) return {};
  const char* dot = std::strrchr(name, '.');
  const char* sep = std::max(std::strrchr(name, '/'), std::strrchr(name, '\\'));
  // A dot in a folder name does not count: "dir.old/readme" has no extension, while "dir/A.TLX"
  // gives "tlx".
  if (!dot || (sep && dot < sep)) return {};
  std::string e = dot + 1;
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool StartsWith(const std::uint8_t* data, std::size_t length, const char* prefix,
                std::size_t n) {
  return length >= n && std::memcmp(data, prefix, n) == 0;
}

bool IsLineStart(const std::uint8_t* data, std::size_t i) {
  return i == 0 || data[i - 1] == '\n' || data[i - 1] == '\r';
}

bool PostScript(const std::uint8_t* data, std::size_t length) {
  // Every line start is tried, not just the first, so printer commands may stand before the
  // PostScript header. Writing i + 4 <= length keeps the test right for samples shorter than 4
  // bytes, where length - 4 would wrap.
  for (std::size_t i = 0; i + 4 <= length; ++i)
    if (IsLineStart(data, i) && std::memcmp(data + i, "%!PS", 4) == 0) return true;
  return false;
}

bool HasControl(const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = data[i];
    // Below 32 this lets through only tab, line feed, form feed, carriage return and 26, the old
    // DOS end-of-file mark.
    if (c <= 8 || c == 11 || (c >= 14 && c <= 25) || (c >= 27 && c <= 31)) return true;
  }
  return false;
}

bool MimeMail(const std::uint8_t* data, std::size_t length) {
  bool version = false, type = false;
  std::size_t i = 0;
  while (i < length) {
    std::size_t end = i;
    while (end < length && data[end] != '\n') ++end;
    std::size_t lineEnd = end;
    // Without this, a line holding only a carriage return would not count as empty, and the search
    // would run on into the mail body.
    if (lineEnd > i && data[lineEnd - 1] == '\r') --lineEnd;
    if (lineEnd == i) break;  // the empty line ends the header
    const auto* line = reinterpret_cast<const char*>(data + i);
    const std::size_t n = lineEnd - i;
    if (n >= 13 && strncasecmp(line, "Mime-Version:", 13) == 0) version = true;
    // The short prefix accepts both Content-Type and Content-Transfer-Encoding. Case is ignored,
    // and the two kinds of line may come in either order.
    if (n >= 9 && strncasecmp(line, "Content-T", 9) == 0) type = true;
    i = end + 1;
  }
  return version && type;
}

// Bytes typical of ANSI text and of OEM text.
bool AnsiTypical(std::uint8_t c) {
  switch (c) {
    case 0x60: case 0x80: case 0xA4: case 0xB4: case 0xC4: case 0xC6: case 0xC7: case 0xC9:
    case 0xD1: case 0xD6: case 0xDC: case 0xE0: case 0xE2: case 0xE4: case 0xF6: case 0xFF:
      return true;
    default:
      return (c >= 0xE6 && c <= 0xEF) || (c >= 0xF1 && c <= 0xF4) || (c >= 0xF9 && c <= 0xFC);
  }
}
bool OemTypical(std::uint8_t c) {
  return (c >= 0x81 && c <= 0x85) || (c >= 0x87 && c <= 0x9B) || (c >= 0xA1 && c <= 0xA3) ||
         c == 0xA5 || c == 0xE1;
}

std::int16_t WaveFormat(const std::uint8_t* data, std::size_t length) {
  // Skips "RIFF", the file size and "WAVE", so the walk starts at the first chunk.
  std::size_t pos = 12;
  while (pos + 8 <= length) {
    const std::uint32_t size = win32::GetLe32(data + pos + 4);
    if (std::memcmp(data + pos, "fmt ", 4) == 0) {
      // The fields read below end 16 bytes into the chunk, so all of them must lie in the sample.
      if (pos + 8 + 16 > length) return CVL_FRM_UNKNOWN;
      const std::uint8_t* f = data + pos + 8;
      const unsigned tag = win32::GetLe16(f), channels = win32::GetLe16(f + 2);
      const std::uint32_t rate = win32::GetLe32(f + 4);
      const unsigned align = win32::GetLe16(f + 12), bits = win32::GetLe16(f + 14);
      // Plain PCM gets its own code only as 16-bit mono at 8000 Hz; other PCM layouts share
      // CVL_FRM_WAV.
      if (tag == 1) return channels == 1 && bits == 16 && rate == 8000 ? CVL_FRM_WAV_16 : CVL_FRM_WAV;
      const bool telephone = channels == 1 && rate == 8000 && align == 1 && bits == 8;
      if (tag == 6 && telephone) return CVL_FRM_WAV_A;
      if (tag == 7 && telephone) return CVL_FRM_WAV_MU;
      return CVL_FRM_WAV_C;
    }
    // Chunks are padded to an even length: one at 12 with size 5 is followed by one at 12 + 8 + 5
    // + 1 = 26. The sum is made in 64 bits because a size near 4 GiB could wrap a 32-bit position
    // and send the walk backwards.
    const std::uint64_t next = pos + 8 + static_cast<std::uint64_t>(size) + (size & 1);
    if (next > length) break;
    pos = static_cast<std::size_t>(next);
  }
  return CVL_FRM_UNKNOWN;
}

std::int16_t TextTests(const std::uint8_t* data, std::size_t length, const char* name) {
  if (StartsWith(data, length, "<HTM", 4)) return CVL_FRM_BINARY;
  if (StartsWith(data, length, "BM", 2) && length >= 34) {
    const unsigned bpp = win32::GetLe16(data + 28);
    // Ordinary text can begin with "BM" too, so the bit depth must be a plausible one; otherwise
    // the later tests decide.
    if (bpp == 0 || bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) {
      // Only an uncompressed bitmap with one plane, one bit per pixel and a width of 1200 or more
      // counts as a fax page.
      const bool fax = win32::GetLe32(data + 18) >= 1200 && win32::GetLe16(data + 26) == 1 &&
                       bpp == 1 && win32::GetLe32(data + 30) == 0;
      return fax ? CVL_FRM_BMP : CVL_FRM_BINARY;
    }
  }
  // The fourth byte must be below 2, which no readable text has there, so a text that merely
  // starts with MZ goes on to the tests below.
  if ((length >= 4 && data[0] == 0x4D && data[1] == 0x5A && data[3] < 2) ||
      StartsWith(data, length, "{\\rt", 4))
    return CVL_FRM_BINARY;
  // PostScript and telex are tested before HasControl, because both may hold control bytes that it
  // would report as binary.
  if (PostScript(data, length)) return CVL_FRM_PS;
  const int telex = cvl_TelexTest(data, length);
  // Result 2 means that control codes were found, which is too weak a sign alone, so the name must
  // end in ".tlx" as well.
  if (telex == 1 || (telex == 2 && ExtensionOf(name) == "tlx")) return CVL_FRM_TLX;
  if (HasControl(data, length)) return CVL_FRM_BINARY;
  if (MimeMail(data, length)) return CVL_FRM_EML;
  std::size_t ansi = 0, oem = 0;
  bool sevenBit = true;
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) sevenBit = false;
    ansi += AnsiTypical(data[i]);
    oem += OemTypical(data[i]);
  }
  // Must come before the comparison, since 0x60 counts as ANSI although it is a 7-bit character.
  if (sevenBit) return CVL_FRM_AS7;
  // A tie goes to CVL_FRM_TXT: one 0xE4 and one 0x84 give 1 to 1 and so TXT, while a second 0x84
  // tips it to ASC. High bytes found in neither list also end as TXT.
  return ansi >= oem ? CVL_FRM_TXT : CVL_FRM_ASC;
}

bool IsTextCode(std::int16_t code) {
  return code == CVL_FRM_ASC || code == CVL_FRM_TXT || code == CVL_FRM_AS7;
}

}  // namespace

void cvl_SetBinaryExtensions(const char* list) {
  std::set<std::string> extensions;
  if (list) {
    std::string item;
    for (const char* p = list;; ++p) {
      // The end of the string acts as a separator, so the last item is stored too. ".EXE;dll"
      // gives "exe" and "dll", and doubled separators add nothing.
      if (!*p || std::strchr(",; ", *p)) {
        if (!item.empty()) extensions.insert(item);
        item.clear();
        if (!*p) break;
      } else if (*p != '.') {
        item += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
      }
    }
  }
  // The new set is built before the lock is taken, so lookups wait only for the move. A null list
  // leaves the set empty.
  std::lock_guard<std::mutex> lock(gExtensionsLock);
  gBinaryExtensions = std::move(extensions);
}

void cvl_ClearBinaryExtensions() {
  std::lock_guard<std::mutex> lock(gExtensionsLock);
  gBinaryExtensions.clear();
}

bool cvl_IsBinaryExtension(const char* name) {
  const std::string e = ExtensionOf(name);
  if (e.empty()) return false;
  std::lock_guard<std::mutex> lock(gExtensionsLock);
  return gBinaryExtensions.count(e) != 0;
}

// Returns 0 for data that is not telex, 1 for telex characters only and 2 when codes 1 to 8 occur
// among them. Capital letters are outside the set and end the test with 0.
int cvl_TelexTest(const std::uint8_t* data, std::size_t length) {
  bool controls = false;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = data[i];
    if (c == 27) {
      // The sample may cut a sequence short, so an escape as the last byte is accepted.
      if (i + 1 == length) break;
      const std::uint8_t kind = data[i + 1];
      if (kind != 'd' && kind != 'p' && kind != 't') return 0;
      std::size_t skipped = 0;
      // Steps over the escape and its letter, then over at most 100 unchecked bytes up to the
      // closing escape. For ESC d 1 2 ESC the index goes from 0 to 2 and then to 4, and the loop's
      // own increment passes the closing escape.
      i += 2;
      while (i < length && data[i] != 27 && skipped < 100) ++i, ++skipped;
      if (i < length && data[i] != 27) return 0;
      continue;
    }
    // The top bit is ignored, so characters sent with a parity bit pass as well. Zero needs its
    // own test at the end of the condition, because strchr also finds the terminating zero of its
    // list.
    const std::uint8_t b = c & 0x7F;
    if (b >= 1 && b <= 8) {
      controls = true;
    } else if (!((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ' ||
                 std::strchr("'()+-,./:=?", b) || b == '\r' || b == '\n' || b == 0x7F ||
                 b == 0x1A) || b == 0) {
      return 0;
    }
  }
  return controls ? 2 : 1;
}

int cvl_ReadTiffDirectory(CVL_STREAM& stream, std::uint32_t entries, bool bigEndian,
                          CVL_TIFF_DIRECTORY& values, std::uint32_t& nextOffset) {
  // The stream must stand just behind the two-byte entry count when this is called. On success it
  // stands behind the table again, even if resolution values were fetched from elsewhere.
  const std::int64_t fileSize = StreamSize(stream);
  const auto u16 = [&](const std::uint8_t* p) { return bigEndian ? win32::GetBe16(p) : win32::GetLe16(p); };
  const auto u32 = [&](const std::uint8_t* p) { return bigEndian ? win32::GetBe32(p) : win32::GetLe32(p); };
  // Keeps a false count from causing a huge allocation. An unknown size of -1 fails here too, even
  // with no entries.
  if (static_cast<std::int64_t>(entries) * 12 > fileSize) return CVL_ERR_BAD_TIFF;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(entries) * 12 + 4);
  if (!StreamReadExact(stream, table.data(), table.size())) return CVL_ERR_BAD_TIFF;
  int rc = CVL_OK;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = table.data() + i * 12;
    const unsigned tag = u16(e), type = u16(e + 2);
    const std::uint32_t count = u32(e + 4);
    const unsigned unit = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
    std::uint32_t value = 0;
    const std::uint64_t size = static_cast<std::uint64_t>(unit) * count;
    // A value of more than 4 bytes does not fit into the entry, which then holds its file offset.
    // Apart from the two resolutions such values are not fetched and count as 0.
    if (size > 4) {
      const std::uint32_t offset = u32(e + 8);
      if (offset + size > static_cast<std::uint64_t>(fileSize)) return CVL_ERR_BAD_TIFF;
      if (type == 5 && (tag == 282 || tag == 283)) {
        std::uint8_t r[8];
        const std::int64_t back = StreamTell(stream);
        if (!StreamSeek(stream, offset, SEEK_SET) || !StreamReadExact(stream, r, 8) ||
            !StreamSeek(stream, back, SEEK_SET))
          return CVL_ERR_BAD_TIFF;
        const std::uint32_t num = u32(r), den = u32(r + 4);
        // Division drops the fraction: 1969/10 gives 196, one of the resolutions that GetTiffType
        // accepts. With a zero denominator the numerator stands alone and the flag tells the
        // caller.
        value = den ? num / den : num;
        if (!den) values.zeroDenominator = true;
      }
    } else {
      // A short value sits at the front of the 4-byte field. Read as a long in a big-endian file,
      // 3 would come out as 196608.
      value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : e[8];
    }
    switch (tag) {
      case 256: values.width = value; break;
      case 257: values.length = value; break;
      case 259: values.compression = value; break;
      case 266: values.fillOrder = value; break;
      case 278: values.rowsPerStrip = value; break;
      case 282: values.xResolution = value; break;
      case 283: values.yResolution = value; break;
      case 292:
        values.t4Options = value;
        // Only the lowest bit matters, so 5 is refused and 4 is not. The loop still runs on, so
        // the other values and the next offset are filled in despite the error code.
        if (value & 1) {
          cvl_Trace(CVL_TRACE_WARN, 0, "2-D encoding not supported. Handling as binary");
          rc = CVL_ERR_NO_MATCH;
        }
        break;
      default: break;
    }
  }
  nextOffset = u32(table.data() + entries * 12);
  return rc;
}

std::int16_t GetTiffType(const std::uint8_t* data, std::size_t length, CVL_STREAM& stream) {
  if (length < 9) return CVL_FRM_BINARY;
  const bool big = data[0] == 'M';
  if (big) cvl_Trace(CVL_TRACE_INFO, 0, "TIFF header has Motorola (big-endian) format (Checktype)");
  if ((big ? win32::GetBe16(data + 2) : win32::GetLe16(data + 2)) != 42) return CVL_FRM_BINARY;
  std::uint32_t offset = big ? win32::GetBe32(data + 4) : win32::GetLe32(data + 4);
  std::uint32_t compression = 0;
  // The limit also ends a chain whose directories point back at each other. Each directory visited
  // must pass the checks below, and the last one sets the result; a first offset of 0 leaves the
  // file binary.
  for (int directory = 0; directory < 11 && offset != 0; ++directory) {
    std::uint8_t count[2];
    if (!StreamSeek(stream, offset, SEEK_SET) || !StreamReadExact(stream, count, 2))
      return CVL_FRM_BINARY;
    CVL_TIFF_DIRECTORY d;
    std::uint32_t next = 0;
    if (cvl_ReadTiffDirectory(stream, big ? win32::GetBe16(count) : win32::GetLe16(count), big, d,
                              next) != CVL_OK)
      return CVL_FRM_BINARY;
    cvl_Trace(CVL_TRACE_DETAIL, 0, "[GetTiffType] Compression: <%ld>", long(d.compression));
    cvl_Trace(CVL_TRACE_DETAIL, 0, "[GetTiffType] DPI: <%ld>", long(d.xResolution));
    cvl_Trace(CVL_TRACE_DETAIL, 0, "[GetTiffType] SizeX: <%ld>", long(d.width));
    // The widest page allowed grows with the resolution in steps of 867: a width of 1728 passes at
    // 204 but is too wide at 100.
    const std::uint32_t allowed = d.xResolution < 300   ? (d.xResolution > 100 ? 1734 : 867)
                                  : d.xResolution < 400 ? 2601
                                                        : 3468;
    static const std::uint32_t kYRes[] = {98, 100, 196, 200, 204, 300, 391, 400, 600};
    const bool yOk = std::find(std::begin(kYRes), std::end(kYRes), d.yResolution) != std::end(kYRes);
    if (d.width > allowed || !yOk || (d.compression != 3 && d.compression != 4))
      return CVL_FRM_BINARY;
    // Among the accepted y resolutions this concerns 98 and 100: 204 by 98 passes with compression
    // 3 but not with 4.
    if (d.compression == 4 && d.yResolution <= 102 && d.xResolution > 197) {
      cvl_Trace(CVL_TRACE_WARN, 0, "TG4 invalid format -> returned CVL_FRM_BINARY");
      return CVL_FRM_BINARY;
    }
    compression = d.compression;
    offset = next;
  }
  return compression == 3 ? CVL_FRM_TG3 : compression == 4 ? CVL_FRM_TG4 : CVL_FRM_BINARY;
}

// The sample must be the start of the file behind the stream. Only the TIFF branch uses the
// stream, and it moves the position.
std::int16_t cvl_DetectFormatData(const std::uint8_t* data, std::size_t length, const char* name,
                                  CVL_STREAM& stream) {
  if (length >= 16 && std::memcmp(data, "PmfFile________\0", 16) == 0) return CVL_FRM_PMF;
  // Two letters alone could begin a text, so a byte and a 16-bit word further on must also be 0 or
  // 1. The length of 60 covers that word.
  if (length >= 60 && data[0] == 'F' && (data[1] == 'X' || data[1] == '4') && data[7] <= 1 &&
      win32::GetLe16(data + 58) <= 1)
    return data[1] == 'X' ? CVL_FRM_FG3 : CVL_FRM_FG4;
  if (length >= 4) {
    if (std::memcmp(data, "\x17\x17\x17\x17", 4) == 0) return CVL_FRM_PCM;
    if (std::memcmp(data, "\x44\x42\x4C\x3F", 4) == 0) return CVL_FRM_DBL;
    if (std::memcmp(data, "RIFF", 4) == 0 && length >= 12 && std::memcmp(data + 8, "WAVE", 4) == 0)
      return WaveFormat(data, length);
    if (std::memcmp(data, "LOGO", 4) == 0 && length >= 5 && (data[4] == 2 || data[4] == 3))
      return CVL_FRM_OLD_LOGO;
    if (std::memcmp(data, "II\x2A\x00", 4) == 0 || std::memcmp(data, "MM\x00\x2A", 4) == 0)
      return GetTiffType(data, length, stream);
    if (std::memcmp(data, "GIF8", 4) == 0) return CVL_FRM_BINARY;
    if (std::memcmp(data, "\xB1\x68\xDE\x3A", 4) == 0) return CVL_FRM_DCX;
    if (length >= 8 && std::memcmp(data, "MThd\0\0\0\x06", 8) == 0) return CVL_FRM_MIDI;
    if (std::memcmp(data, "\xD0\xCF\x11\xE0", 4) == 0 || std::memcmp(data, "%PDF", 4) == 0 ||
        std::memcmp(data, "\xDB\xA5\x2D\x00", 4) == 0)
      return CVL_FRM_BINARY;
  }
  // These are the two UTF-16 byte order marks; such text is handled as binary, since the tests
  // below work on single bytes.
  if (length >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    return CVL_FRM_BINARY;
  return TextTests(data, length, name);
}

namespace {

// Detection without the binary-extension rule.
std::int16_t DetectRaw(const char* path) {
  const std::string e = ExtensionOf(path);
  // These extensions decide without opening the file, so even a missing file gets its code.
  if (e == "aiff" || e == "aif") return CVL_FRM_AIFF;
  if (e == "au") return CVL_FRM_AU;
  if (e == "jpg" || e == "jpeg") return CVL_FRM_JPG;
  CVL_STREAM stream;
  if (StreamOpen(stream, path, CVL_MODE_READ) != CVL_OK) return CVL_FRM_UNKNOWN;
  std::uint8_t data[CVL_DETECT_SAMPLE];
  // This bypasses StreamRead, so the stream's position stays 0. That does no harm, because the
  // TIFF code first seeks to an absolute offset.
  const std::size_t n = std::fread(data, 1, sizeof data, stream.file);
  const std::int16_t code = cvl_DetectFormatData(data, n, path, stream);
  StreamClose(stream);
  return code;
}

}  // namespace

std::int16_t cvl_DetectFormat(const char* path) {
  const std::int16_t code = DetectRaw(path);
  return IsTextCode(code) && cvl_IsBinaryExtension(path) ? std::int16_t{CVL_FRM_BINARY} : code;
}

std::uint32_t cvl_GetFileFormat(const char* path) {
  return cvl_FormatCodeToMask(cvl_DetectFormat(path));
}

std::uint32_t cvl_GetFileFormatEx(const char* path, const char* name) {
  // The content comes from one path and the extension rule from another name, which suits a file
  // stored under a temporary name. DetectRaw still sees only the path, so its own extension checks
  // ignore the other name.
  const std::int16_t code = DetectRaw(path);
  return cvl_FormatCodeToMask(IsTextCode(code) && cvl_IsBinaryExtension(name) ? std::int16_t{CVL_FRM_BINARY}
                                                                               : code);
}
