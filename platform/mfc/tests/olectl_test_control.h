// A small ActiveX control for the tests ("Gauge": a value with a label), its dispatch wrapper
// as a host writes one, and an in-memory stream.
#pragma once

#include <string>
#include <vector>

#include "afxctl.h"
#include "afxocc_.h"

// Declares both sides of the gauge tests: the control, its property page, the wrapper a host uses,
// and a stream to save into. A call on CGauge travels by dispatch id to the control's dispatch map
// and on to a CGaugeCtrl member, and FireChanged carries changes back to the host's event sink.
// GaugeLog is the shared record that lets tests see lifetimes and order from outside. The GUIDs
// here must equal the ones spelled out again in the IMPLEMENT_OLECREATE_EX lines.
inline constexpr GUID kGaugeClsid = {0x0F9E5C4A, 0x6B1D, 0x4E27, {0x9A, 0x3C, 0x2B, 0x7D, 0x8E, 0x1F, 0x4A, 0x29}};
inline constexpr GUID kGaugeEventsIid = {0x0F9E5C4B, 0x6B1D, 0x4E27, {0x9A, 0x3C, 0x2B, 0x7D, 0x8E, 0x1F, 0x4A, 0x29}};
inline constexpr GUID kGaugePageClsid = {0x0F9E5C4C, 0x6B1D, 0x4E27, {0x9A, 0x3C, 0x2B, 0x7D, 0x8E, 0x1F, 0x4A, 0x29}};

// What the gauge did, in order, and how many gauges are alive.
struct GaugeLog {
  static int& Live() {
    // A static local of an inline function is one object for the whole program, so the control and
    // the test files see the same count.
    static int live = 0;
    return live;
  }
  static std::vector<std::string>& Steps() {
    static std::vector<std::string> steps;
    return steps;
  }
  // The version the next gauges save (1 or 2); version 2 added "Flat".
  static int& Version() {
    static int version = 2;
    return version;
  }
};

class CGaugeCtrl : public COleControl {
  DECLARE_DYNCREATE(CGaugeCtrl)

 public:
  CGaugeCtrl();
  ~CGaugeCtrl() override;

  // Zero and an empty label hold just until DoPropExchange brings in the defaults, 5 and "Gauge".
  LONG m_lValue = 0;
  BOOL m_bFlat = TRUE;
  CString m_strLabel;
  // Written on loading and left alone by a save.
  DWORD m_dwLoadedVersion = 0;
  int m_nActivations = 0;

  void DoPropExchange(CPropExchange* pPX) override;
  HRESULT OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) override;
  // Id 1 is the first custom entry in the event map; the parameter types must agree with that
  // entry and with the host's ON_EVENT line.
  void FireChanged(LONG value, LPCWSTR label) { FireEvent(1, EVENT_PARAM(VTS_I4 VTS_BSTR), value, label); }

 protected:
  void OnValueChanged();
  BSTR GetLabel();
  void SetLabel(LPCWSTR label);
  LONG GetActivations() { return m_nActivations; }
  BOOL Step(LONG by);
  BSTR Describe(LPCWSTR prefix, short n);
  void Fail();
  void AboutBox() { GaugeLog::Steps().push_back("about"); }
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();

  DECLARE_MESSAGE_MAP()
  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()
  DECLARE_PROPPAGEIDS(CGaugeCtrl)
  DECLARE_OLECREATE_EX(CGaugeCtrl)
};

class CGaugePropPage : public COlePropertyPage {
  DECLARE_DYNCREATE(CGaugePropPage)

 public:
  CGaugePropPage();
  CString m_strLabel;
  int m_nFlat = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  DECLARE_OLECREATE_EX(CGaugePropPage)
};

// The host's wrapper, in the form class wizards write them.
class CGauge : public CWnd {
 public:
  LONG GetValue() {
    LONG result = 0;
    // The ids in this class are positions in the control's dispatch map, so a change of order
    // there has to be repeated here.
    GetProperty(1, VT_I4, &result);
    return result;
  }
  void SetValue(LONG value) { SetProperty(1, VT_I4, value); }
  CString GetLabel() {
    CString result;
    GetProperty(2, VT_BSTR, &result);
    return result;
  }
  void SetLabel(LPCWSTR label) { SetProperty(2, VT_BSTR, label); }
  BOOL Step(LONG by) {
    BOOL result = FALSE;
    // One type code per argument: InvokeHelper is variadic and reads its arguments by this list,
    // so the two must match.
    static BYTE parms[] = VTS_I4;
    InvokeHelper(4, DISPATCH_METHOD, VT_BOOL, &result, parms, by);
    return result;
  }
  CString Describe(LPCWSTR prefix, short n) {
    CString result;
    static BYTE parms[] = VTS_BSTR VTS_I2;
    InvokeHelper(5, DISPATCH_METHOD, VT_BSTR, &result, parms, prefix, n);
    return result;
  }
  void Fail() { InvokeHelper(6, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  // The control maps this put to SetNotSupported, so the call ends in a COleDispatchException.
  void SetActivations(LONG n) { SetProperty(3, VT_I4, n); }
  void AboutBox() { InvokeHelper(DISPID_ABOUTBOX, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
};

// An IStream over bytes in memory (one reference is the caller's).
class TestMemoryStream : public IStream {
 public:
  std::vector<BYTE> bytes;
  std::size_t pos = 0;
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs; }
  // Counts but does not delete, so a stream can be a local variable.
  ULONG Release() override { return --refs; }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER n) override {
    // Leaves the position alone, even if it now lies beyond the end; Read then returns nothing.
    bytes.resize(static_cast<std::size_t>(n.QuadPart));
    return S_OK;
  }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};
