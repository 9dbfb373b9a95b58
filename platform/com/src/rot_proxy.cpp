// The calling side of running objects: a proxy IDispatch that sends GetIDsOfNames and Invoke
// over the object's socket and waits for the answer. One call at a time per proxy; a closed
// connection is seen at once (the read ends), so a dead server never leaves a caller hanging.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/dispatch.h"
#include "com/rot.h"
#include "rot_wire.h"

namespace com::rot {

namespace {

// Answers carry no call number and are matched to requests by order alone, which is why a proxy
// whose exchange went wrong is never used again.
class ATL_NO_VTABLE RotProxy : public CComObjectRootEx<CComMultiThreadModel>, public IDispatch {
 public:
  BEGIN_COM_MAP(RotProxy)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // Proxies hold no lock on the program's module.
  static IUnknown* Create(int fd) {
    auto* p = new CComObjectNoLock<RotProxy>();
    static_cast<RotProxy*>(p)->fd_ = fd;
    // This is the caller's reference. The proxy owns the descriptor from here on and closes it
    // when the last reference goes.
    p->AddRef();
    return static_cast<IDispatch*>(p);
  }
  ~RotProxy() { ::close(fd_); }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_INVALIDARG;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    // GetTypeInfoCount reports zero, so no index can be valid.
    return DISP_E_BADINDEX;
  }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override {
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    // The server ends the connection when asked for more names than this, so the limit is enforced
    // before anything is sent.
    if (cNames > kRotMaxNames) return E_INVALIDARG;
    RotWriter w;
    w.U8(kRotNames);
    w.U32(lcid);
    w.U32(cNames);
    for (UINT i = 0; i < cNames; ++i) {
      // A null name travels as an empty string.
      const OLECHAR* n = rgszNames[i] ? rgszNames[i] : u"";
      std::size_t len = 0;
      while (n[len]) ++len;
      w.Str(n, len);
    }
    std::string reply;
    HRESULT hr = RoundTrip(w.bytes(), kRotNamesReply, reply);
    if (FAILED(hr)) return hr;
    // Skips the kind byte, which RoundTrip has already compared.
    RotReader r(reply.data() + 1, reply.size() - 1);
    std::int32_t result;
    std::uint32_t count;
    // Two names must leave exactly 8 bytes. With that settled the reads below cannot run short, so
    // their results are not tested.
    if (!r.I32(result) || !r.U32(count) || count != cNames || r.left() != 4u * count)
      return RPC_E_INVALID_DATA;
    for (UINT i = 0; i < cNames; ++i) r.I32(rgDispId[i]);
    // The ids are filled in even when this is a failure, so the caller can see which names were
    // unknown.
    return result;
  }

  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    // A null array is accepted only when its count is zero, since the loops below read the arrays
    // unchecked.
    if (!pDispParams || pDispParams->cArgs > kRotMaxArgs ||
        pDispParams->cNamedArgs > pDispParams->cArgs ||
        (pDispParams->cArgs && !pDispParams->rgvarg) ||
        (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
      return E_INVALIDARG;
    const UINT cArgs = pDispParams->cArgs;
    RotWriter w;
    w.U8(kRotInvoke);
    w.I32(dispIdMember);
    w.U32(lcid);
    w.U16(wFlags);
    // Tells the server whether to pass the object a place for a result.
    w.U8(pVarResult ? 1 : 0);
    w.U32(cArgs);
    for (UINT i = 0; i < cArgs; ++i) {
      HRESULT hr = w.Variant(pDispParams->rgvarg[i]);
      if (FAILED(hr)) {
        // Nothing has been sent yet, so the proxy stays usable after an argument that cannot
        // travel.
        if (puArgErr) *puArgErr = i;
        return hr;
      }
    }
    w.U32(pDispParams->cNamedArgs);
    for (UINT i = 0; i < pDispParams->cNamedArgs; ++i) w.I32(pDispParams->rgdispidNamedArgs[i]);

    std::string reply;
    HRESULT hr = RoundTrip(w.bytes(), kRotInvokeReply, reply);
    if (FAILED(hr)) return hr;
    return TakeInvokeReply(reply, pDispParams, pVarResult, pExcepInfo, puArgErr);
  }

 private:
  HRESULT RoundTrip(const std::string& request, std::uint8_t answer, std::string& reply) {
    // Held from the request to its answer; otherwise two threads could pick up each other's
    // replies.
    std::lock_guard g(lock_);
    if (broken_) return RPC_E_DISCONNECTED;
    if (!RotWriteFrame(fd_, request) || !RotReadFrame(fd_, reply)) {
      broken_ = true;  // the server went, or revoked the object
      return RPC_E_DISCONNECTED;
    }
    if (static_cast<std::uint8_t>(reply[0]) != answer) {
      // An answer of the wrong kind means the stream is out of step, so later calls fail at once
      // with RPC_E_DISCONNECTED.
      broken_ = true;
      return RPC_E_INVALID_DATA;
    }
    return S_OK;
  }

  // Reads the whole answer before handing anything to the caller, so that a bad answer changes
  // none of the caller's arguments.
  static HRESULT TakeInvokeReply(const std::string& reply, DISPPARAMS* params, VARIANT* pVarResult,
                                 EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    RotReader r(reply.data() + 1, reply.size() - 1);
    std::int32_t result;
    std::uint32_t argErr, outs;
    std::uint8_t hasExcep, hasResult;
    // Zeroed so that the strings can be freed on every path: SysFreeString ignores null.
    EXCEPINFO excep{};
    VARIANT value;
    VariantInit(&value);
    struct Out {
      std::uint32_t index;
      VARIANT v;
    };
    std::vector<Out> out;
    bool ok = r.I32(result) && r.U32(argErr) && r.U8(hasExcep) && hasExcep <= 1 &&
              (!hasExcep || RotReadExcepInfo(r, &excep)) && r.U8(hasResult) && hasResult <= 1 &&
              (!hasResult || SUCCEEDED(r.Variant(&value, nullptr))) && r.U32(outs) &&
              outs <= params->cArgs;
    for (std::uint32_t i = 0; ok && i < outs; ++i) {
      Out o{};
      VariantInit(&o.v);
      ok = r.U32(o.index) && o.index < params->cArgs && SUCCEEDED(r.Variant(&o.v, nullptr));
      if (ok) {
        // The value must fit the caller's by-reference argument.
        const VARTYPE vt = params->rgvarg[o.index].vt;
        // A VT_BYREF | VT_I4 argument takes only a VT_I4, while VT_BYREF | VT_VARIANT takes
        // whatever type came back. An argument passed by value cannot be answered at all.
        ok = (vt & VT_BYREF) && ((vt & ~VT_BYREF) == VT_VARIANT || (vt & ~VT_BYREF) == o.v.vt);
      }
      // Added even when the checks failed, so that the cleanup below also frees this value.
      out.push_back(o);
    }
    ok = ok && r.AtEnd();
    if (!ok) {
      for (auto& o : out) VariantClear(&o.v);
      VariantClear(&value);
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
      return RPC_E_INVALID_DATA;
    }
    // Nothing can fail from here on. Values are moved bit by bit, so ownership passes to the
    // caller and o.v must not be cleared afterwards.
    for (auto& o : out) {
      VARIANT& arg = params->rgvarg[o.index];
      const VARTYPE base = arg.vt & ~VT_BYREF;
      if (base == VT_VARIANT) {
        // The caller's old content is freed before it is overwritten; without this it would leak.
        VariantClear(arg.pvarVal);
        *arg.pvarVal = o.v;
      } else if (base == VT_BSTR) {
        SysFreeString(*arg.pbstrVal);
        *arg.pbstrVal = o.v.bstrVal;
      } else {
        // Copies only the width of the caller's variable: 2 bytes for a VT_BOOL, 8 for a VT_R8, 4
        // for a VT_I4. A fixed 8 would overwrite what lies behind the smaller ones.
        const std::size_t size = (base == VT_I2 || base == VT_BOOL) ? 2 : (base == VT_R8 || base == VT_DATE) ? 8 : 4;
        std::memcpy(arg.byref, &o.v.llVal, size);
      }
    }
    // The result either passes to the caller or is freed here; the exception strings below follow
    // the same rule.
    if (pVarResult && hasResult)
      *pVarResult = value;
    else
      VariantClear(&value);
    if (pExcepInfo && hasExcep) {
      *pExcepInfo = excep;
    } else {
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
    }
    // The index has a meaning only for these two errors, so otherwise the caller's variable is
    // left alone.
    if (puArgErr && (result == DISP_E_TYPEMISMATCH || result == DISP_E_PARAMNOTFOUND)) *puArgErr = argErr;
    return result;
  }

  // Guards broken_ and the use of fd_ for an exchange.
  std::mutex lock_;
  int fd_ = -1;
  bool broken_ = false;
};

}  // namespace

HRESULT RotConnect(const std::string& socketPath, IUnknown** out) {
  *out = nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well: on Linux sun_path has 108 bytes, so 107 characters is
  // the longest path.
  if (socketPath.size() >= sizeof addr.sun_path) return MK_E_UNAVAILABLE;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_OUTOFMEMORY;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return (err == EACCES || err == EPERM) ? E_ACCESSDENIED : MK_E_UNAVAILABLE;
  }
  // The object must be served by this account (or root), not by someone posing as it.
  if (!RotPeerAllowed(RotPeerUid(fd))) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  RotWriter hello;
  hello.U8(kRotHello);
  hello.U32(kRotProtocol);
  RotWriteFrame(fd, hello.bytes());  // a refusing server may have closed already: read its answer
  std::string reply;
  std::uint8_t kind = 0;
  std::int32_t hr = 0;
  // Starts empty, so a missing answer fails at the first read and shares the error path below.
  RotReader r(reply.data(), 0);
  // The reader points into reply, so it is made only once the frame has been read.
  if (RotReadFrame(fd, reply)) r = RotReader(reply.data(), reply.size());
  if (!r.U8(kind) || kind != kRotHelloReply || !r.I32(hr) || !r.AtEnd()) {
    ::close(fd);
    return MK_E_UNAVAILABLE;
  }
  if (FAILED(hr)) {
    ::close(fd);
    // The server's own refusal is passed on, such as E_NOINTERFACE for an object without
    // IDispatch.
    return hr;
  }
  *out = RotProxy::Create(fd);
  // The descriptor now belongs to the proxy and must not be closed here.
  return S_OK;
}

}  // namespace com::rot
