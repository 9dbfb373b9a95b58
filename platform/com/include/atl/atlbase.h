// The ATL subset, base part: thread models, critical sections, smart pointers (CComPtr,
// CComQIPtr), CComBSTR, CComVariant, AtlAdvise/AtlUnadvise and the module object with its lock
// count, object map and server entry points.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "atl/registrar.h"
#include "com/comcat.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/objbase.h"
#include "com/ocidl.h"
#include "com/oleauto.h"

// Gives COM classes and their callers C++ owners for references, strings and variants, plus the
// module object a server is built around. The owners acquire on copy, give back in their
// destructors, and pass ownership on without a new reference or allocation through moves, Attach
// and Detach. The thread models supply the counting functions and the lock type that object roots
// take as a template argument, so one class body runs with or without atomics. The macros at the
// end build a table of a server's classes, which CComModule takes in Init and uses for class
// factories and registration. Live objects and factory references raise the module's lock count,
// and DllCanUnloadNow answers S_OK only while that count is zero.
#define STDMETHOD(m) virtual HRESULT m
#define STDMETHOD_(t, m) virtual t m
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(t) t
#define STDAPI extern "C" HRESULT
#define ATL_NO_VTABLE

// ---- locks and thread models -------------------------------------------------------------------

class CComCriticalSection {
 public:
  // Nothing to set up: the mutex is ready once constructed. Init and Term exist so that code can
  // treat every lock type alike.
  HRESULT Init() { return S_OK; }
  HRESULT Term() { return S_OK; }
  HRESULT Lock() {
    m_sec.lock();
    return S_OK;
  }
  HRESULT Unlock() {
    m_sec.unlock();
    return S_OK;
  }

 private:
  // Recursive, so a thread that already holds the lock can take it again, for instance when one
  // locked method calls another. Each Lock then needs its own Unlock.
  std::recursive_mutex m_sec;
};
using CComAutoCriticalSection = CComCriticalSection;

// Has the same members as CComCriticalSection but does no locking. The single-thread model names
// it as its lock type, so CComObjectRootEx can call Lock and Unlock without knowing which model it
// was given.
class CComFakeCriticalSection {
 public:
  HRESULT Init() { return S_OK; }
  HRESULT Term() { return S_OK; }
  HRESULT Lock() { return S_OK; }
  HRESULT Unlock() { return S_OK; }
};

// Scope guard for any type with Lock and Unlock. Pass false for bInitialLock to start unlocked and
// call Lock later; the destructor unlocks only when m_bLocked says the lock is held.
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs) {
    if (bInitialLock) Lock();
  }
  ~CComCritSecLock() {
    if (m_bLocked) Unlock();
  }
  // A copy would carry the same m_bLocked and unlock the section a second time.
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;
  // m_bLocked is a flag and not a count, so pair each further Lock on the same guard with an
  // explicit Unlock; the destructor gives back one level only.
  HRESULT Lock() {
    m_cs.Lock();
    m_bLocked = true;
    return S_OK;
  }
  void Unlock() {
    m_cs.Unlock();
    m_bLocked = false;
  }

 private:
  // Held by reference, so the lock must outlive the guard.
  TLock& m_cs;
  bool m_bLocked = false;
};

// Plain counts for objects used by one thread; atomic counts and a real lock otherwise.
class CComSingleThreadModel {
 public:
  // Returns the value after the change, which the wrappers' Release compares with 0 to decide on
  // deletion.
  static ULONG Increment(LONG* p) { return static_cast<ULONG>(++*p); }
  static ULONG Decrement(LONG* p) { return static_cast<ULONG>(--*p); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using CriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComSingleThreadModel;
};

class CComMultiThreadModel {
 public:
  // Atomic access to a plain LONG, so the counter needs no special type and both models can share
  // the m_dwRef field of the object root.
  static ULONG Increment(LONG* p) { return static_cast<ULONG>(__atomic_add_fetch(p, 1, __ATOMIC_ACQ_REL)); }
  // The acquire-release order makes writes done by other threads before their own Release visible
  // to the thread that reaches 0 and runs the destructor.
  static ULONG Decrement(LONG* p) { return static_cast<ULONG>(__atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL)); }
  using AutoCriticalSection = CComAutoCriticalSection;
  using CriticalSection = CComCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModel;
};
using CComMultiThreadModelNoCS = CComMultiThreadModel;
using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// ---- smart pointers ----------------------------------------------------------------------------

