/*
 * Converts VARIANTs, strings and EXCEPINFOs to little-endian bytes and back, and carries the bytes
 * over a stream socket as length-prefixed frames. RotWriter appends to one growing buffer, while
 * RotReader moves a cursor over memory it does not own, so that memory must outlive it. In both
 * classes Variant handles the type word and by-reference forms, then hands the body to Value. The
 * two sides mirror each other field by field, so a change to one needs the same change in the
 * other.
 */
#include "rot_wire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "com/objbase.h"
#include "win32/root.h"
#include "win32/run_folders.h"
#include "win32/utf.h"

namespace com::rot {

namespace {

// Keeps a null BSTR distinct from an empty one, which is written as count 0.
constexpr std::uint32_t kRotNullString = 0xFFFFFFFFu;

// The smallest encoded size of one array element of that type (bounds the element count).
std::size_t RotMinElementSize(VARTYPE elem) {
  switch (elem) {
    case VT_I2:
    case VT_BOOL:
    // A VT_EMPTY or VT_NULL element is its type word alone, hence 2 bytes.
    case VT_VARIANT:
      return 2;
    case VT_I4:
    case VT_ERROR:
    // A null or empty string still costs its 32-bit count.
    case VT_BSTR:
      return 4;
    case VT_R8:
    case VT_DATE:
      return 8;
    default:
      return 0;  // does not travel in arrays
  }
}

// Gives the types that may travel by reference. Arrays are not among them, so VT_BYREF | VT_ARRAY
// | VT_I2 is refused by both Variant methods.
bool RotScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_BOOL:
    case VT_BSTR:
    case VT_R8:
    case VT_DATE:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

void RotWriter::U16(std::uint16_t v) {
  U8(static_cast<std::uint8_t>(v));
  U8(static_cast<std::uint8_t>(v >> 8));
}

void RotWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void RotWriter::F64(double v) {
  std::uint64_t bits;
  // Takes the bit pattern without aliasing trouble; the shifts below then fix the byte order
  // whatever the host uses.
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void RotWriter::Str(const OLECHAR* s, std::size_t n) {
  U32(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) U16(s[i]);
}

void RotWriter::Bstr(BSTR s) {
  if (!s)
    U32(kRotNullString);
  else
    Str(s, SysStringLen(s));
}

HRESULT RotWriter::Variant(const VARIANT& v) {
  // Remembers where this value starts, so a failure halfway through an array can be cut off again.
  const std::size_t mark = buf_.size();
  HRESULT hr = DISP_E_BADVARTYPE;
  if (v.vt & VT_BYREF) {
    const VARTYPE base = v.vt & ~VT_BYREF;
    if (!v.byref || (base != VT_VARIANT && !RotScalarType(base))) {
      hr = DISP_E_BADVARTYPE;
    } else if (base == VT_VARIANT) {
      // Two type words go out here: the outer one, then that of the VARIANT pointed at. A
      // reference to a VT_I4 of 7 becomes 0C 40, 03 00, 07 00 00 00.
      const VARIANT* inner = v.pvarVal;
      if (!(inner->vt & VT_BYREF)) {
        U16(v.vt);
        U16(inner->vt);
        // The union members share one address, so this points at the value whatever its type.
        hr = Value(inner->vt, &inner->llVal, false);
      }
    } else {
      U16(v.vt);
      hr = Value(base, v.byref, false);
    }
  } else {
    U16(v.vt);
    hr = Value(v.vt, &v.llVal, false);
  }
  if (FAILED(hr)) buf_.resize(mark);
  return hr;
}

// Writes the body that follows a type word; p points at the value's storage, in a VARIANT, an
// array slot or a by-reference target. With nested set, arrays are refused, which limits the
// recursion to one level.
HRESULT RotWriter::Value(VARTYPE vt, const void* p, bool nested) {
  if (vt & VT_ARRAY) {
    const VARTYPE elem = vt & ~VT_ARRAY;
    if (nested || RotMinElementSize(elem) == 0) return DISP_E_BADVARTYPE;
    SAFEARRAY* sa = *static_cast<SAFEARRAY* const*>(p);
    if (!sa) {
      // A presence byte of 0 stands for a null array and no bounds follow.
      U8(0);
      return S_OK;
    }
    VARTYPE have = VT_EMPTY;
    LONG lb = 0, ub = -1;
    if (SafeArrayGetDim(sa) != 1 || FAILED(SafeArrayGetVartype(sa, &have)) || have != elem ||
        FAILED(SafeArrayGetLBound(sa, 1, &lb)) || FAILED(SafeArrayGetUBound(sa, 1, &ub)))
      return DISP_E_BADVARTYPE;
    const std::size_t size = SafeArrayGetElemsize(sa);
    // Widened to 64 bits because ub - lb can exceed a LONG. An empty array with lb 0 has ub -1,
    // giving count 0.
    const std::uint32_t count = static_cast<std::uint32_t>(static_cast<std::int64_t>(ub) - lb + 1);
    void* data = nullptr;
    // This locks the array, so the loop below ends through hr instead of returning early;
    // otherwise the unlock would be skipped.
    if (FAILED(SafeArrayAccessData(sa, &data))) return DISP_E_ARRAYISLOCKED;
    U8(1);
    I32(lb);
    U32(count);
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) {
      const char* at = static_cast<const char*>(data) + std::size_t{i} * size;
      if (elem == VT_VARIANT) {
        const VARIANT* e = reinterpret_cast<const VARIANT*>(at);
        // Elements of a VARIANT array may differ in type, so each carries its own type word.
        U16(e->vt);
        hr = Value(e->vt, &e->llVal, true);
      } else {
        hr = Value(elem, at, true);
      }
    }
    SafeArrayUnaccessData(sa);
    return hr;
  }
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return S_OK;
    case VT_I2:
    case VT_BOOL: {
      SHORT s;
      std::memcpy(&s, p, sizeof s);
      U16(static_cast<std::uint16_t>(s));
      return S_OK;
    }
    case VT_I4:
    case VT_ERROR: {
      LONG l;
      std::memcpy(&l, p, sizeof l);
      I32(l);
      return S_OK;
    }
    case VT_R8:
    case VT_DATE: {
      double d;
      std::memcpy(&d, p, sizeof d);
      F64(d);
      return S_OK;
    }
    case VT_BSTR:
      Bstr(*static_cast<const BSTR*>(p));
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

bool RotReader::U8(std::uint8_t& v) {
  if (left() < 1) return false;
  v = p_[pos_++];
  return true;
}

bool RotReader::U16(std::uint16_t& v) {
  if (left() < 2) return false;
  v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
  pos_ += 2;
  return true;
}

bool RotReader::U32(std::uint32_t& v) {
  if (left() < 4) return false;
  v = 0;
  // Starts at the highest byte: 01 02 00 00 gives 0x0201, which is 513.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p_[pos_ + static_cast<std::size_t>(i)];
  pos_ += 4;
  return true;
}

bool RotReader::I32(std::int32_t& v) {
  std::uint32_t u;
  if (!U32(u)) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

bool RotReader::F64(double& v) {
  if (left() < 8) return false;
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p_[pos_ + static_cast<std::size_t>(i)];
  pos_ += 8;
  std::memcpy(&v, &bits, 8);
  return true;
}

bool RotReader::Bstr(BSTR& s) {
  s = nullptr;
  std::uint32_t n;
  if (!U32(n)) return false;
  if (n == kRotNullString) return true;
  // Checked before allocating, so a large count in a short frame costs no memory. With 10 bytes
  // left, at most 5 units are accepted.
  if (n > left() / 2) return false;
  s = SysAllocStringLen(nullptr, n);
  if (!s) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t c;
    // Cannot fail, since the check above already covered all n units.
    U16(c);
    s[i] = c;
  }
  return true;
}

HRESULT RotReader::Variant(VARIANT* out, VARTYPE* refType) {
  // Overwrites out without clearing it, so it must not own anything on entry. Value sets vt only
  // on success, so a failed read leaves VT_EMPTY.
  VariantInit(out);
  if (refType) *refType = VT_EMPTY;
  std::uint16_t vt;
  if (!U16(vt)) return RPC_E_INVALID_DATA;
  if (!(vt & VT_BYREF)) return Value(vt, out, false);
  const VARTYPE base = vt & ~VT_BYREF;
  if (!refType || (base != VT_VARIANT && !RotScalarType(base))) return DISP_E_BADVARTYPE;
  *refType = base;
  if (base != VT_VARIANT) return Value(base, out, false);
  std::uint16_t inner;
  if (!U16(inner)) return RPC_E_INVALID_DATA;
  if (inner & VT_BYREF) return DISP_E_BADVARTYPE;
  return Value(inner, out, false);
}

HRESULT RotReader::Value(VARTYPE vt, VARIANT* out, bool nested) {
  if (vt & VT_ARRAY) {
    const VARTYPE elem = vt & ~VT_ARRAY;
    const std::size_t min = RotMinElementSize(elem);
    if (nested || min == 0) return DISP_E_BADVARTYPE;
    std::uint8_t present;
    if (!U8(present) || present > 1) return RPC_E_INVALID_DATA;
    if (!present) {
      out->vt = vt;
      out->parray = nullptr;
      return S_OK;
    }
    std::int32_t lb;
    std::uint32_t count;
    if (!I32(lb) || !U32(count)) return RPC_E_INVALID_DATA;
    // Bounds the allocation by the bytes really present: 100 bytes left allow at most 25 VT_I4
    // elements. The second test keeps the last index within 32 bits, so lb 2147483647 is accepted
    // with one element but not with two.
    if (count > left() / min ||
        static_cast<std::int64_t>(lb) + count - 1 > std::numeric_limits<std::int32_t>::max())
      return RPC_E_INVALID_DATA;
    SAFEARRAY* sa = SafeArrayCreateVector(elem, lb, count);
    if (!sa) return E_OUTOFMEMORY;
    const std::size_t size = SafeArrayGetElemsize(sa);
    void* data = nullptr;
    SafeArrayAccessData(sa, &data);
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count && SUCCEEDED(hr); ++i) {
      char* at = static_cast<char*>(data) + std::size_t{i} * size;
      VARIANT e;
      VariantInit(&e);
      if (elem == VT_VARIANT) {
        std::uint16_t evt;
        hr = U16(evt) ? Value(evt, &e, true) : RPC_E_INVALID_DATA;
        if (SUCCEEDED(hr)) std::memcpy(at, &e, sizeof e);  // the array owns it now
      } else {
        hr = Value(elem, &e, true);
        // Copies just the element's width from the start of the union, for example 2 bytes for
        // VT_I2 or the pointer for VT_BSTR. Ownership moves with the bytes, so e must not be
        // cleared.
        if (SUCCEEDED(hr)) std::memcpy(at, &e.llVal, size);
      }
    }
    // Must come before the destroy below, which refuses a locked array. Slots not yet filled are
    // still zero and free harmlessly.
    SafeArrayUnaccessData(sa);
    if (FAILED(hr)) {
      SafeArrayDestroy(sa);
      return hr;
    }
    out->vt = vt;
    out->parray = sa;
    return S_OK;
  }
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I2:
    case VT_BOOL: {
      std::uint16_t s;
      if (!U16(s)) return RPC_E_INVALID_DATA;
      out->iVal = static_cast<SHORT>(s);
      break;
    }
    case VT_I4:
    case VT_ERROR: {
      std::int32_t l;
      if (!I32(l)) return RPC_E_INVALID_DATA;
      out->lVal = l;
      break;
    }
    case VT_R8:
    case VT_DATE:
      if (!F64(out->dblVal)) return RPC_E_INVALID_DATA;
      break;
    case VT_BSTR:
      if (!Bstr(out->bstrVal)) return RPC_E_INVALID_DATA;
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  out->vt = vt;
  return S_OK;
}

void RotWriteExcepInfo(RotWriter& w, EXCEPINFO* e) {
  if (e->pfnDeferredFillIn) {
    e->pfnDeferredFillIn(e);
    // Keeps the callback from running again if the same structure is used later. The strings stay
    // with the caller.
    e->pfnDeferredFillIn = nullptr;
  }
  w.U16(e->wCode);
  w.U32(e->dwHelpContext);
  w.I32(e->scode);
  w.Bstr(e->bstrSource);
  w.Bstr(e->bstrDescription);
  w.Bstr(e->bstrHelpFile);
}

bool RotReadExcepInfo(RotReader& r, EXCEPINFO* e) {
  // Zeroed first so that the cleanup below meets null for strings not reached. On success the
  // caller owns all three.
  std::memset(e, 0, sizeof *e);
  std::uint32_t help;
  std::int32_t scode;
  if (!r.U16(e->wCode) || !r.U32(help) || !r.I32(scode)) return false;
  e->dwHelpContext = help;
  e->scode = scode;
  if (r.Bstr(e->bstrSource) && r.Bstr(e->bstrDescription) && r.Bstr(e->bstrHelpFile)) return true;
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  std::memset(e, 0, sizeof *e);
  return false;
}

namespace {

bool RotSendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    // A stream socket may take only part of the data, so the loop continues from the first unsent
    // byte.
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool RotRecvAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    // A result of 0 means the peer closed, which counts as failure even in the middle of a frame.
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

bool RotWriteFrame(int fd, const std::string& payload) {
  // Applies the reader's own limit before any byte is sent, so the stream stays usable after this
  // refusal.
  if (payload.size() > kRotMaxFrame) return false;
  RotWriter head;
  head.U32(static_cast<std::uint32_t>(payload.size()));
  return RotSendAll(fd, head.bytes().data(), 4) && RotSendAll(fd, payload.data(), payload.size());
}

bool RotReadFrame(int fd, std::string& payload) {
  char head[4];
  if (!RotRecvAll(fd, head, 4)) return false;
  RotReader r(head, 4);
  std::uint32_t n = 0;
  r.U32(n);
  // An empty payload is refused too, since a message has at least its type byte. The body of a
  // refused frame stays unread, so the connection cannot be used for further frames.
  if (n == 0 || n > kRotMaxFrame) return false;
  payload.resize(n);
  return RotRecvAll(fd, payload.data(), n);
}

std::string RotFolder() { return win32::PrivateRunFolder("objects-u" + std::to_string(::geteuid())); }

// The folder must not be empty, or the name would land directly under the root directory.
std::string RotSocketName(const std::string& folder, REFCLSID clsid) {
  return folder + "/" + win32::Utf16ToUtf8(com::GuidToString(clsid)) + ".sock";
}

long RotPeerUid(int fd) {
  ucred c{};
  socklen_t len = sizeof c;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) != 0) return -1;
  return static_cast<long>(c.uid);
}

// Testing the sign first keeps the -1 of a failed RotPeerUid from matching an account.
bool RotPeerAllowed(long uid) { return uid >= 0 && (uid == 0 || uid == static_cast<long>(::geteuid())); }

}  // namespace com::rot
