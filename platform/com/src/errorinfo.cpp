/*
 * Rich error information, kept per thread. ReportError fills an ErrorObject through
 * ICreateErrorInfo and stores it with SetErrorInfo in the thread's slot, from which GetErrorInfo
 * takes it out. The slot owns one reference to what it holds.
 */
#include <atomic>
#include <string>

#include "com/errorinfo.h"
#include "com/ref_counted.h"

namespace {

class ErrorObject final : public com::RefCounted<IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The two bases sit at different addresses. IUnknown is answered through IErrorInfo each time,
    // because COM compares IUnknown pointers to decide whether two objects are the same.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo)
      *ppv = static_cast<IErrorInfo*>(this);
    else if (riid == IID_ICreateErrorInfo)
      *ppv = static_cast<ICreateErrorInfo*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  HRESULT GetGUID(GUID* p) override {
    if (!p) return E_INVALIDARG;
    *p = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* p) override { return Out(source_, p); }
  HRESULT GetDescription(BSTR* p) override { return Out(description_, p); }
  HRESULT GetHelpFile(BSTR* p) override { return Out(helpFile_, p); }
  HRESULT GetHelpContext(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    *p = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID g) override {
    guid_ = g;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR s) override { return In(source_, s); }
  HRESULT SetDescription(LPOLESTR s) override { return In(description_, s); }
  HRESULT SetHelpFile(LPOLESTR s) override { return In(helpFile_, s); }
  HRESULT SetHelpContext(DWORD c) override {
    helpContext_ = c;
    return S_OK;
  }

 private:
  ~ErrorObject() = default;
  // Each getter hands out a newly allocated string, which the caller frees with SysFreeString.
  static HRESULT Out(const std::u16string& s, BSTR* p) {
    if (!p) return E_INVALIDARG;
    *p = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *p ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT In(std::u16string& field, LPOLESTR s) {
    // A std::u16string cannot be assigned from a null pointer, so null is replaced by an empty
    // text.
    field = s ? s : u"";
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// Releases the thread's error object when the thread ends.
struct ThreadErrorSlot {
  IErrorInfo* info = nullptr;
  ~ThreadErrorSlot() {
    if (info) info->Release();
  }
};
thread_local ThreadErrorSlot tErrorSlot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = new ErrorObject();
  return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
  // The new object is counted before the old one is released: setting the object already in the
  // slot could otherwise destroy it. The slot is also updated before the Release, which may run
  // foreign code.
  if (perrinfo) perrinfo->AddRef();
  IErrorInfo* old = tErrorSlot.info;
  tErrorSlot.info = perrinfo;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = tErrorSlot.info;
  // The slot's reference passes to the caller, so no AddRef is needed. A second call finds the
  // slot empty and returns S_FALSE.
  tErrorSlot.info = nullptr;
  return *pperrinfo ? S_OK : S_FALSE;
}

namespace com {

// Returns hr whatever happens here, so a method can fail with "return ReportError(...)" and keep
// its own code.
HRESULT ReportError(HRESULT hr, const OLECHAR* description, const OLECHAR* source, REFGUID iid) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  create->SetGUID(iid);
  // The cast is harmless because the setter copies the text and does not write to it.
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(source));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    // SetErrorInfo took its own reference for the slot, so the local ones can go.
    info->Release();
  }
  create->Release();
  return hr;
}

}  // namespace com
