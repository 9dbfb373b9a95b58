/*
 * Checks that a buffer is a RIFF file of form "AVI ", then walks its chunks down to the "avih"
 * record and copies five numbers out. The walk runs over the top level and calls itself once for
 * the first "hdrl" list, whose outcome is final.
 */
#include "avi_header.h"

#include <cstring>

#include "win32/byte_order.h"

namespace win32::comctl {

namespace {

bool AviTag(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

constexpr std::size_t kAviMainHeaderSize = 56;

// Looks through the chunks in [begin, end) for the "hdrl" list and in it for "avih".
bool AviFindHeader(const unsigned char* p, std::size_t begin, std::size_t end, bool inHdrl, AviHeader* out) {
  std::size_t at = begin;
  while (end - at >= 8) {
    const std::uint32_t size = win32::GetLe32(p + at + 4);
    const std::size_t body = at + 8;
    // The loop leaves body at or below end, so this subtraction cannot wrap.
    if (size > end - body) return false;  // a chunk running past its container
    if (inHdrl && AviTag(p + at, "avih")) {
      if (size < kAviMainHeaderSize) return false;
      const unsigned char* h = p + body;
      out->microSecPerFrame = win32::GetLe32(h);
      out->totalFrames = win32::GetLe32(h + 16);
      out->streams = win32::GetLe32(h + 24);
      out->width = win32::GetLe32(h + 32);
      out->height = win32::GetLe32(h + 36);
      return true;
    }
    if (!inHdrl && AviTag(p + at, "LIST") && size >= 4 && AviTag(p + body, "hdrl"))
      return AviFindHeader(p, body + 4, body + size, true, out);
    const std::size_t next = body + size + (size & 1);
    // An odd-sized chunk needs its pad byte, so size 5 advances 6; at beyond end would make end -
    // at wrap.
    if (next > end) return false;
    at = next;
  }
  return false;
}

}  // namespace

bool ReadAviHeader(const unsigned char* data, std::size_t size, AviHeader* out) {
  if (!data || !out || size < 12 || !AviTag(data, "RIFF") || !AviTag(data + 8, "AVI ")) return false;
  const std::uint32_t riff = win32::GetLe32(data + 4);
  // The RIFF size counts the four form bytes, and bytes after it are ignored.
  if (riff < 4 || riff > size - 8) return false;
  AviHeader h;
  if (!AviFindHeader(data, 12, 8 + static_cast<std::size_t>(riff), false, &h)) return false;
  *out = h;
  return true;
}

}  // namespace win32::comctl
