/*
 * Chooses, creates and edits file names, and also holds small helpers for format lists, mail
 * header words and bit order. CVL_GetBestFilename tries a cleaned original name first and
 * otherwise falls back to numbered names, as CVL_GetFilename does, through FirstFree. Those
 * functions only look for a free name and leave creating the file to the caller, whereas the
 * temporary-name functions create an empty file that the caller must remove. Their directory and
 * prefix are shared settings, copied under a lock for each call.
 */
#include "cheapcvl/file_names.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/mail_text.h"
#include "cheapcvl/safe_names.h"

namespace {

constexpr int kLastNumber = 9999;

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as taken.
  return ::lstat(path.c_str(), &st) == 0;
}

std::size_t FilePartStart(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? 0 : sep + 1;
}

// The first free prefix + n + suffix for n from first to 9999 (n given in `used`); both parts
// are literal text.
bool FirstFree(const std::string& prefix, const std::string& suffix, int first, std::string& out,
               int* used = nullptr) {
  if (first < 0) first = 0;
  // A start above 9999 fails at once, and a negative one has become 0. The warning inside comes
  // once, at the 52nd try.
  for (int n = first; n <= kLastNumber; ++n) {
    if (n == first + 51)
      cvl_Trace(CVL_TRACE_WARN, 0, "Inefficient algorithm in CVL_GetFilename() active (%s).",
                (prefix + "%d" + suffix).c_str());
    std::string name = prefix + std::to_string(n) + suffix;
    if (!Exists(name)) {
      out = std::move(name);
      if (used) *used = n;
      return true;
    }
  }
  cvl_Trace(CVL_TRACE_ERROR, 0, "No filename could be created with template %s",
            (prefix + "%d" + suffix).c_str());
  return false;
}

struct TempSettings {
  std::mutex mutex;
  // Empty means the system's temporary directory.
  std::string dir;
  std::string prefix = "tpx";
};

TempSettings& TempGlobals() {
  static TempSettings settings;
  return settings;
}

// Creates a unique empty file: the stored (or the system's) temporary directory, the prefix, six
// characters that mkstemp chooses and the suffix. False when the name would be too long.
bool MakeTempFile(const char* prefix, const std::string& suffix, std::string& out) {
  out.clear();
  std::string dir, ownPrefix;
  {
    TempSettings& s = TempGlobals();
    // Held only while the settings are copied, so the file system calls below do not block other
    // threads.
    std::lock_guard lock(s.mutex);
    dir = s.dir;
    ownPrefix = s.prefix;
  }
  if (dir.empty()) {
    std::error_code ec;
    const auto p = std::filesystem::temp_directory_path(ec);
    dir = ec ? std::string("/tmp") : p.string();
  }
  if (dir.back() != '/') dir += '/';
  std::string name = dir + (prefix ? prefix : ownPrefix) + "XXXXXX" + suffix;
  // With its final zero the name then fits 260 bytes, which cvl_GetTempFileName relies on.
  if (name.size() >= 260) return false;
  // mkstemps replaces the six X characters in place and needs the suffix length to find them. The
  // descriptor is closed again, but the empty file stays and reserves the name.
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return false;
  ::close(fd);
  out = std::move(name);
  return true;
}

}  // namespace

void CVL_SetTempPath(const char* directory, const char* prefix) {
  TempSettings& s = TempGlobals();
  std::lock_guard lock(s.mutex);
  s.dir = directory ? std::string(directory).substr(0, 259) : std::string();
  // A null or empty prefix keeps the old one, unlike a null directory, which resets that setting.
  // A longer prefix is cut, so "scan" becomes "sca".
  if (prefix && *prefix) s.prefix = std::string(prefix).substr(0, 3);
}

