/*
 * Works out what kind of document a path holds, and offers helpers around that answer.
 * GetDocumentType asks the format library first and then falls back on the extension and on a
 * sample of the leading bytes. A TIFF header in the sample sends the still open stream on to
 * TiffFaxType, which walks the directory chain. GetDocumentExtension turns a type code back into a
 * file extension. CopyFileToUniqueName stands apart: it copies a file under a free name and
 * reports that name in the caller's buffer.
 */
#include "uicommon/document_types.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "cheapcvl/cvl_stream.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "name_case.h"
#include "win32/byte_order.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

constexpr std::size_t kDocSample = 4096;
constexpr int kDocTiffDirectories = 11;
constexpr int kDocNumberedNames = 199;
constexpr int kDocRandomNames = 100;

std::uint16_t DocU16(const std::uint8_t* p, bool big) { return big ? win32::GetBe16(p) : win32::GetLe16(p); }

std::uint32_t DocU32(const std::uint8_t* p, bool big) { return big ? win32::GetBe32(p) : win32::GetLe32(p); }

}  // namespace

// One control character other than 9, 10, 12, 13, 18 or 26 makes the buffer binary. Bytes from 128
// up pass as text, and so does an empty buffer.
BOOL IsBinaryBuffer(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = p[i];
    if (c < 32 && c != 9 && c != 10 && c != 12 && c != 13 && c != 18 && c != 26) return TRUE;
  }
  return FALSE;
}

// Every directory visited must use compression 3 or 4, and the last one visited decides between
// the two results. At most 11 directories are visited, so a longer chain is judged by its first
// 11.
int TiffFaxType(const std::uint8_t* head, std::size_t length, CVL_STREAM& stream) {
  if (!head || length <= 8) return kDocUnknown;
  const bool big = head[0] == 'M';
  if (DocU16(head + 2, big) != 42) return kDocUnknown;
  std::uint32_t offset = DocU32(head + 4, big);
  std::uint32_t compression = 0;
  std::uint32_t seen[kDocTiffDirectories] = {};
  // An offset of 0 ends the chain. If the header itself gives 0, compression stays 0 and the
  // result is unknown.
  for (int directory = 0; directory < kDocTiffDirectories && offset != 0; ++directory) {
    // A directory chain that comes back to itself is malformed.
    for (int i = 0; i < directory; ++i)
      if (seen[i] == offset) return kDocUnknown;
    seen[directory] = offset;
    std::uint8_t count[2];
    if (!StreamSeek(stream, offset, SEEK_SET) || !StreamReadExact(stream, count, 2)) return kDocUnknown;
    CVL_TIFF_DIRECTORY d;
    std::uint32_t next = 0;
    if (cvl_ReadTiffDirectory(stream, DocU16(count, big), big, d, next) != 0 || d.zeroDenominator)
      return kDocUnknown;
    if (d.compression == 4) {
      // With compression 4, a page of 204 by 98 is refused, while one of 204 by 196 goes on.
      if (d.yResolution <= 102 && d.xResolution > 197) return kDocUnknown;
    } else if (d.compression != 3) {
      return kDocUnknown;
    }
    compression = d.compression;
    offset = next;
  }
  return compression == 3 ? kDocTiffFaxG3 : compression == 4 ? kDocTiffFaxG4 : kDocUnknown;
}

int GetDocumentType(LPCTSTR path) {
  const std::u16string windowsPath = path ? std::u16string(path) : std::u16string();
  std::string native;
  if (windowsPath.empty() || !win32::MapPath(windowsPath, native)) return kDocCannotOpen;
  const std::u16string ext = uicommon_detail::LowerExtension(windowsPath);
  const bool html = ext == u"htm" || ext == u"html";
  const int code = static_cast<int>(cvl_GetFileFormat(native.c_str()));
  // An htm or html extension overrides codes 4 and 512. Other recognised codes stand, whatever the
  // extension says.
  if (code == 4 || code == 512) return html ? kDocHtml : code;
  if (code != kDocUnknown) return code;
  // The extension settles this before any byte is looked at here, so binary content under a txt
  // name still counts as text.
  if (ext == u"txt") return kDocText;

  CVL_STREAM stream;
  if (StreamOpen(stream, native.c_str(), CVL_MODE_READ) != 0) return kDocCannotOpen;
  std::uint8_t sample[kDocSample];
  const std::size_t got = StreamRead(stream, sample, kDocSample);
  if (got >= 4) {
    // Both signatures contain a zero byte, so they are compared by length and not as C strings.
    if (!std::memcmp(sample, "II*\0", 4) || !std::memcmp(sample, "MM\0*", 4)) return TiffFaxType(sample, got, stream);
    if (!std::memcmp(sample, "DBL?", 4)) return kDocDbl;
    if (!std::memcmp(sample, "LOGO", 4)) return kDocLogo;
    if (!std::memcmp(sample, "LXAF", 4)) return kDocLogoLxaf;
  }
  if (ext == u"lgo") return kDocLogoLxaf;
  if (html) return kDocHtml;
  return IsBinaryBuffer(sample, got) ? kDocUnknown : kDocText;
}

CString GetDocumentExtension(int code) {
  if (code == kDocHtml) return CString(u"htm");
  if (code == 0x40000000) return CString(u"rtf");
  const char* ext = cvl_FormatExtension(static_cast<std::uint32_t>(code));
  if (!ext || !*ext) return CString(u"unk");
  return CString(win32::Utf8ToUtf16(ext));
}

// On entry target holds the wanted name, on success it holds the name used, and on failure it is
// unchanged. targetSize counts characters, including the terminator.
BOOL CopyFileToUniqueName(LPCTSTR source, LPTSTR target, std::size_t targetSize) {
  if (!source || !target || targetSize == 0) return FALSE;
  const std::u16string wanted(target);
  auto tryName = [&](const std::u16string& name) -> int {  // 1 copied, 0 taken, -1 failed
    // A name that does not fit the buffer counts as taken, so target is never overrun.
    if (name.size() + 1 > targetSize) return 0;
    // TRUE makes the copy fail when the name exists, so checking and creating are one step and no
    // existing file is overwritten.
    if (CopyFileW(source, name.c_str(), TRUE)) {
      std::char_traits<char16_t>::copy(target, name.c_str(), name.size() + 1);
      return 1;
    }
    return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ? 0 : -1;
  };
  if (int r = tryName(wanted); r != 0) return r > 0;
  const auto slash = wanted.find_last_of(u"\\/");
  auto dot = wanted.rfind(u'.');
  // A dot before the last separator belongs to a directory: a.b\c becomes a.b\c(1), not a(1).b\c.
  if (dot != std::u16string::npos && slash != std::u16string::npos && dot < slash) dot = std::u16string::npos;
  const std::u16string stem = wanted.substr(0, dot);
  const std::u16string tail = dot == std::u16string::npos ? std::u16string() : wanted.substr(dot);
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 1; attempt <= kDocNumberedNames + kDocRandomNames; ++attempt) {
    // Attempts 1 to 199 use their own number. The last 100 draw from 200 to 100199, so they cannot
    // repeat a numbered one.
    const unsigned n = attempt <= kDocNumberedNames ? static_cast<unsigned>(attempt) : 200 + random() % 100000;
    const std::string digits = std::to_string(n);
    const int r = tryName(stem + u"(" + std::u16string(digits.begin(), digits.end()) + u")" + tail);
    if (r != 0) return r > 0;
  }
  return FALSE;
}