template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  // Adds a reference of its own; the caller keeps the one it had. Use Attach to take over a
  // reference that is already counted.
  CComPtr(T* lp) noexcept : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& o) noexcept : CComPtr(o.p) {}
  // Takes over the reference, so the count does not change and the source ends up empty.
  CComPtr(CComPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~CComPtr() {
    if (p) p->Release();
  }
  // AddRef on the new object comes before Release on the old one, because the old object may hold
  // the last other reference to the new one. Assigning the pointer already held does nothing.
  T* operator=(T* lp) noexcept {
    if (lp != p) {
      if (lp) lp->AddRef();
      T* old = p;
      p = lp;
      // Release comes last, after p has its new value: it can run a destructor that reaches this
      // same pointer again, and that code must not find the old object here.
      if (old) old->Release();
    }
    return p;
  }
  CComPtr& operator=(const CComPtr& o) noexcept {
    *this = o.p;
    return *this;
  }
  CComPtr& operator=(CComPtr&& o) noexcept {
    // Without this test a self-move would set p to null and then release the object. Two distinct
    // pointers to one object are fine: with a count of 2, the old reference goes and the moved one
    // stays, leaving 1.
    if (this != std::addressof(o)) {
      T* old = p;
      p = o.p;
      o.p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  // Lends the pointer without a new reference; it is good only while something still holds the
  // object.
  operator T*() const noexcept { return p; }
  T& operator*() const { return *p; }
  T* operator->() const noexcept { return p; }
  // For out-parameters: the pointer must be empty (it is overwritten without a Release).
  T** operator&() noexcept { return &p; }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator==(T* other) const noexcept { return p == other; }
  bool operator!=(T* other) const noexcept { return p != other; }

  void Release() noexcept {
    T* old = p;
    if (old) {
      // Cleared before the call, so that a destructor coming back to this pointer finds it empty
      // and cannot release it twice.
      p = nullptr;
      old->Release();
    }
  }
  // Takes over the caller's reference without AddRef and releases the one held before. If p2
  // equals p, the caller must still bring a counted reference, since one is released here.
  void Attach(T* p2) noexcept {
    T* old = p;
    p = p2;
    if (old) old->Release();
  }
  // Hands the reference to the caller, who must release it; the destructor then has nothing to do.
  T* Detach() noexcept {
    T* old = p;
    p = nullptr;
    return old;
  }
  // Gives the caller a reference of its own. An empty pointer is copied as null and still returns
  // S_OK.
  HRESULT CopyTo(T** ppT) const noexcept {
    if (!ppT) return E_POINTER;
    *ppT = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    // When this pointer is empty, *pp is left untouched, so the caller should initialize it.
    if (!p) return E_POINTER;
    return p->QueryInterface(IidOf<Q>(), reinterpret_cast<void**>(pp));
  }
  // Identity of the objects behind the pointers (their IUnknown).
  bool IsEqualObject(IUnknown* other) const noexcept {
    if (!p && !other) return true;
    if (!p || !other) return false;
    IUnknown *a = nullptr, *b = nullptr;
    // COM requires an object to return the same IUnknown pointer on every query, whichever
    // interface is asked. Other interface pointers of one object may differ, so comparing p with
    // other directly would not do.
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    bool same = a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) noexcept {
    // The new pointer is written straight into p, so the old reference has to go first. If
    // creation fails, the former object is therefore no longer held.
    Release();
    return ::CoCreateInstance(clsid, outer, ctx, IidOf<T>(), reinterpret_cast<void**>(&p));
  }
  HRESULT CoCreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) noexcept {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    // An unknown ProgID returns here before anything is released, so the pointer keeps its former
    // object, unlike a failure in the CLSID overload.
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, outer, ctx);
  }

  T* p = nullptr;
};

