// The test gauge control: maps, persistence and lifetime steps.
#include "olectl_test_control.h"

#include "data/olectl_res.h"

#include <algorithm>
#include <cstring>

// Implements the gauge control, its property page and the in-memory stream. Automation calls enter
// through the dispatch map and reach members or methods; changing the value marks the control
// modified and fires Changed to the host. DoPropExchange is the single description of the
// persistent state, used for loading, saving and defaults alike. Construction, activation, window
// creation and destruction append to GaugeLog, whose order the tests compare. The property page
// reaches the control through the property names in the dispatch map.
IMPLEMENT_DYNCREATE(CGaugeCtrl, COleControl)

BEGIN_MESSAGE_MAP(CGaugeCtrl, COleControl)
  ON_WM_CREATE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CGaugeCtrl, COleControl)
  DISP_PROPERTY_NOTIFY(CGaugeCtrl, "Value", m_lValue, OnValueChanged, VT_I4)
  DISP_PROPERTY_EX(CGaugeCtrl, "Label", GetLabel, SetLabel, VT_BSTR)
  DISP_PROPERTY_EX(CGaugeCtrl, "Activations", GetActivations, SetNotSupported, VT_I4)
  DISP_FUNCTION(CGaugeCtrl, "Step", Step, VT_BOOL, VTS_I4)
  DISP_FUNCTION(CGaugeCtrl, "Describe", Describe, VT_BSTR, VTS_BSTR VTS_I2)
  DISP_FUNCTION(CGaugeCtrl, "Fail", Fail, VT_EMPTY, VTS_NONE)
  DISP_PROPERTY(CGaugeCtrl, "Flat", m_bFlat, VT_BOOL)
  DISP_STOCKPROP_BACKCOLOR()
  DISP_FUNCTION_ID(CGaugeCtrl, "AboutBox", DISPID_ABOUTBOX, AboutBox, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CGaugeCtrl, COleControl)
  EVENT_CUSTOM("Changed", FireChanged, VTS_I4 VTS_BSTR)
  EVENT_STOCK_CLICK()
END_EVENT_MAP()

BEGIN_PROPPAGEIDS(CGaugeCtrl, 1)
  PROPPAGEID(kGaugePageClsid)
END_PROPPAGEIDS(CGaugeCtrl)

IMPLEMENT_OLECREATE_EX(CGaugeCtrl, "Veldra.TestGauge.1", 0x0F9E5C4A, 0x6B1D, 0x4E27, 0x9A, 0x3C, 0x2B, 0x7D, 0x8E,
                       0x1F, 0x4A, 0x29)

BOOL CGaugeCtrl::CGaugeCtrlFactory::UpdateRegistry(BOOL bRegister) {
  // The type library has its own GUID, apart from those of the class, the events and the page; the
  // 1, 0 passed below becomes the "1.0" under the Version key.
  static const GUID typeLib = {0x0F9E5C4D, 0x6B1D, 0x4E27, {0x9A, 0x3C, 0x2B, 0x7D, 0x8E, 0x1F, 0x4A, 0x29}};
  if (bRegister)
    return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, 0, 0, afxRegApartmentThreading,
                                      0x20191, typeLib, 1, 0);
  return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

CGaugeCtrl::CGaugeCtrl() {
  // Names the interface for properties and methods and the one for events; the second has to be
  // the GUID under which a host connects its sink.
  InitializeIIDs(&IID_IDispatch, &kGaugeEventsIid);
  SetInitialSize(80, 30);
  ++GaugeLog::Live();
  GaugeLog::Steps().push_back("construct");
}

CGaugeCtrl::~CGaugeCtrl() {
  // Balances the increment in the constructor, so a count of zero means that no gauge has leaked.
  --GaugeLog::Live();
  GaugeLog::Steps().push_back("destruct");
}

void CGaugeCtrl::DoPropExchange(CPropExchange* pPX) {
  // Comes first because the version belongs ahead of the properties. The high word is the major
  // number, so 0x00020000 is version 2.0.
  ExchangeVersion(pPX, GaugeLog::Version() == 1 ? 0x00010000 : 0x00020000);
  COleControl::DoPropExchange(pPX);
  // The last argument is the value taken when the data has no such property, so 5 and not the
  // member's initial 0 is what a fresh gauge shows.
  PX_Long(pPX, u"Value", m_lValue, 5);
  PX_String(pPX, u"Label", m_strLabel, u"Gauge");
  // Added in version 2: older data has none and loads the default.
  if (pPX->IsLoading() || GaugeLog::Version() >= 2) PX_Bool(pPX, u"Flat", m_bFlat, TRUE);
  if (pPX->IsLoading()) m_dwLoadedVersion = pPX->GetVersion();
}

HRESULT CGaugeCtrl::OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) {
  ++m_nActivations;
  // Recorded before the base call, because that call creates the window and the tests expect
  // "activate" ahead of "create".
  GaugeLog::Steps().push_back("activate");
  return COleControl::OnActivateInPlace(bUIActivate, pMsg);
}

int CGaugeCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  GaugeLog::Steps().push_back("create");
  return COleControl::OnCreate(lpCreateStruct);
}

void CGaugeCtrl::OnDestroy() {
  // The site is still connected while the window goes: this event reaches the host.
  GaugeLog::Steps().push_back("destroy");
  // The -1 is just a marker for the host; m_lValue keeps its value.
  FireChanged(-1, u"closing");
  COleControl::OnDestroy();
}

// Called by the dispatch map once the new value is already in m_lValue, so all that remains is to
// report it.
void CGaugeCtrl::OnValueChanged() {
  SetModifiedFlag();
  FireChanged(m_lValue, m_strLabel);
}

// Returns a new string that the caller has to free.
BSTR CGaugeCtrl::GetLabel() { return SysAllocString(m_strLabel.GetString()); }

void CGaugeCtrl::SetLabel(LPCWSTR label) {
  m_strLabel = label;
  // Marks the control for saving but fires no Changed event, unlike a new value or a step.
  SetModifiedFlag();
}

BOOL CGaugeCtrl::Step(LONG by) {
  m_lValue += by;
  SetModifiedFlag();
  FireChanged(m_lValue, m_strLabel);
  // The value is not clamped; the result tells whether it is still below 100. From 42, a step of 3
  // gives 45 and TRUE; a further 60 gives 105 and FALSE, and 105 stays.
  return m_lValue < 100;
}

BSTR CGaugeCtrl::Describe(LPCWSTR prefix, short n) {
  CString s;
  s.Format(u"%s:%d:%d", prefix, static_cast<int>(m_lValue), static_cast<int>(n));
  return SysAllocString(s.GetString());
}

// The error crosses the dispatch call and reaches the host's wrapper as a COleDispatchException
// with this code and text.
void CGaugeCtrl::Fail() { ThrowError(CTL_E_ILLEGALFUNCTIONCALL, u"Not now"); }

// ---- CGaugePropPage.

IMPLEMENT_DYNCREATE(CGaugePropPage, COlePropertyPage)

IMPLEMENT_OLECREATE_EX(CGaugePropPage, "Veldra.TestGaugePage.1", 0x0F9E5C4C, 0x6B1D, 0x4E27, 0x9A, 0x3C, 0x2B, 0x7D,
                       0x8E, 0x1F, 0x4A, 0x29)

BOOL CGaugePropPage::CGaugePropPageFactory::UpdateRegistry(BOOL) { return TRUE; }

CGaugePropPage::CGaugePropPage() : COlePropertyPage(IDD_CTL_PAGE, IDS_CTL_PAGE) {}

void CGaugePropPage::DoDataExchange(CDataExchange* pDX) {
  // The property has to be in the member before DDX_Text shows it, so the DDP_ line precedes its
  // DDX_ partner. The name must match the dispatch map.
  DDP_Text(pDX, IDC_CTL_PAGE_LABEL, m_strLabel, u"Label");
  DDX_Text(pDX, IDC_CTL_PAGE_LABEL, m_strLabel);
  DDP_Check(pDX, IDC_CTL_PAGE_FLAT, m_nFlat, u"Flat");
  DDX_Check(pDX, IDC_CTL_PAGE_FLAT, m_nFlat);
}

// ---- TestMemoryStream.

HRESULT TestMemoryStream::QueryInterface(REFIID riid, void** ppv) {
  if (riid != IID_IUnknown && riid != IID_IStream && riid != IID_ISequentialStream) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT TestMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  // Yields zero at or beyond the end, and a short count near it: with 10 bytes, position 8 and a
  // request for 4, it is 2. The result is S_OK even then, so callers must look at the count.
  const std::size_t n = pos < bytes.size() ? std::min<std::size_t>(cb, bytes.size() - pos) : 0;
  if (n) std::memcpy(pv, bytes.data() + pos, n);
  pos += n;
  if (pcbRead) *pcbRead = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT TestMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  // Overwrites in place and grows when needed; after a seek beyond the end, the gap is filled with
  // zeros.
  if (bytes.size() < pos + cb) bytes.resize(pos + cb);
  if (cb) std::memcpy(bytes.data() + pos, pv, cb);
  pos += cb;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT TestMemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  // An origin other than start or current counts from the end.
  long long base = dwOrigin == STREAM_SEEK_SET ? 0 : dwOrigin == STREAM_SEEK_CUR ? static_cast<long long>(pos)
                                                                                  : static_cast<long long>(bytes.size());
  const long long to = base + dlibMove.QuadPart;
  // Refused before anything changes, so the position survives. A target beyond the end is accepted
  // and the bytes do not grow until a write.
  if (to < 0) return STG_E_INVALIDFUNCTION;
  pos = static_cast<std::size_t>(to);
  if (plibNewPosition) plibNewPosition->QuadPart = pos;
  return S_OK;
}
