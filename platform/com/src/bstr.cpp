/*
 * Allocates, replaces, measures and frees BSTRs, whose pointer addresses the text while a 4-byte
 * length in bytes sits just before it. Allocation goes through BstrAllocate; freeing and measuring
 * step back over that prefix, so they need a pointer made this way, or null.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/oleauto.h"

namespace {

constexpr std::size_t kBstrPrefix = sizeof(std::uint32_t);

// A BSTR of `bytes` bytes, zero-filled with its two terminating bytes; null when too large or
// out of memory.
BSTR BstrAllocate(std::size_t bytes) {
  if (bytes > 0x7FFFFFF0u) return nullptr;
  // The spare byte serves odd lengths: after 3 bytes of text, the aligned unit at offset 4 is
  // still a whole zero.
  auto* block = static_cast<unsigned char*>(std::calloc(1, kBstrPrefix + bytes + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  std::uint32_t len = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &len, sizeof len);
  return reinterpret_cast<BSTR>(block + kBstrPrefix);
}

std::size_t BstrUnits(const OLECHAR* psz) {
  std::size_t n = 0;
  while (psz[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  BSTR b = BstrAllocate(std::size_t(cch) * sizeof(OLECHAR));
  if (b && pch) std::memcpy(b, pch, std::size_t(cch) * sizeof(OLECHAR));
  return b;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(BstrUnits(psz)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  BSTR b = BstrAllocate(len);
  if (b && psz) std::memcpy(b, psz, len);
  return b;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (!pbstr) return FALSE;
  // The new string is made before the old is freed, so psz may point into the old one, and a
  // failure leaves it untouched.
  BSTR fresh = SysAllocStringLen(psz, cch);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  return SysReAllocStringLen(pbstr, psz, psz ? static_cast<UINT>(BstrUnits(psz)) : 0);
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(reinterpret_cast<unsigned char*>(bstr) - kBstrPrefix);
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  std::uint32_t len;
  std::memcpy(&len, reinterpret_cast<unsigned char*>(bstr) - kBstrPrefix, sizeof len);
  return len;
}

// An odd byte length rounds down: 3 bytes count as 1 unit.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
