// The ATL subset, object part: object roots and their counts, COM maps, the object wrappers
// (CComObject, CComObjectNoLock, CComObjectCached, CComAggObject, CComPolyObject), creators,
// class factories, CComCoClass, IDispatchImpl over a static member table, connection points and a
// few small interface implementations.
//
// Lifetime: an object is created with count 0; FinalConstruct runs next (with the count raised by
// one when the class says DECLARE_PROTECT_FINAL_CONSTRUCT), and a failure there destroys the
// object at once and returns the HRESULT. The destructor of the wrapper runs FinalRelease, also
// after a failed FinalConstruct. Each CComObject holds one lock on its module while it lives.
#pragma once

#include <climits>
#include <cstddef>
#include <new>
#include <vector>

#include "atl/atlbase.h"

// ---- COM map -----------------------------------------------------------------------------------

// An entry answers its IID with a cast of the object (`cast`), or runs `func`; entries without
// an IID (chains, blind aggregates) are asked for every IID. func returns S_OK when it found the
// interface, S_FALSE to let the search go on, or a failure.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  void* (*cast)(void* pThis);
  HRESULT (*func)(void* pThis, REFIID riid, void** ppv);
};

HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv);

class CComObjectRootBase {
 public:
  CComObjectRootBase() noexcept { m_dwRef = 0; }

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  HRESULT _AtlInitialConstruct() { return S_OK; }
  void InternalFinalConstructAddRef() {}
  void InternalFinalConstructRelease() {}
  void SetVoid(void*) {}
  static void ObjectMain(bool) {}
  static const OLECHAR* GetObjectDescription() { return nullptr; }
  static const _ATL_CATMAP_ENTRY* GetCategoryMap() { return nullptr; }
  static CAtlModule* _GetObjectModule() { return _pAtlModule; }
  CAtlModule* _GetFactoryModule() { return _pAtlModule; }

  static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv) {
    return AtlInternalQueryInterface(pThis, entries, iid, ppv);
  }
  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppv) { return m_pOuterUnknown->QueryInterface(iid, ppv); }

  union {
    LONG m_dwRef;
    IUnknown* m_pOuterUnknown;  // in an aggregated object's contained part
  };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;
  using _CritSec = typename ThreadModel::AutoCriticalSection;
  using ObjectLock = CComCritSecLock<_CritSec>;

  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

 private:
  _CritSec m_critsec;
};
using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

#define DECLARE_GET_CONTROLLING_UNKNOWN() \
  IUnknown* GetControllingUnknown() { return GetUnknown(); }

#define DECLARE_PROTECT_FINAL_CONSTRUCT()                   \
  void InternalFinalConstructAddRef() { InternalAddRef(); } \
  void InternalFinalConstructRelease() { InternalRelease(); }

// The module whose lock count the class's objects hold (default: the first module).
#define DECLARE_OBJECT_MODULE(expr) \
  static CAtlModule* _GetObjectModule() { return (expr); }

#define BEGIN_COM_MAP(x)                                                                  \
 public:                                                                                  \
  using _ComMapClass = x;                                                                 \
  IUnknown* _GetRawUnknown() {                                                            \
    return static_cast<IUnknown*>(_GetEntries()[0].cast(this));                           \
  }                                                                                       \
  IUnknown* GetUnknown() { return _GetRawUnknown(); }                                     \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                               \
    return InternalQueryInterface(this, _GetEntries(), iid, ppv);                         \
  }                                                                                       \
  static const _ATL_INTMAP_ENTRY* _GetEntries() {                                         \
    static const _ATL_INTMAP_ENTRY _entries[] = {
#define COM_INTERFACE_ENTRY_IID(iid, x)                                                  \
  {&iid, [](void* p) -> void* { return static_cast<x*>(static_cast<_ComMapClass*>(p)); }, nullptr},
#define COM_INTERFACE_ENTRY(x) COM_INTERFACE_ENTRY_IID(IID_##x, x)
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2)                                                      \
  {&iid,                                                                                         \
   [](void* p) -> void* { return static_cast<x*>(static_cast<x2*>(static_cast<_ComMapClass*>(p))); }, \
   nullptr},
#define COM_INTERFACE_ENTRY2(x, x2) COM_INTERFACE_ENTRY2_IID(IID_##x, x, x2)
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                        \
  {&iid, nullptr, [](void* p, REFIID riid, void** ppv) -> HRESULT {                     \
     IUnknown* inner = static_cast<_ComMapClass*>(p)->punk;                            \
     return inner ? inner->QueryInterface(riid, ppv) : S_FALSE;                        \
   }},
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                       \
  {nullptr, nullptr, [](void* p, REFIID riid, void** ppv) -> HRESULT {                  \
     IUnknown* inner = static_cast<_ComMapClass*>(p)->punk;                            \
     return inner ? inner->QueryInterface(riid, ppv) : S_FALSE;                        \
   }},
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                            \
  {nullptr, nullptr, [](void* p, REFIID riid, void** ppv) -> HRESULT {                  \
     classname* base = static_cast<classname*>(static_cast<_ComMapClass*>(p));          \
     HRESULT hr = AtlInternalQueryInterface(base, classname::_GetEntries(), riid, ppv); \
     return hr == S_OK ? S_OK : S_FALSE;                                                \
   }},
#define END_COM_MAP()           \
  {nullptr, nullptr, nullptr}}; \
  return _entries;              \
  }