bool cvl_GetTempFileName(char* buffer) {
  if (!buffer) return false;
  std::string name;
  if (!MakeTempFile(nullptr, "", name)) {
    buffer[0] = 0;
    return false;
  }
  // No size is passed in, so the caller's buffer must hold at least 260 bytes.
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

bool cvl_MakeTempFilename(std::string& out, const char* extension) {
  const std::string ext = extension && *extension ? extension : "tmp";
  // A separator in the extension would move the file into another folder.
  if (ext.find_first_of("/\\") != std::string::npos || ext.size() > 16) {
    out.clear();
    return false;
  }
  return MakeTempFile("cvl", "." + ext, out);
}

bool CVL_GetFilename(std::string& out, const char* tmpl, const char* extension, int first,
                     int* used) {
  out.clear();
  if (!tmpl) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "Can't CVL_GetFilename, lpTemplate is 0");
    return false;
  }
  std::string t = tmpl;
  const std::size_t pct = t.find("%d");
  if (pct == std::string::npos) {
    cvl_Trace(CVL_TRACE_ERROR, 0, "Can't CVL_GetFilename, invalid lpTemplate without '%%d'");
    return false;
  }
  if (!extension || !*extension) extension = "bin";
  // Only the first "%d" becomes the number; a later one stays as literal text.
  std::string prefix = t.substr(0, pct), suffix = t.substr(pct + 2);
  const std::size_t filePart = FilePartStart(t);
  const std::size_t dot = t.rfind('.');
  if (dot != std::string::npos && dot >= filePart) {
    if (dot > pct) {
      // An extension of up to 7 characters is replaced: "fax%d.tif" with "bin" gives "fax0.bin". A
      // longer one is kept and nothing is added, and the same goes for a name without a dot.
      if (t.size() - dot <= 8) suffix = t.substr(pct + 2, dot + 1 - (pct + 2)) + extension;
    } else {
      // The number lies in the extension ("name.%d"): keep it and add the extension after it.
      suffix += std::string(".") + extension;
    }
  }
  return FirstFree(prefix, suffix, first, out, used);
}

bool CVL_GetBestFilename(const char* originalName, std::uint32_t formatMask, std::string& out,
                         const char* tmpl, int first) {
  out.clear();
  std::string name;
  const bool haveName = originalName && cvl_SafeFileName(originalName, name);
  std::string extension;
  if (haveName) {
    const std::size_t dot = name.rfind('.');
    // The original name's extension wins over the one for the format, which serves only when the
    // name has no dot.
    extension = dot != std::string::npos ? name.substr(dot + 1) : cvl_FormatExtension(formatMask);
    if (extension.empty()) extension = "BIN";
  } else if (formatMask != 0 && !(formatMask & CVL_MSK_BIN)) {
    extension = cvl_FormatExtension(formatMask);
  }
  if (extension.empty()) extension = "BIN";
  // CVL_GetFilename logs the null template and returns false.
  if (!tmpl) return CVL_GetFilename(out, tmpl, extension.c_str(), first);

  const std::string t = tmpl;
  const std::size_t filePart = FilePartStart(t);
  // The original name is used only if the template names a folder; otherwise the numbered template
  // applies, with the extension found above.
  if (haveName && filePart > 0) {
    const std::string folder = t.substr(0, filePart);
    std::string direct = folder + name;
    if (!Exists(direct)) {
      out = std::move(direct);
      return true;
    }
    // The stem ends at the first dot but the extension starts at the last, so if "report.v2.pdf"
    // is taken, the search goes on with "report0.pdf" when first is 0.
    std::string stem = name.substr(0, name.find('.'));
    if (stem.size() > 30) stem.resize(30);
    return FirstFree(folder + stem, "." + extension, first, out);
  }
  return CVL_GetFilename(out, tmpl, extension.c_str(), first);
}

const char* cvl_FileNamePart(const char* path) {
  if (!path) return path;
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  const char* last = slash > back ? slash : back;
  if (last) return last + 1;
  // A colon matters only without any slash, so "C:fax.tif" gives "fax.tif". The result points into
  // the caller's string.
  if (const char* colon = std::strchr(path, ':')) return colon + 1;
  return path;
}

