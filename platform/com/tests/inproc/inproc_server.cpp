// A minimal in-process server built as a shared object: the runtime loads it through
// InprocServer32 and its exported DllGetClassObject / DllCanUnloadNow.
#include <atomic>

#include "com/comerror.h"
#include "com/unknwn.h"
#include "inproc/inproc_answer.h"

namespace {


// Serves one object class from a shared library and decides when that library may be unloaded.
// DllGetClassObject hands out a single static factory, whose CreateInstance makes objects that
// answer through IInprocAnswer. Live objects, references to the factory and server locks all add
// to this one counter, and DllCanUnloadNow agrees to unloading when it is zero.
std::atomic<long> gInprocLocks{0};

class InprocObject final : public IInprocAnswer {
 public:
  InprocObject() { ++gInprocLocks; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IInprocAnswer) {
      *ppv = static_cast<IInprocAnswer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT Answer(LONG* out) override {
    *out = 42;
    return S_OK;
  }

 private:
  ~InprocObject() { --gInprocLocks; }
  std::atomic<ULONG> refs_{0};
};

class InprocFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object, so its references move the library's counter and the returned
  // values are constants that never lead to a delete.
  ULONG AddRef() override {
    ++gInprocLocks;
    return 2;
  }
  ULONG Release() override {
    --gInprocLocks;
    return 1;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* obj = new InprocObject();
    // The count starts at 0, so this temporary reference keeps the object alive through
    // QueryInterface. On success the count goes 1, 2, 1 and the caller owns the last one; on
    // failure Release reaches 0 and deletes the object.
    obj->AddRef();
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    lock ? ++gInprocLocks : --gInprocLocks;
    return S_OK;
  }
};

InprocFactory gInprocFactory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_InprocAnswer) return CLASS_E_CLASSNOTAVAILABLE;
  return gInprocFactory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return gInprocLocks == 0 ? S_OK : S_FALSE;
}