// A CComPtr that asks for its interface when given a pointer of another type. The id defaults to
// the one InterfaceIid gives for T and can be passed explicitly when there is none.
template <class T, const IID* piid = InterfaceIid<T>::value>
class CComQIPtr : public CComPtr<T> {
  static_assert(piid != nullptr, "CComQIPtr needs the interface id");

 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr& o) noexcept : CComPtr<T>(o.p) {}
  // Chosen only for other interface types; a T* goes to the constructor above, which just adds a
  // reference. There is no error code: test the pointer for null to learn whether the interface
  // was found.
  template <class U>
    requires(!std::is_same_v<U, T>)
  CComQIPtr(U* lp) noexcept {
    if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
  }
  T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
  CComQIPtr& operator=(const CComQIPtr& o) noexcept {
    CComPtr<T>::operator=(o.p);
    return *this;
  }
  template <class U>
    requires(!std::is_same_v<U, T>)
  T* operator=(U* lp) noexcept {
    // The query runs while the old reference is still held, since lp may be alive only through it.
    // Attach then takes the reference the query returned, so no AddRef is needed. A null lp or a
    // refused query leaves the pointer empty.
    T* fresh = nullptr;
    if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&fresh));
    this->Attach(fresh);
    return this->p;
  }
};

// CComPtr<IDispatch> with late-bound calls by name or DISPID. Arguments are in declaration order.
class CComDispatchDriver : public CComPtr<IDispatch> {
 public:
  CComDispatchDriver() noexcept = default;
  CComDispatchDriver(IDispatch* lp) noexcept : CComPtr<IDispatch>(lp) {}
  CComDispatchDriver(IUnknown* lp) noexcept {
    if (lp) lp->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&p));
  }
  HRESULT GetIDOfName(LPCOLESTR lpsz, DISPID* pdispid) { return com::DispatchGetIdOfName(p, lpsz, pdispid); }
  HRESULT GetProperty(DISPID dwDispID, VARIANT* pVar) {
    return com::DispatchInvoke(p, dwDispID, DISPATCH_PROPERTYGET, nullptr, 0, pVar);
  }
  // A property put passes the new value as its single argument and has no result.
  HRESULT PutProperty(DISPID dwDispID, const VARIANT* pVar) {
    return com::DispatchInvoke(p, dwDispID, DISPATCH_PROPERTYPUT, pVar, 1, nullptr);
  }
  HRESULT Invoke0(DISPID dispid, VARIANT* pvarRet = nullptr) {
    return com::DispatchInvoke(p, dispid, DISPATCH_METHOD, nullptr, 0, pvarRet);
  }
  HRESULT Invoke1(DISPID dispid, const VARIANT* pvarParam1, VARIANT* pvarRet = nullptr) {
    return com::DispatchInvoke(p, dispid, DISPATCH_METHOD, pvarParam1, 1, pvarRet);
  }
  HRESULT Invoke2(DISPID dispid, const VARIANT* pvarParam1, const VARIANT* pvarParam2, VARIANT* pvarRet = nullptr) {
    // Bitwise copies, made only to have the two arguments side by side in declaration order. They
    // own nothing and are not cleared here; the caller still owns the strings and objects inside.
    VARIANT args[2] = {*pvarParam1, *pvarParam2};
    return com::DispatchInvoke(p, dispid, DISPATCH_METHOD, args, 2, pvarRet);
  }
  HRESULT InvokeN(DISPID dispid, const VARIANT* pvarParams, int nParams, VARIANT* pvarRet = nullptr) {
    return com::DispatchInvoke(p, dispid, DISPATCH_METHOD, pvarParams, static_cast<UINT>(nParams), pvarRet);
  }
  // Looks the name up on every call. For repeated calls, get the DISPID once with GetIDOfName and
  // use the overload above.
  HRESULT Invoke1(LPCOLESTR name, const VARIANT* pvarParam1, VARIANT* pvarRet = nullptr) {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : Invoke1(id, pvarParam1, pvarRet);
  }
};