void cvl_SetExtensionForFormat(std::string& name, std::uint32_t formatMask) {
  const std::size_t filePart = FilePartStart(name);
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot >= filePart;
  std::string extension;
  if (formatMask == CVL_MSK_ASC || formatMask == CVL_MSK_TXT || formatMask == CVL_MSK_AS7) {
    // Text files keep a real extension, but one starting with a digit is taken for a number:
    // "letter.doc" stays, while "fax.001" becomes "fax.txt".
    const bool keep = hasExtension && dot + 1 < name.size() &&
                      !(name[dot + 1] >= '0' && name[dot + 1] <= '9');
    extension = keep ? name.substr(dot + 1) : "txt";
  } else {
    extension = cvl_FormatExtension(formatMask);
  }
  for (char& c : name)
    if (c == '<' || c == '>') c = '_';
  if (hasExtension)
    name.resize(dot + 1);
  else
    name += '.';
  name += extension;
}

bool cvl_ReplaceText(char* text, const char* pattern, const char* replacement, std::size_t size) {
  if (!text || !pattern || !*pattern || !replacement) return false;
  char* at = std::strstr(text, pattern);
  if (!at) return false;
  const std::size_t textLen = std::strlen(text), patLen = std::strlen(pattern),
                    repLen = std::strlen(replacement);
  const std::size_t newLen = textLen - patLen + repLen;
  // A size of 0 turns the check off, and the caller must then provide the room. Replacing "." by
  // "--" in "a.b" needs 5 bytes with the final zero.
  if (size != 0 && newLen + 1 > size) return false;
  // The tail moves first, with its final zero, because a longer replacement would overwrite it.
  // The ranges can overlap, hence memmove.
  std::memmove(at + repLen, at + patLen, textLen - (at - text) - patLen + 1);
  std::memcpy(at, replacement, repLen);
  return true;
}

std::uint32_t cvl_ParseFormatList(const char* text) {
  if (!text || !*text) return 0;
  const std::string s(text, strnlen(text, 255));
  // This mask has every bit set except 17 and 18.
  if (s == "*") return 0xFFF9FFFFu;
  if (strncmp(s.c_str(), "TRAN", 4) == 0) return 0xFFFFFFFFu;
  std::uint32_t mask = 0;
  std::size_t i = 0;
  bool any = false;
  while (i < s.size()) {
    const std::size_t end = s.find_first_of(",; ", i);
    const std::string name = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!name.empty()) {
      const std::uint32_t m = cvl_FormatMaskByName(name.c_str());
      // One unknown name voids the whole list, while empty items between separators are skipped.
      if (m == 0) return 0;
      mask |= m;
      any = true;
    }
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return any ? mask : 0;
}

namespace {

bool IsSpecial(unsigned char c) { return c < 32 || c >= 127; }

bool IsReserved(unsigned char c) {
  // strchr would find the terminating zero of the list, so zero is ruled out first.
  return c != 0 && std::strchr("=?,;.:_()[]{}<>'\"", c) != nullptr;
}

char* CopyWithoutControls(const char* text, char* out, std::size_t size) {
  std::size_t n = 0;
  for (const char* p = text; *p && n + 1 < size; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Dropping carriage returns and line feeds keeps a copied header value on one line.
    if (c >= 32 && c != 127) out[n++] = *p;
  }
  out[n] = '\0';
  return out + n;
}

constexpr char kQPrefix[] = "=?ISO-8859-1?Q?";
constexpr char kBPrefix[] = "=?ISO-8859-1?B?";
constexpr std::size_t kPrefixLen = sizeof kQPrefix - 1;  // 15
// Ends one encoded word and starts a continuation line; the tab is what marks the next line as
// part of the same header.
constexpr char kFold[] = "?=\r\n\t";

}  // namespace

