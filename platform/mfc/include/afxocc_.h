// The container side of ActiveX controls: a site per control (client site, in-place site,
// ambient properties, event sink) and the container that keeps a window's sites. Windows
// reach them through CWnd::CreateControl, InvokeHelper, GetProperty/SetProperty and event sink
// maps; dialogs through template items whose class is "{CLSID}" (AfxEnableControlContainer).
//
// Order of destruction of a control: the site deactivates it in place (the control's window
// goes, with its WM_DESTROY handlers, while the control is still connected), disconnects the
// event sink, closes the object, lets go of the client site and releases the control.
#pragma once

#include <memory>
#include <vector>

#include "afxctl.h"

class COleControlContainer;
struct AfxSiteInterfaces;

class COleControlSite {
 public:
  explicit COleControlSite(COleControlContainer* pCtrlCont);
  virtual ~COleControlSite();
  COleControlSite(const COleControlSite&) = delete;
  COleControlSite& operator=(const COleControlSite&) = delete;

  // Creates the control, gives it its client site, loads pPersist (or starts it afresh),
  // activates it in place at rect in the container window, and connects the event sink.
  // pWndCtrl (may be null) becomes the wrapper of the control's window.
  HRESULT CreateControl(CWnd* pWndCtrl, REFCLSID clsid, LPCWSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, UINT nID, IStream* pPersist = nullptr);
  // Deactivation, event sink, Close, release — in that order.
  void DestroyControl();
  // Moves and sizes the control (extent, then position).
  void MoveControl(const RECT& rect);
  // Calls through the control's dispatch interface (throws COleDispatchException).
  void InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, const BYTE* pbParamInfo,
                     const AfxInvokeArg* pArgs, UINT nArgs);
  void GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp);
  void SetProperty(DISPID dwDispID, VARTYPE vtProp, const AfxInvokeArg& value);
  // Asks the control for its "Properties" verb.
  HRESULT ShowProperties();
  void FreezeEvents(BOOL bFreeze);
  // Ambient UserMode the site reports (TRUE unless changed); a change is announced to the control.
  void SetUserMode(BOOL bUserMode);
  // An event from the control, handed to the container window's event sink map; FALSE when
  // no handler took it.
  virtual BOOL OnEvent(DISPID dispid, DISPPARAMS* pParams);

  UINT GetID() const { return m_nID; }
  HWND m_hWnd = nullptr;
  UINT m_nID = 0;
  CRect m_rect;
  DWORD m_dwStyle = 0;
  CString m_strName;
  CWnd* m_pWndCtrl = nullptr;
  COleControlContainer* m_pCtrlCont;
  IUnknown* m_pObject = nullptr;
  IOleObject* m_pOleObject = nullptr;
  IOleInPlaceObject* m_pInPlaceObject = nullptr;
  IDispatch* m_pDispatch = nullptr;
  BOOL m_bUserMode = TRUE;

 private:
  friend struct AfxSiteInterfaces;
  void ReleaseAll();
  std::unique_ptr<AfxSiteInterfaces> m_pInterfaces;
  IConnectionPoint* m_pEventPoint = nullptr;
  DWORD m_dwEventSink = 0;
  IID m_iidEvents{};
  bool m_bInPlaceActive = false;
};

class COleControlContainer {
 public:
  explicit COleControlContainer(CWnd* pWnd) : m_pWnd(pWnd) {}
  ~COleControlContainer();
  COleControlContainer(const COleControlContainer&) = delete;
  COleControlContainer& operator=(const COleControlContainer&) = delete;

  // A new site with its control; null (sites unchanged) when the control cannot be made.
  COleControlSite* CreateControl(CWnd* pWndCtrl, REFCLSID clsid, LPCWSTR lpszWindowName, DWORD dwStyle,
                                 const RECT& rect, UINT nID, IStream* pPersist, HRESULT* phr = nullptr);
  COleControlSite* FindItem(UINT nID) const;
  // Destroys one site and its control.
  void DestroySite(COleControlSite* pSite);
  // Every control, in creation order.
  void DestroyAll();
  std::size_t GetCount() const { return m_sites.size(); }

  CWnd* m_pWnd;

 private:
  std::vector<std::unique_ptr<COleControlSite>> m_sites;
};

// The container of pWnd, made on first use.
COleControlContainer* AfxGetControlContainer(CWnd* pWnd);