// ---- CComBSTR ----------------------------------------------------------------------------------

class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  CComBSTR(LPCOLESTR psz) : m_str(SysAllocString(psz)) {}
  // (0, null) gives a null string, while (5, null) allocates room for 5 characters that the caller
  // must fill. With text given, exactly nSize characters are copied, embedded nulls included.
  CComBSTR(int nSize, LPCOLESTR sz) : m_str(nSize > 0 || sz ? SysAllocStringLen(sz, static_cast<UINT>(nSize)) : nullptr) {}
  CComBSTR(std::u16string_view s) : m_str(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  CComBSTR(const CComBSTR& o) : m_str(o.Copy()) {}
  CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const CComBSTR& o) {
    // Copy allocates before Attach frees the old string.
    if (this != std::addressof(o)) Attach(o.Copy());
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& o) noexcept {
    if (this != std::addressof(o)) {
      SysFreeString(m_str);
      m_str = o.m_str;
      o.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR psz) {
    // The new string is allocated before the old one is freed, so psz may point into the current
    // string. Being handed m_str itself changes nothing.
    if (psz != m_str) Attach(SysAllocString(psz));
    return *this;
  }

  unsigned int Length() const noexcept { return SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
  operator BSTR() const noexcept { return m_str; }
  // For out-parameters: the callee overwrites the slot without freeing it, so call Empty first if
  // a string is held.
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }
  // Copies by byte length, not up to the first null, so embedded nulls and an odd number of bytes
  // survive. A null string stays null.
  BSTR Copy() const {
    if (!m_str) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), SysStringByteLen(m_str));
  }
  HRESULT CopyTo(BSTR* pbstr) const {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    // Copy returns null both for a null source and for a failed allocation; only the second is an
    // error.
    return (*pbstr || !m_str) ? S_OK : E_OUTOFMEMORY;
  }
  void Attach(BSTR src) noexcept {
    // Attaching the string already held must not free it, or m_str would point to released memory.
    if (m_str != src) {
      SysFreeString(m_str);
      m_str = src;
    }
  }
  // The caller becomes the owner and must free the result with SysFreeString.
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  // Builds a new string and then swaps it in. Appending 3 characters to "ab" allocates 5, copies 4
  // bytes from the old text, then 6 bytes at character offset 2. If the allocation fails, the old
  // text is unchanged.
  HRESULT Append(LPCOLESTR lpsz, int nLen) {
    if (!lpsz || nLen <= 0) return S_OK;
    UINT old = Length();
    BSTR fresh = SysAllocStringLen(nullptr, old + static_cast<UINT>(nLen));
    if (!fresh) return E_OUTOFMEMORY;
    // Skipped for an empty string, where m_str may be null and is no valid source for memcpy.
    if (old) std::memcpy(fresh, m_str, old * sizeof(OLECHAR));
    std::memcpy(fresh + old, lpsz, static_cast<std::size_t>(nLen) * sizeof(OLECHAR));
    // The old buffer is freed only here, after both copies, so lpsz may point into this very
    // string, as when a string is appended to itself.
    Attach(fresh);
    return S_OK;
  }
  HRESULT Append(LPCOLESTR lpsz) { return lpsz ? Append(lpsz, static_cast<int>(std::char_traits<OLECHAR>::length(lpsz))) : S_OK; }
  HRESULT Append(const CComBSTR& o) { return Append(o.m_str, static_cast<int>(o.Length())); }
  HRESULT Append(OLECHAR ch) { return Append(&ch, 1); }
  CComBSTR& operator+=(const CComBSTR& o) {
    Append(o);
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR s) {
    Append(s);
    return *this;
  }
  // Borrows the buffer: the view is invalid once the string is changed, detached or destroyed. A
  // null string becomes an empty view, which the comparisons below rely on.
  std::u16string_view View() const noexcept { return {m_str ? m_str : u"", Length()}; }
  // Null and empty compare equal, as BSTRs do.
  bool operator==(const CComBSTR& o) const noexcept { return View() == o.View(); }
  // s ends at its first null character, but this string counts its full length, so one with an
  // embedded null does not match any s.
  bool operator==(LPCOLESTR s) const noexcept { return View() == std::u16string_view(s ? s : u""); }
  bool operator!=(const CComBSTR& o) const noexcept { return !(*this == o); }
  // Compares character values, not a language's sort order. Null and empty are equivalent here
  // too, so as keys of an ordered container they are one key.
  bool operator<(const CComBSTR& o) const noexcept { return View() < o.View(); }

  BSTR m_str = nullptr;
};

