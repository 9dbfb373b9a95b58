/*
 * Table-driven plumbing for COM objects: QueryInterface over a map of casts and functions, and
 * event connections over a map of connection points. AtlAdvise asks the container for the point of
 * an interface id and calls its Advise, which stores the sink in a CComConnectionSinks list. That
 * list owns one reference per sink: Add takes it over from the caller, Remove hands it back, and
 * the destructor releases what is left. Error reporting and variant comparison stand apart from
 * this.
 */
#include <cstring>
#include <vector>

#include "atl/atlcom.h"

HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pThis || !entries) return E_INVALIDARG;
  // IUnknown is the first entry, which must be a plain interface.
  if (iid == IID_IUnknown && entries[0].cast) {
    // The same entry answers IID_IUnknown each time, which keeps the object's identity pointer
    // constant, as COM requires.
    auto* unk = static_cast<IUnknown*>(entries[0].cast(pThis));
    unk->AddRef();
    *ppv = unk;
    return S_OK;
  }
  for (const _ATL_INTMAP_ENTRY* e = entries; e->cast || e->func; ++e) {
    // An entry without an interface id is blind: its cast or function is tried for whatever id is
    // asked.
    bool blind = e->piid == nullptr;
    if (!blind && *e->piid != iid) continue;
    if (e->cast) {
      // The cast yields a void pointer, so it must already point at an interface that begins with
      // IUnknown.
      auto* unk = static_cast<IUnknown*>(e->cast(pThis));
      unk->AddRef();
      *ppv = unk;
      return S_OK;
    }
    // A function entry supplies its own reference, so there is no AddRef here. Only S_OK ends the
    // search with success; a failure ends it for a named entry, while a blind one lets the later
    // entries try.
    HRESULT hr = e->func(pThis, iid, ppv);
    if (hr == S_OK) return S_OK;
    *ppv = nullptr;
    if (!blind && FAILED(hr)) return hr;
  }
  return E_NOINTERFACE;
}

// ---- connection points -------------------------------------------------------------------------

CComConnectionSinks::~CComConnectionSinks() {
  std::vector<CONNECTDATA> sinks;
  // The list is emptied first, so a sink that calls back during its Release finds no half-released
  // entries.
  sinks.swap(m_sinks);
  for (CONNECTDATA& c : sinks) c.pUnk->Release();
}

DWORD CComConnectionSinks::Add(IUnknown* sink) {
  DWORD cookie = m_nextCookie++;
  // After 0xFFFFFFFF the counter goes on at 1, because Advise uses 0 for no connection.
  if (m_nextCookie == 0) m_nextCookie = 1;
  m_sinks.push_back({sink, cookie});
  return cookie;
}

IUnknown* CComConnectionSinks::Remove(DWORD cookie) {
  for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
    if (it->dwCookie == cookie) {
      IUnknown* sink = it->pUnk;
      m_sinks.erase(it);
      return sink;
    }
  return nullptr;
}

std::vector<CONNECTDATA> CComConnectionSinks::Snapshot() const {
  std::vector<CONNECTDATA> out = m_sinks;
  // Each copied entry carries its own reference, so a sink stays alive even if it is removed
  // meanwhile. The caller must release them.
  for (CONNECTDATA& c : out) c.pUnk->AddRef();
  return out;
}

// The pointer is borrowed: no reference is added.
IUnknown* CComConnectionSinks::First() const { return m_sinks.empty() ? nullptr : m_sinks.front().pUnk; }

HRESULT CComConnectionPointObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CComConnectionPointObject::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = *m_piid;
  return S_OK;
}

HRESULT CComConnectionPointObject::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  return m_owner(m_self)->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
}

HRESULT CComConnectionPointObject::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  // A limit of 0 means no limit; with a limit of 1, a second Advise is refused until the first
  // sink is removed.
  if (m_maxSinks && m_vec.Count() >= m_maxSinks) return CONNECT_E_ADVISELIMIT;
  IUnknown* sink = nullptr;
  // The sink is stored as the point's own interface, and the reference this call gives passes to
  // the list.
  if (FAILED(pUnkSink->QueryInterface(*m_piid, reinterpret_cast<void**>(&sink))) || !sink)
    return CONNECT_E_CANNOTCONNECT;
  *pdwCookie = m_vec.Add(sink);
  return S_OK;
}