// ---- object wrappers ---------------------------------------------------------------------------

// What the wrappers share: the IUnknown of the finished object, and FinalRelease before the
// members go. LockModule: the object holds a lock on its module while it lives.
template <class Base, bool LockModule>
class CComObjectCommon : public Base {
 public:
  explicit CComObjectCommon(void* = nullptr) {
    if constexpr (LockModule)
      if (CAtlModule* m = Base::_GetObjectModule()) m->Lock();
  }
  virtual ~CComObjectCommon() {
    this->m_dwRef = -(0x7FFFFFFF / 2);  // a stray Release during FinalRelease cannot reach 0 again
    this->FinalRelease();
    if constexpr (LockModule)
      if (CAtlModule* m = Base::_GetObjectModule()) m->Unlock();
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    return this->_InternalQueryInterface(iid, ppv);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(IidOf<Q>(), reinterpret_cast<void**>(pp));
  }
};

template <class Base>
class CComObject : public CComObjectCommon<Base, true> {
 public:
  using CComObjectCommon<Base, true>::CComObjectCommon;
  // A new object with count 0 after FinalConstruct; on failure *pp is null and nothing remains.
  static HRESULT CreateInstance(CComObject<Base>** pp);
};

template <class Base>
HRESULT CComObject<Base>::CreateInstance(CComObject<Base>** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  auto* p = new (std::nothrow) CComObject<Base>();
  if (!p) return E_OUTOFMEMORY;
  p->SetVoid(nullptr);
  p->InternalFinalConstructAddRef();
  HRESULT hr = p->_AtlInitialConstruct();
  if (SUCCEEDED(hr)) hr = p->FinalConstruct();
  p->InternalFinalConstructRelease();
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  *pp = p;
  return hr;
}

// No module lock: for objects whose life the module itself manages.
template <class Base>
class CComObjectNoLock : public CComObjectCommon<Base, false> {
 public:
  using CComObjectCommon<Base, false>::CComObjectCommon;
};

// A cached class factory: the module's cache holds one reference; every reference beyond it
// holds a lock on the module.
template <class Base>
class CComObjectCached : public CComObjectCommon<Base, false> {
 public:
  using CComObjectCommon<Base, false>::CComObjectCommon;
  ULONG AddRef() override {
    ULONG l = this->InternalAddRef();
    if (l == 2)
      if (CAtlModule* m = this->_GetFactoryModule()) m->Lock();
    return l;
  }
  ULONG Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0)
      delete this;
    else if (l == 1)
      if (CAtlModule* m = this->_GetFactoryModule()) m->Unlock();
    return l;
  }
};