// ---- CComVariant -------------------------------------------------------------------------------

class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { VariantInit(this); }
  ~CComVariant() { VariantClear(this); }
  CComVariant(const VARIANT& v) {
    // VariantCopy clears its destination first, so the fields must be valid before it runs;
    // uninitialized ones could make it free a random pointer.
    VariantInit(this);
    VariantCopy(this, &v);
  }
  CComVariant(const CComVariant& v) : CComVariant(static_cast<const VARIANT&>(v)) {}
  CComVariant(CComVariant&& v) noexcept {
    *static_cast<VARIANT*>(this) = v;
    // The line above copied the bits, so both variants name the same string or object. Emptying
    // the source leaves one owner; otherwise both destructors would free it.
    VariantInit(&v);
  }
  CComVariant(LPCOLESTR s) {
    VariantInit(this);
    // The type is VT_BSTR even when s is null; bstrVal is then null, which stands for an empty
    // string.
    vt = VT_BSTR;
    bstrVal = SysAllocString(s);
  }
  CComVariant(const CComBSTR& s) {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = s.Copy();
  }
  // VARIANT_TRUE is -1, not 1, so the bool is mapped explicitly instead of being converted.
  CComVariant(bool b) { InitWith(VT_BOOL, &tagVARIANT::boolVal, b ? VARIANT_TRUE : VARIANT_FALSE); }
  // vtSrc only labels the value, nothing is converted: the number goes into lVal whatever the
  // type. It suits types that share that 32-bit field, such as VT_ERROR.
  CComVariant(int n, VARTYPE vtSrc = VT_I4) { InitWith(vtSrc, &tagVARIANT::lVal, n); }
  CComVariant(long n) : CComVariant(static_cast<int>(n)) {}
  CComVariant(unsigned int n) { InitWith(VT_UI4, &tagVARIANT::ulVal, n); }
  CComVariant(short n, VARTYPE vtSrc = VT_I2) { InitWith(vtSrc, &tagVARIANT::iVal, n); }
  CComVariant(BYTE n) { InitWith(VT_UI1, &tagVARIANT::bVal, n); }
  CComVariant(long long n) { InitWith(VT_I8, &tagVARIANT::llVal, n); }
  // The same holds for vtSrc here: VT_DATE works because a date is stored as a double.
  CComVariant(double d, VARTYPE vtSrc = VT_R8) { InitWith(vtSrc, &tagVARIANT::dblVal, d); }
  CComVariant(float f) { InitWith(VT_R4, &tagVARIANT::fltVal, f); }
  CComVariant(IDispatch* p) {
    InitWith(VT_DISPATCH, &tagVARIANT::pdispVal, p);
    // InitWith only stores the pointer; this reference is the one VariantClear gives back in the
    // destructor.
    if (p) p->AddRef();
  }
  CComVariant(IUnknown* p) {
    InitWith(VT_UNKNOWN, &tagVARIANT::punkVal, p);
    if (p) p->AddRef();
  }
  CComVariant& operator=(const CComVariant& v) {
    if (this != std::addressof(v)) VariantCopy(this, &v);
    return *this;
  }
  CComVariant& operator=(CComVariant&& v) noexcept {
    // On a self-move, VariantClear would destroy the value before it could be copied.
    if (this != std::addressof(v)) {
      VariantClear(this);
      *static_cast<VARIANT*>(this) = v;
      VariantInit(&v);
    }
    return *this;
  }
  CComVariant& operator=(const VARIANT& v) {
    if (this != std::addressof(v)) VariantCopy(this, &v);
    return *this;
  }
  template <class T>
  CComVariant& operator=(T value) {
    // Builds a temporary through the matching constructor and moves it in, so the constructors
    // alone decide the type: assigning 5 gives VT_I4, 5.0 gives VT_R8, and true gives VT_BOOL.
    return *this = CComVariant(value);
  }

  HRESULT Clear() { return VariantClear(this); }
  HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
  HRESULT CopyTo(VARIANT* dest) const {
    if (!dest) return E_POINTER;
    // dest may be uninitialized memory, as out-parameters often are. Whatever it held is
    // overwritten and not freed, so a variant in use must be cleared first.
    VariantInit(dest);
    return VariantCopy(dest, this);
  }
  // Takes the contents over without copying. The old value is cleared first, and if that fails src
  // still owns its value.
  HRESULT Attach(VARIANT* src) {
    if (!src) return E_INVALIDARG;
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    *static_cast<VARIANT*>(this) = *src;
    src->vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT Detach(VARIANT* dest) {
    if (!dest) return E_POINTER;
    // Unlike CopyTo, this clears dest, so dest must already be a valid variant. On failure this
    // object keeps its value.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    *dest = *static_cast<VARIANT*>(this);
    vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* src = nullptr) {
    // Without src the value is converted in place, which VariantChangeType allows. With src, the
    // result replaces this value and src is not modified.
    return VariantChangeType(this, src ? src : this, 0, vtNew);
  }
  // Same type and value; objects are equal when they are the same pointer.
  bool operator==(const VARIANT& o) const noexcept;
  bool operator!=(const VARIANT& o) const noexcept { return !(*this == o); }
  // The cast selects the overload for VARIANT; without it this operator would call itself.
  bool operator==(const CComVariant& o) const noexcept { return *this == static_cast<const VARIANT&>(o); }
  bool operator!=(const CComVariant& o) const noexcept { return !(*this == o); }

 private:
  template <class F, class V>
  void InitWith(VARTYPE type, F tagVARIANT::*field, V value) {
    // Sets the type and one union member, and takes no reference or copy; constructors for counted
    // types do that themselves.
    VariantInit(this);
    vt = type;
    this->*field = static_cast<F>(value);
  }
};