HRESULT CComConnectionPointObject::Unadvise(DWORD dwCookie) {
  IUnknown* sink = m_vec.Remove(dwCookie);
  if (!sink) return CONNECT_E_NOCONNECTION;
  sink->Release();  // last: the sink may be the container itself
  return S_OK;
}

HRESULT CComConnectionPointObject::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<CONNECTDATA> sinks = m_vec.Snapshot();
  HRESULT hr = com::CreateConnectionsEnum(sinks.data(), static_cast<ULONG>(sinks.size()), ppEnum);
  // Gives back the references of Snapshot, whether or not the enumerator was made.
  for (CONNECTDATA& c : sinks) c.pUnk->Release();
  return hr;
}

HRESULT AtlFindConnectionPoint(void* pThis, const _ATL_CONNMAP_ENTRY* entries, REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  for (const _ATL_CONNMAP_ENTRY* e = entries; e && e->get; ++e) {
    IConnectionPoint* cp = e->get(pThis);
    IID iid;
    if (SUCCEEDED(cp->GetConnectionInterface(&iid)) && iid == riid) {
      // The map returns a borrowed pointer, so the caller's reference is added here.
      cp->AddRef();
      *ppCP = cp;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT AtlEnumConnectionPoints(void* pThis, const _ATL_CONNMAP_ENTRY* entries, IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::vector<IConnectionPoint*> points;
  for (const _ATL_CONNMAP_ENTRY* e = entries; e && e->get; ++e) points.push_back(e->get(pThis));
  return com::CreateConnectionPointsEnum(points.data(), static_cast<ULONG>(points.size()), ppEnum);
}

namespace {

HRESULT AtlConnectionPointOf(IUnknown* pUnkCP, const IID& iid, IConnectionPoint** point) {
  if (!pUnkCP) return E_INVALIDARG;
  CComPtr<IConnectionPointContainer> container;
  HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  return container->FindConnectionPoint(iid, point);
}

}  // namespace

HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, LPDWORD pdw) {
  if (!pdw) return E_INVALIDARG;
  CComPtr<IConnectionPoint> point;
  HRESULT hr = AtlConnectionPointOf(pUnkCP, iid, &point);
  return FAILED(hr) ? hr : point->Advise(pUnk, pdw);
}

HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
  CComPtr<IConnectionPoint> point;
  HRESULT hr = AtlConnectionPointOf(pUnkCP, iid, &point);
  return FAILED(hr) ? hr : point->Unadvise(dw);
}

HRESULT AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid, HRESULT hRes) {
  LPOLESTR progId = nullptr;
  // The result may be ignored: without a ProgID the pointer stays null, which CoTaskMemFree
  // accepts.
  ProgIDFromCLSID(clsid, &progId);
  com::ReportError(hRes, lpszDesc, progId, iid);
  CoTaskMemFree(progId);
  return hRes;
}

bool CComVariant::operator==(const VARIANT& o) const noexcept {
  // Nothing is converted: a VT_I2 of 5 differs from a VT_I4 of 5.
  if (vt != o.vt) return false;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR:
      // Comparing by byte length takes in embedded nulls and makes a null BSTR equal to an empty
      // one.
      return SysStringByteLen(bstrVal) == SysStringByteLen(o.bstrVal) &&
             (SysStringByteLen(bstrVal) == 0 || std::memcmp(bstrVal, o.bstrVal, SysStringByteLen(bstrVal)) == 0);
    case VT_I1: case VT_UI1: return bVal == o.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return iVal == o.iVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: return lVal == o.lVal;
    case VT_R4: return fltVal == o.fltVal;
    case VT_R8: case VT_DATE: return dblVal == o.dblVal;
    default: return llVal == o.llVal;  // 64-bit values, currency and pointers
  }
}
