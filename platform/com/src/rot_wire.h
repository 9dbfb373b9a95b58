// The wire form of running-object calls: little-endian fields, frames of a 32-bit length and a
// payload whose first byte names the message, and the VARIANT marshaller. Everything read comes
// from another process and is bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "com/oleauto.h"
#include "com/rot.h"

namespace com::rot {

inline constexpr std::uint32_t kRotProtocol = 1;
inline constexpr std::size_t kRotMaxFrame = 8u << 20;
inline constexpr std::uint32_t kRotMaxArgs = 64;
inline constexpr std::uint32_t kRotMaxNames = 64;

enum RotMessage : std::uint8_t {
  kRotHello = 1,       // u32 protocol
  kRotHelloReply = 2,  // i32 hr
  kRotNames = 3,       // u32 lcid, u32 count, strings
  kRotNamesReply = 4,  // i32 hr, u32 count, i32 dispids
  kRotInvoke = 5,      // i32 dispid, u32 lcid, u16 flags, u8 want result, args, named dispids
  kRotInvokeReply = 6, // i32 hr, u32 arg error, excepinfo, result, by-reference values
};

class RotWriter {
 public:
  void U8(std::uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F64(double v);
  // A BSTR (or any text) as its count of UTF-16 units and the units; null as 0xFFFFFFFF.
  void Str(const OLECHAR* s, std::size_t n);
  void Bstr(BSTR s);
  // DISP_E_BADVARTYPE for a type that does not travel (nothing is written then).
  HRESULT Variant(const VARIANT& v);
  const std::string& bytes() const { return buf_; }

 private:
  HRESULT Value(VARTYPE vt, const void* p, bool nested);
  std::string buf_;
};

class RotReader {
 public:
  RotReader(const void* data, std::size_t size)
      : p_(static_cast<const std::uint8_t*>(data)), n_(size) {}
  bool U8(std::uint8_t& v);
  bool U16(std::uint16_t& v);
  bool U32(std::uint32_t& v);
  bool I32(std::int32_t& v);
  bool F64(double& v);
  // A new BSTR (null for the null marker) the caller frees.
  bool Bstr(BSTR& s);
  // A VARIANT the caller clears. A by-reference one is read as the value it points at, with
  // *refType set to the type pointed at (VT_VARIANT or a scalar type; VT_EMPTY when not by
  // reference); by reference is refused when refType is null. RPC_E_INVALID_DATA for bad bytes,
  // DISP_E_BADVARTYPE for a type that does not travel.
  HRESULT Variant(VARIANT* out, VARTYPE* refType);
  std::size_t left() const { return n_ - pos_; }
  bool AtEnd() const { return pos_ == n_; }

 private:
  HRESULT Value(VARTYPE vt, VARIANT* out, bool nested);
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// The EXCEPINFO of a failed call; pfnDeferredFillIn is run before writing.
void RotWriteExcepInfo(RotWriter& w, EXCEPINFO* e);
bool RotReadExcepInfo(RotReader& r, EXCEPINFO* e);

// Whole frames over a connected stream socket. Sends never raise SIGPIPE. RotReadFrame gives
// false at end of stream, on an error, or on a frame longer than kRotMaxFrame.
bool RotWriteFrame(int fd, const std::string& payload);
bool RotReadFrame(int fd, std::string& payload);

// The account's folder of running objects (made 0700 if missing; refused when it is a link, not
// ours, or open to others) and the socket and lock names of a CLSID in it. Empty on failure.
std::string RotFolder();
std::string RotSocketName(const std::string& folder, REFCLSID clsid);
// The uid of the connected peer, or -1.
long RotPeerUid(int fd);
// Same account, or root.
bool RotPeerAllowed(long uid);

// Connects to the running object behind that socket: a proxy IUnknown/IDispatch, or
// MK_E_UNAVAILABLE (nobody serves there), E_ACCESSDENIED (refused, or served by another
// account).
HRESULT RotConnect(const std::string& socketPath, IUnknown** out);

}  // namespace com::rot

namespace com::detail {

// The COINIT model of the calling thread, or -1 before CoInitialize(Ex).
int ApartmentModel();
// CoCreateInstance of a class with no in-process server, from CLSCTX_LOCAL_SERVER: the running
// object of that CLSID, or `notFound` when none runs.
HRESULT CreateFromRunningObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv, HRESULT notFound);

}  // namespace com::detail