// The inner part of an aggregate: its IUnknown methods go to the controlling unknown.
template <class Base>
class CComContainedObject : public Base {
 public:
  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
  ULONG AddRef() override { return this->OuterAddRef(); }
  ULONG Release() override { return this->OuterRelease(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->OuterQueryInterface(iid, ppv); }
  IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// The aggregated form: this object is the inner, non-delegating IUnknown the outer object keeps;
// every other interface comes from the contained object and delegates to the outer. Without an
// outer unknown the object is its own outer (the standalone form of CComPolyObject).
template <class contained>
class CComAggObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  explicit CComAggObject(void* pv) : m_contained(pv ? pv : static_cast<IUnknown*>(this)) {
    if (CAtlModule* m = contained::_GetObjectModule()) m->Lock();
  }
  virtual ~CComAggObject() {
    this->m_dwRef = -(0x7FFFFFFF / 2);
    m_contained.FinalRelease();
    if (CAtlModule* m = contained::_GetObjectModule()) m->Unlock();
  }
  void SetVoid(void* pv) { m_contained.SetVoid(pv); }
  HRESULT _AtlInitialConstruct() { return m_contained._AtlInitialConstruct(); }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void FinalRelease() {}
  void InternalFinalConstructAddRef() { this->InternalAddRef(); }
  void InternalFinalConstructRelease() { this->InternalRelease(); }

  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }

  CComContainedObject<contained> m_contained;
};

// Aggregated when given an outer unknown, standalone (its own outer) otherwise.
template <class contained>
class CComPolyObject : public CComAggObject<contained> {
 public:
  using CComAggObject<contained>::CComAggObject;
};

// ---- creators ----------------------------------------------------------------------------------

template <class T1>
class CComCreator {
 public:
  // pv is the outer unknown (or, for class factories, the creation function).
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T1* p = new (std::nothrow) T1(pv);
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->_AtlInitialConstruct();
    if (SUCCEEDED(hr)) hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
      delete p;  // nobody holds a reference yet
      *ppv = nullptr;
    }
    return hr;
  }
};

template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

// The first creator without an outer unknown, the second with one.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

#define DECLARE_NOT_AGGREGATABLE(x) \
 public:                            \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_AGGREGATABLE(x) \
 public:                        \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
#define DECLARE_ONLY_AGGREGATABLE(x) \
 public:                             \
  using _CreatorClass = CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<x>>>;
#define DECLARE_POLY_AGGREGATABLE(x) \
 public:                             \
  using _CreatorClass = CComCreator<CComPolyObject<x>>;

// ---- class factory -----------------------------------------------------------------------------

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  // The module whose object map made this factory (it counts the factory's locks).
  CComClassFactory() : m_pModule(CAtlModule::FactoryModuleInCreation()) {}
  CAtlModule* _GetFactoryModule() { return m_pModule ? m_pModule : _pAtlModule; }

  void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC>(pv); }

  // With an outer unknown only IID_IUnknown may be asked for (the aggregation rule).
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (!m_pfnCreateInstance) return E_UNEXPECTED;
    return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
  }
  HRESULT LockServer(BOOL fLock) override {
    if (CAtlModule* m = _GetFactoryModule()) fLock ? m->Lock() : m->Unlock();
    return S_OK;
  }

  _ATL_CREATORFUNC m_pfnCreateInstance = nullptr;
  CAtlModule* m_pModule;
};

#define DECLARE_CLASSFACTORY_EX(cf) using _ClassFactoryCreatorClass = CComCreator<CComObjectCached<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)

// ---- registration macros -----------------------------------------------------------------------

#define DECLARE_REGISTRY_RESOURCEID(x)                          \
  static HRESULT UpdateRegistry(BOOL bRegister) {               \
    CAtlModule* m = _GetObjectModule();                         \
    return m ? m->UpdateRegistryFromResource(x, bRegister) : E_UNEXPECTED; \
  }
#define DECLARE_REGISTRY_RESOURCE(x) DECLARE_REGISTRY_RESOURCEID(x)
// The script given as text (for classes whose module has no resources).
#define DECLARE_REGISTRY_SCRIPT(text)                           \
  static HRESULT UpdateRegistry(BOOL bRegister) {               \
    CAtlModule* m = _GetObjectModule();                         \
    return m ? m->UpdateRegistryFromText(text, bRegister) : E_UNEXPECTED; \
  }
#define DECLARE_NO_REGISTRY() \
  static HRESULT UpdateRegistry(BOOL) { return S_OK; }