// ---- connection helpers ------------------------------------------------------------------------

// Finds the connection point for iid on the container behind pUnkCP and advises pUnk.
HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw);
// dw is the cookie that AtlAdvise stored through pdw, and iid must be the same interface, since
// cookies belong to one connection point.
HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw);
// Sets the thread's error object for a failing method (source = the ProgID of clsid when known).
HRESULT AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = E_FAIL);

// ---- module ------------------------------------------------------------------------------------

struct _ATL_CATMAP_ENTRY {
  int iType;
  const CATID* pcatid;
};
// Ends a category map, with a null pcatid, so a map carries no separate length.
inline constexpr int _ATL_CATMAP_ENTRY_END = 0;
inline constexpr int _ATL_CATMAP_ENTRY_IMPLEMENTED = 1;
inline constexpr int _ATL_CATMAP_ENTRY_REQUIRED = 2;

using _ATL_CREATORFUNC = HRESULT (*)(void* pv, REFIID riid, LPVOID* ppv);

// One row per creatable class, filled in by OBJECT_ENTRY. The initializers are positional, so a
// change in the order of these fields must be matched in OBJECT_ENTRY and END_OBJECT_MAP.
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  _ATL_CREATORFUNC pfnGetClassObject;  // creates the class factory, given pfnCreateInstance
  // Receives the outer unknown as pv, or null for a standalone object.
  _ATL_CREATORFUNC pfnCreateInstance;
  IUnknown* pCF;  // the cached class factory
  DWORD dwRegister;
  const OLECHAR* (*pfnGetObjectDescription)();
  // Returns null for a class without a category map, which is the default from CComObjectRootBase.
  const _ATL_CATMAP_ENTRY* (*pfnGetCategoryMap)();
  void (*pfnObjectMain)(bool bStarting);
};

class CAtlModule;
// The module that objects lock by default: the first module object constructed.
extern CAtlModule* _pAtlModule;

