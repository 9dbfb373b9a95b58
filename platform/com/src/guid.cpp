/*
 * Converts GUIDs to and from their 38-character text form with braces, and creates random ones.
 * GuidToString and GuidFromString do the conversion, and the global functions add COM's rules for
 * buffers, allocation and error codes. CLSIDFromString also accepts a ProgID.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "com/objbase.h"

namespace {

int GuidHexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false when one is not a hex digit.
bool GuidReadHex(std::u16string_view text, std::size_t pos, int digits, std::uint32_t* out) {
  std::uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = GuidHexValue(text[pos + i]);
    if (d < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1A" gives 1, then 16 + 10 = 26. Eight
    // digits just fill the 32 bits.
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

namespace com {

std::u16string GuidToString(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // The text is plain ASCII, so widening each char gives valid UTF-16. The 38 characters and the
  // terminator fit in buf.
  return std::u16string(buf, buf + 38);
}

bool GuidFromString(std::u16string_view t, GUID* guid) {
  // The length is tested first, which makes the fixed positions here and in the GuidReadHex calls
  // valid.
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' ||
      t[19] != u'-' || t[24] != u'-')
    return false;
  // Parsed into a local, so the caller's GUID stays untouched when a later digit is bad.
  GUID g{};
  std::uint32_t v;
  if (!GuidReadHex(t, 1, 8, &v)) return false;
  g.Data1 = v;
  if (!GuidReadHex(t, 10, 4, &v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!GuidReadHex(t, 15, 4, &v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  // Start of each byte's two digits; the step from 22 to 25 jumps over the dash at 24.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!GuidReadHex(t, kBytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  *guid = g;
  return true;
}

}  // namespace com

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // 39 is the 38 characters plus the terminator, and the returned count includes it too.
  if (!lpsz || cchMax < 39) return 0;
  std::u16string s = com::GuidToString(rguid);
  std::memcpy(lpsz, s.c_str(), 39 * sizeof(OLECHAR));
  return 39;
}

// The caller frees the string with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, 39);
  return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromCLSID(riid, lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = GUID_NULL;
    return S_OK;
  }
  std::u16string_view text(lpsz);
  if (com::GuidFromString(text, pclsid)) return S_OK;
  // Text that opens with a brace can only be a malformed GUID, so it is not looked up as a ProgID.
  if (!text.empty() && text[0] != u'{' && SUCCEEDED(CLSIDFromProgID(lpsz, pclsid))) return S_OK;
  *pclsid = GUID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  if (!lpsz) {
    *lpiid = GUID_NULL;
    return S_OK;
  }
  // No ProgID lookup here, since those name classes and not interfaces.
  if (com::GuidFromString(lpsz, lpiid)) return S_OK;
  return E_INVALIDARG;
}

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  std::uint8_t b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there.
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
    got += static_cast<std::size_t>(n);
  }
  pguid->Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  pguid->Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  // The top four bits are replaced: 0xABCD becomes 0x0BCD, then 0x4BCD.
  pguid->Data3 = static_cast<std::uint16_t>((((b[6] << 8) | b[7]) & 0x0FFF) | 0x4000);  // version 4
  std::memcpy(pguid->Data4, b + 8, 8);
  // The top two bits become binary 10, so 0xFF turns into 0xBF and the first digit of this byte is
  // 8, 9, A or B.
  pguid->Data4[0] = static_cast<std::uint8_t>((pguid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}

// A null pointer is rejected by CoCreateGuid and so also ends in ERROR_GEN_FAILURE.
RPC_STATUS UuidCreate(UUID* uuid) { return SUCCEEDED(CoCreateGuid(uuid)) ? RPC_S_OK : ERROR_GEN_FAILURE; }
