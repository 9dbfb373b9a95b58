// The wave player ActiveX control: a voice document and its view in a flat frame inside the
// control's window, offered to scripts and containers through the dispatch interface
// `_DVantorelWav` (open a local or server file or a stored message, play and record on the sound
// card or the telephone, save, log in to the service provider), its property page, and the
// module's registration.
//
// The control claims no safety for untrusted scripts or data: it takes paths, writes files and
// logs the user in, so it reports no safety option, refuses to be marked safe and registers no
// "safe" component category.
//
// Thread affinity: the container's user-interface thread.
#pragma once

#include "afxctl.h"
#include "com/ocidl.h"
#include "uicommon/activex_doc_control.h"

class CWaveDoc;
class CWaveView;

// The identities of the control's type (the class id is CVantorelWavCtrl::guid).
inline constexpr GUID kVantorelWavTypeLib = {0xAA7B9CA7, 0xC39A, 0x4980, {0xA4, 0x36, 0x6C, 0xEF, 0x45, 0x7D, 0x83, 0x2F}};
inline constexpr IID kVantorelWavDispatch = {0xF67648AA, 0x5117, 0x4A8A, {0x8C, 0xCC, 0xA6, 0xC4, 0xDC, 0xE4, 0x61, 0x12}};
inline constexpr IID kVantorelWavEvents = {0x136D4B4B, 0x9BF1, 0x4513, {0xA9, 0x21, 0xCA, 0x6E, 0xC7, 0x58, 0xA0, 0x18}};
inline constexpr CLSID kVantorelWavClsid = {0x291D2D01, 0x6578, 0x4897, {0xBD, 0x0D, 0x60, 0x96, 0xDD, 0xCA, 0x6E, 0x14}};
inline constexpr CLSID kVantorelWavPropPageClsid = {0xE61A42B3, 0xAF5F, 0x4CED, {0x99, 0xC7, 0xA2, 0x12, 0xA3, 0x9D, 0x92, 0x4E}};

// The control's dispatch ids.
namespace wave_dispid {
enum : DISPID {
  kWaveFilename = 1,
  kRecordFormat,
  kDrawBorder,
  kEditMode,
  kTelephoneNumber,
  kMessageId,
  kOpenDocument,
  kChangeProperties,
  kPlay,
  kPause,
  kRecord,
  kStop,
  kCanPlay,
  kCanRecord,
  kCanPause,
  kCanStop,
  kSetVirtualFilename,
  kNewDocument,
  kSaveAsTemp,
  kIsModified,
  kLogin,
  kSaveModified,
  kCloseDocument,
  kGetDefaultPhoneNumber,
  kSaveDocument,
  kClosePlayingDocument,
  kResetModifiedFlag,
};
}  // namespace wave_dispid

// The view's frame inside the control: no client edge and no border, so the view fills it.
class CFlatFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CFlatFrameWnd)

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  DECLARE_MESSAGE_MAP()
};

class CVantorelWavCtrl : public CActiveXDocControl {
  DECLARE_DYNCREATE(CVantorelWavCtrl)

 public:
  CVantorelWavCtrl();
  ~CVantorelWavCtrl() override;

  void DoPropExchange(CPropExchange* pPX) override;
  HRESULT OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) override;
  DWORD GetMiscStatus() const override { return 0x20191; }
  IUnknown* GetInterfaceHook(const IID& iid) override;

  // The hosted document and view (null without a control window).
  CWaveDoc* GetWaveDoc() const;
  CWaveView* GetWaveView() const;

  // Persisted and dispatch properties.
  CString m_strWaveFilename;
  LONG m_dwRecordFormat = 0;
  BOOL m_bDrawBorder = FALSE;
  BOOL m_bEditMode = TRUE;
  CString m_strTelephoneNumber;
  LONG m_dwMessageId = 0;
  BOOL m_bOpenDocument = FALSE;
  BOOL m_bChangeProperties = FALSE;
  CString m_strLoginProfile;
  BOOL m_bDoOpenDocument = FALSE;
  BOOL m_bLoggedInByControl = FALSE;
  CString m_strDefaultPhoneNumber;

  // Dispatch members (public so that hosts in this process may call them directly too).
  void Play();
  void Pause();
  void Record();
  void Stop();
  BOOL CanPlay() { return TRUE; }
  BOOL CanRecord();
  BOOL CanPause() { return TRUE; }
  BOOL CanStop() { return TRUE; }
  void SetVirtualFilename(LPCWSTR name);
  void NewDocument();
  BOOL SaveAsTemp(LPCWSTR name);
  BOOL IsModifiedDoc();
  BOOL Login(LPCWSTR profile);
  BOOL SaveModified();
  void CloseDocument();
  void GetDefaultPhoneNumber(BSTR* number);
  BOOL SaveDocument(LPCWSTR name);
  void ClosePlayingDocument();
  void ResetModifiedFlag();
  void AboutBox();

  // Opens `name` in the hosted document when the control has its window (otherwise at the next
  // in-place activation, when bOpenDocument is set).
  void DoOpenDocument(const CString& name);

 protected:
  void OnStrWaveFilenameChanged();
  void OnDrawBorderChanged();
  void OnEditModeChanged();
  void OnMessageIdChanged();
  void OnChangePropertiesChanged();
  void OnModifiedOnly() { SetModifiedFlag(); }
  void OnNoEffect() {}
  void SendViewCommand(UINT id);

  DECLARE_MESSAGE_MAP()
  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()
  DECLARE_PROPPAGEIDS(CVantorelWavCtrl)
  DECLARE_OLECREATE_EX(CVantorelWavCtrl)

 private:
  struct XObjSafe : IObjectSafety {
    CVantorelWavCtrl* outer = nullptr;
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer->ExternalQueryInterface(&riid, ppv); }
    ULONG AddRef() override { return outer->ExternalAddRef(); }
    ULONG Release() override { return outer->ExternalRelease(); }
    HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;
  } m_xObjSafe;
};

class CVantorelWavPropPage : public COlePropertyPage {
  DECLARE_DYNCREATE(CVantorelWavPropPage)

 public:
  CVantorelWavPropPage();
  DECLARE_OLECREATE_EX(CVantorelWavPropPage)
};

// The module's self-registration: the type library's keys, then every class of the module;
// SELFREG_E_TYPELIB or SELFREG_E_CLASS on failure.
HRESULT WaveControlRegisterServer();
HRESULT WaveControlUnregisterServer();