class CAtlModule {
 public:
  CAtlModule() noexcept;
  virtual ~CAtlModule();
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  // Returns the new count. Lock and Unlock must balance: an extra Lock keeps the server loaded,
  // and an extra Unlock could let it unload while objects are alive.
  virtual LONG Lock() { return ++m_nLockCnt; }
  virtual LONG Unlock() { return --m_nLockCnt; }
  LONG GetLockCount() const { return m_nLockCnt.load(); }

  // Runs the registrar script stored as resource type "REGISTRY" in the module's instance, with
  // %MODULE% (the module's file name) and the extra replacements.
  virtual HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister,
                                             const atl::rgs::Replacements* extra = nullptr);
  HRESULT UpdateRegistryFromText(std::u16string_view script, BOOL bRegister,
                                 const atl::rgs::Replacements* extra = nullptr);
  virtual HRESULT AddCommonRGSReplacements(atl::rgs::Replacements* replacements);

  // The module whose GetClassObject is creating a class factory on this thread (null otherwise).
  static CAtlModule* FactoryModuleInCreation();

  HINSTANCE m_hInst = nullptr;
  GUID m_libid = GUID_NULL;
  // Atomic because objects on different threads lock and unlock the module without taking
  // m_csObjMap.
  std::atomic<LONG> m_nLockCnt{0};
  CComCriticalSection m_csObjMap;
};

class CComModule : public CAtlModule {
 public:
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr);
  // Releases the cached class factories and tells each class the module is ending.
  void Term();

  // The class factory of a CLSID in the object map (created once under the module lock, then
  // cached); CLASS_E_CLASSNOTAVAILABLE for other CLSIDs.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
  // Runs each class's registration in map order, then its component categories; stops at the
  // first failure. pCLSID limits the work to one class.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
  // Makes the map's classes creatable in this process (CoRegisterClassObject) and back.
  HRESULT RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags);
  HRESULT RevokeClassObjects();

  // The in-process server entry points.
  HRESULT DllCanUnloadNow() { return GetLockCount() == 0 ? S_OK : S_FALSE; }
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    return GetClassObject(rclsid, riid, ppv);
  }
  // The type library is included by default here, whereas RegisterServer itself leaves it out
  // unless asked.
  HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) { return RegisterServer(bRegTypeLib); }

  // The type library's registration (there is no type library file: the keys name the module):
  // HKCR\TypeLib\{libid}\<major.minor> = helpString with 0\win32 = the module, FLAGS and
  // HELPDIR. Registered after the classes when asked and a LIBID was given to Init; a failure
  // gives SELFREG_E_TYPELIB.
  void SetTypeLibInfo(WORD major, WORD minor, std::u16string helpString) {
    // Only stores the values, so call this before registering; otherwise version 1.0 and an empty
    // help string are in place.
    m_typeLibMajor = major;
    m_typeLibMinor = minor;
    m_typeLibHelpString = std::move(helpString);
  }
  HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) { return UnregisterServer(bUnRegTypeLib); }

  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;

 private:
  static HRESULT UpdateCategories(const _ATL_OBJMAP_ENTRY& e, bool doRegister);
  HRESULT UpdateTypeLib(bool doRegister);

  WORD m_typeLibMajor = 1;
  WORD m_typeLibMinor = 0;
  std::u16string m_typeLibHelpString;
};

// The table is static but not const, since its rows also hold state that changes at run time, such
// as the cached factory in pCF.
#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
// The class's own typedefs choose its factory and how it may be aggregated. The first creator
// makes the factory and the second makes the object; the factory gets the second one as its pv and
// calls it for each CreateInstance.
#define OBJECT_ENTRY(clsid, class)                                                             \
  {&clsid, class ::UpdateRegistry, class ::_ClassFactoryCreatorClass::CreateInstance,         \
   class ::_CreatorClass::CreateInstance, nullptr, 0, class ::GetObjectDescription,            \
   class ::GetCategoryMap, class ::ObjectMain},
// The row of nulls marks the end of the map, so it must stay last.
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};