// Returns a pointer to the final zero, so a caller can append there. A null text gives an empty
// string. Text that does not fit is cut between encoded characters or words, never inside one.
char* cvl_EncodeHeaderWord(const char* text, char* out, std::size_t size, unsigned flags) {
  if (!out || size == 0) return out;
  out[0] = '\0';
  if (!text) return out;
  const std::size_t length = std::strlen(text);
  std::size_t quoted = 0;
  bool special = false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsSpecial(c)) special = true;
    quoted += (IsSpecial(c) || IsReserved(c)) ? 3 : 1;
  }
  // Text that is already encoded, or has nothing but printable ASCII, is copied without encoding
  // it again.
  if (strncasecmp(text, "=?ISO-", 6) == 0 || strncasecmp(text, "=?KOI8-", 7) == 0 || !special)
    return CopyWithoutControls(text, out, size);

  std::string word;
  // Takes base64 only where it is shorter. Nine characters with three umlauts need 15 in Q form
  // against 12, so B is used; with one umlaut it is 11 against 12, so Q is used.
  if (4 * length / 3 < quoted) {
    // B words of at most 42 bytes each, as many as the room allows.
    std::size_t i = 0;
    while (i < length) {
      const std::size_t fold = i ? std::strlen(kFold) : 0;
      const std::size_t room = size - 1 - word.size();
      const std::size_t fixed = fold + kPrefixLen + 2;
      if (room <= fixed + 4) break;
      // Four output characters carry three bytes, so 10 free characters allow 6 bytes. The cap of
      // 42 gives 56 characters, or 73 with prefix and end, within the 75 that mail standards allow
      // for an encoded word.
      std::size_t piece = std::min<std::size_t>({42, length - i, (room - fixed) / 4 * 3});
      if (piece == 0) break;
      std::string b64;
      cvl_Base64Encode(text + i, piece, b64, false);
      if (i) word += "\r\n\t";
      word += kBPrefix;
      word += b64;
      word += "?=";
      i += piece;
    }
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    const bool foldLines = (flags & CVL_HEADER_FOLD) != 0;
    const std::size_t limit = size - 1;
    word = kQPrefix;
    std::size_t line = kPrefixLen;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      std::string piece;
      if (c == ' ') {
        // The underscore stands for a space in Q form, which is why a real underscore is among the
        // reserved characters and is written as =5F.
        piece = "_";
      } else if (IsSpecial(c) || IsReserved(c)) {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      } else {
        piece = std::string(1, static_cast<char>(c));
      }
      if (foldLines && line + piece.size() >= 72) {
        if (word.size() + std::strlen(kFold) + kPrefixLen + piece.size() + 2 > limit) break;
        word += kFold;
        word += kQPrefix;
        // The extra 1 is the tab in front of the new word.
        line = kPrefixLen + 1;
      }
      // Two characters stay reserved for the closing "?=", so a shortened word is still complete.
      if (word.size() + piece.size() + 2 > limit) break;
      word += piece;
      line += piece.size();
    }
    word += "?=";
  }
  // Reached when the buffer cannot hold even the prefix and the end mark, 17 characters plus the
  // final zero; the result is then empty.
  if (word.size() >= size) word.clear();
  std::memcpy(out, word.data(), word.size());
  out[word.size()] = '\0';
  return out + word.size();
}

namespace {

constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (1u << bit)) r |= 0x80u >> bit;
    t[b] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

}  // namespace

std::uint8_t cvl_ReverseBits(std::uint8_t byte) { return kReversed[byte]; }

void cvl_ReverseBitsInPlace(std::uint8_t* buffer, std::size_t length) {
  // Lengths above 20000000 leave the buffer unchanged, and the caller is not told.
  if (!buffer || length == 0 || length > 20000000) return;
  for (std::size_t i = 0; i < length; ++i) buffer[i] = kReversed[buffer[i]];
}