#define BEGIN_CATEGORY_MAP(x)                                   \
  static const _ATL_CATMAP_ENTRY* GetCategoryMap() {            \
    static const _ATL_CATMAP_ENTRY pMap[] = {
#define IMPLEMENTED_CATEGORY(catid) {_ATL_CATMAP_ENTRY_IMPLEMENTED, &catid},
#define REQUIRED_CATEGORY(catid) {_ATL_CATMAP_ENTRY_REQUIRED, &catid},
#define END_CATEGORY_MAP()             \
  {_ATL_CATMAP_ENTRY_END, nullptr}};   \
  return pMap;                         \
  }

// ---- CComCoClass -------------------------------------------------------------------------------

template <class T, const CLSID* pclsid = &GUID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)

  static const CLSID& GetObjectCLSID() { return *pclsid; }

  template <class Q>
  static HRESULT CreateInstance(IUnknown* punkOuter, Q** pp) {
    return T::_CreatorClass::CreateInstance(punkOuter, IidOf<Q>(), reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return T::_CreatorClass::CreateInstance(nullptr, IidOf<Q>(), reinterpret_cast<void**>(pp));
  }

  // Sets the thread's error object and returns hRes.
  static HRESULT Error(LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = E_FAIL) {
    return AtlReportError(GetObjectCLSID(), lpszDesc, iid, hRes);
  }
};

// ---- IDispatchImpl -----------------------------------------------------------------------------

// Implements IDispatch for the dual interface T from the table BEGIN_DISP_TABLE(T) gives. There
// is no type information: GetTypeInfoCount reports 0.
template <class T, const IID* piid = InterfaceIid<T>::value, const GUID* plibid = &GUID_NULL,
          WORD wMajor = 1, WORD wMinor = 0>
class IDispatchImpl : public T {
  static_assert(DispTableOf<T>::defined, "BEGIN_DISP_TABLE is missing for this interface");

 public:
  using _tihclass = void;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo) override {
    if (!pptinfo) return E_POINTER;
    *pptinfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgdispid) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return com::DispTableGetIDsOfNames(DispTableOf<T>::Get(), rgszNames, cNames, rgdispid);
  }
  HRESULT Invoke(DISPID dispidMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pdispparams,
                 VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return com::DispTableInvoke(DispTableOf<T>::Get(), static_cast<T*>(this), dispidMember, wFlags,
                                pdispparams, pvarResult, pexcepinfo, puArgErr);
  }
};

// ---- small interface implementations -----------------------------------------------------------

// ISupportErrorInfo for one interface.
template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
 public:
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
};

// IObjectSafety that keeps the options per object. The supported options are the template
// argument; the enabled ones start at 0 and can be set only within the supported set.
template <class T, DWORD dwSupportedSafety>
class IObjectSafetyImpl : public IObjectSafety {
 public:
  HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) override {
    if (!pdwSupportedOptions || !pdwEnabledOptions) return E_POINTER;
    IUnknown* unk = nullptr;
    HRESULT hr = static_cast<T*>(this)->GetUnknown()->QueryInterface(riid, reinterpret_cast<void**>(&unk));
    if (FAILED(hr)) {
      *pdwSupportedOptions = *pdwEnabledOptions = 0;
      return hr;
    }
    unk->Release();
    *pdwSupportedOptions = dwSupportedSafety;
    *pdwEnabledOptions = m_dwCurrentSafety;
    return S_OK;
  }
  HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) override {
    IUnknown* unk = nullptr;
    HRESULT hr = static_cast<T*>(this)->GetUnknown()->QueryInterface(riid, reinterpret_cast<void**>(&unk));
    if (FAILED(hr)) return hr;
    unk->Release();
    if (dwOptionSetMask & ~dwSupportedSafety) return E_FAIL;
    m_dwCurrentSafety = (m_dwCurrentSafety & ~dwOptionSetMask) | (dwOptionSetMask & dwEnabledOptions);
    return S_OK;
  }
  DWORD m_dwCurrentSafety = 0;
};

// ---- connection points -------------------------------------------------------------------------

// The sinks of one outgoing interface, kept by cookie (never 0, never reused while the point lives).
class CComConnectionSinks {
 public:
  CComConnectionSinks() = default;
  CComConnectionSinks(const CComConnectionSinks&) = delete;
  CComConnectionSinks& operator=(const CComConnectionSinks&) = delete;
  ~CComConnectionSinks();

  DWORD Add(IUnknown* sink);  // takes over the reference
  IUnknown* Remove(DWORD cookie);  // hands the reference back; null when unknown
  std::vector<CONNECTDATA> Snapshot() const;  // each entry with its own reference
  IUnknown* First() const;  // uncounted
  std::size_t Count() const { return m_sinks.size(); }

 private:
  std::vector<CONNECTDATA> m_sinks;
  DWORD m_nextCookie = 1;
};

// An IConnectionPoint that is part of its container: its references are the container's.
class CComConnectionPointObject final : public IConnectionPoint {
 public:
  CComConnectionPointObject(IUnknown* (*owner)(void* self), void* self, const IID* piid)
      : m_owner(owner), m_self(self), m_piid(piid) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return m_owner(m_self)->AddRef(); }
  ULONG Release() override { return m_owner(m_self)->Release(); }
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  CComConnectionSinks m_vec;
  DWORD m_maxSinks = 0;  // 0 = no limit; otherwise CONNECT_E_ADVISELIMIT beyond it

 private:
  IUnknown* (*m_owner)(void* self);
  void* m_self;
  const IID* m_piid;
};

// A base class of the container object giving it the connection point for *piid. The class also
// derives from IConnectionPointContainerImpl and lists the point in its CONNECTION_POINT_MAP.
// Advise keeps a reference on the sink until Unadvise or the container's end.
template <class T, const IID* piid>
class IConnectionPointImpl {
 public:
  IConnectionPointImpl() : m_cp(&OwnerOf, this, piid) {}
  IConnectionPoint* GetConnectionPoint() { return &m_cp; }
  // The sinks, for firing: each with its own reference (release them).
  std::vector<CONNECTDATA> GetSinks() const { return m_cp.m_vec.Snapshot(); }
  IUnknown* FirstSink() const { return m_cp.m_vec.First(); }
  // For dispinterface events: calls each sink's IDispatch (args in declaration order) and
  // returns the first failure, after calling all of them.
  HRESULT FireInvoke(DISPID dispid, const VARIANT* args = nullptr, UINT cArgs = 0, WORD wFlags = DISPATCH_METHOD) {
    HRESULT result = S_OK;
    for (CONNECTDATA& c : GetSinks()) {
      IDispatch* disp = nullptr;
      HRESULT hr = c.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
      if (SUCCEEDED(hr)) {
        hr = com::DispatchInvoke(disp, dispid, wFlags, args, cArgs, nullptr);
        disp->Release();
      }
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      c.pUnk->Release();
    }
    return result;
  }
  std::size_t SinkCount() const { return m_cp.m_vec.Count(); }

 protected:
  CComConnectionPointObject m_cp;

 private:
  static IUnknown* OwnerOf(void* self) {
    return static_cast<T*>(static_cast<IConnectionPointImpl*>(self))->GetUnknown();
  }
};

struct _ATL_CONNMAP_ENTRY {
  IConnectionPoint* (*get)(void* pThis);
};

HRESULT AtlFindConnectionPoint(void* pThis, const _ATL_CONNMAP_ENTRY* entries, REFIID riid, IConnectionPoint** ppCP);
HRESULT AtlEnumConnectionPoints(void* pThis, const _ATL_CONNMAP_ENTRY* entries, IEnumConnectionPoints** ppEnum);

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
    return AtlEnumConnectionPoints(static_cast<T*>(this), T::GetConnMap(), ppEnum);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    return AtlFindConnectionPoint(static_cast<T*>(this), T::GetConnMap(), riid, ppCP);
  }
};

#define BEGIN_CONNECTION_POINT_MAP(x)                    \
  using _atl_conn_classtype = x;                         \
  static const _ATL_CONNMAP_ENTRY* GetConnMap() {        \
    static const _ATL_CONNMAP_ENTRY _entries[] = {
#define CONNECTION_POINT_ENTRY(iid)                                                              \
  {[](void* p) -> IConnectionPoint* {                                                            \
    return static_cast<IConnectionPointImpl<_atl_conn_classtype, &iid>*>(                        \
               static_cast<_atl_conn_classtype*>(p))                                             \
        ->GetConnectionPoint();                                                                  \
  }},
#define END_CONNECTION_POINT_MAP() \
  {nullptr}};                      \
  return _entries;                 \
  }
