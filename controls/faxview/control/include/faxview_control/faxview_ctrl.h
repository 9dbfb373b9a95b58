// The fax viewer control: an ActiveX control that a host embeds to show a fax document, to let the
// user annotate, stamp, rotate, zoom and print its pages, and to save it. The host sets the file
// and the modes as properties, calls commands through the dispatch interface, and asks about
// changes before it closes; the control raises no events.
//
// The control does not declare itself safe for untrusted scripts or data: it opens and writes
// whatever paths it is given, so it reports no safety options, refuses to be marked safe and
// registers neither safety category.
#pragma once

#include "afxctl.h"
#include "com/ocidl.h"
#include "foundation/zyq_client.h"
#include "uicommon/activex_doc_control.h"

class CFaxOcxDoc;
class CFaxOcxFrame;
class CFaxOcxView;

namespace faxview {

// {733FAC7E-52CB-40A9-BBA0-00DE9ADBD1E1}
extern const CLSID kControlClsid;
inline constexpr WCHAR kControlProgId[] = u"VANTORELFAXVIEW.VantorelFaxviewCtrl.1";
// {BD97FFE4-373E-4AC6-BCBB-408EDCF24D2E}, {DCEE3FFC-0AD5-4243-AC2A-27B7AF261EFC}
extern const IID kDispatchIid;
extern const IID kEventsIid;
// {5FFD9C07-0FA7-4853-B4F2-1899852DD710}
extern const CLSID kPropPageClsid;
inline constexpr DWORD kMiscStatus = 0x00020191;
inline constexpr DWORD kPersistVersion = 0x00010000;

// The dispatch identifiers of the control's interface.
enum Dispid : DISPID {
  kStrFaxFilename = 1, kBOpenDocument, kBEditMode, kBOutlook2003, kRotateRight, kRotateUpsidedown, kDrawLine,
  kDrawRoundrect, kDrawEllipse, kDrawPolygon, kDrawArrow, kDrawRect, kDrawSelect, kZoomIn, kZoomOut,
  kFaxFittowidth, kFaxFittowindow, kDrawText, kGotoPageFirst, kGotoPageLast, kGotoNextPage, kGotoPreviousPage,
  kObjectMoveBottom, kObjectMoveTop, kObjectMoveUp, kObjectMoveDown, kSetEditingActive, kPrint, kDoEditCut,
  kDoEditCopy, kDoEditPaste, kCanEditCut, kCanEditCopy, kCanEditPaste, kCanCloseFrame, kOnCloseDocument,
  kIsModified, kSaveModified, kGetStationaryName, kLogin, kOnSaveDocument, kResetModifiedFlag
};

// The command each command member (by DISPID) sends to the view; 0 for the other members.
UINT CommandOfDispid(DISPID dispid);

}  // namespace faxview

class CVantorelFaxviewCtrl : public CActiveXDocControl {
  DECLARE_DYNCREATE(CVantorelFaxviewCtrl)

 public:
  CVantorelFaxviewCtrl();
  ~CVantorelFaxviewCtrl() override;

  void DoPropExchange(CPropExchange* pPX) override;
  HRESULT OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) override;
  DWORD GetMiscStatus() const override { return faxview::kMiscStatus; }
  IUnknown* GetInterfaceHook(const IID& iid) override;

  // The view while the frame's window exists, its document, and the frame.
  CFaxOcxView* GetFaxView() const;
  CFaxOcxDoc* GetDocument() const;
  CFaxOcxFrame* GetFaxFrame() const;

  // Opens the path now when the control has a window and an open is pending; otherwise keeps
  // it for the first activation. Always TRUE.
  BOOL DoOpenDocument(LPCWSTR path);
  void SetOutlook2003Mode(BOOL bOutlook);

  CString m_strFaxFilename;
  BOOL m_bOpenDocument = FALSE;
  BOOL m_bEditMode = FALSE;
  BOOL m_bOutlook2003 = FALSE;

  // IObjectSafety: no safety options are claimed and none can be switched on.
  struct XObjSafe : IObjectSafety {
    explicit XObjSafe(CVantorelFaxviewCtrl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) override;
    HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) override;

   private:
    CVantorelFaxviewCtrl* owner_;
  } m_xObjSafe{this};

 protected:
  void OnStrFaxFilenameChanged();
  void OnBOpenDocumentChanged();
  void OnBEditModeChanged();
  void OnBOutlook2003Changed();
  void SendCommand(UINT command);
  void RotateRight() { SendCommand(faxview::CommandOfDispid(faxview::kRotateRight)); }
  void RotateUpsidedown() { SendCommand(faxview::CommandOfDispid(faxview::kRotateUpsidedown)); }
  void DrawLine() { SendCommand(faxview::CommandOfDispid(faxview::kDrawLine)); }
  void DrawRoundrect() { SendCommand(faxview::CommandOfDispid(faxview::kDrawRoundrect)); }
  void DrawEllipse() { SendCommand(faxview::CommandOfDispid(faxview::kDrawEllipse)); }
  void DrawPolygon() { SendCommand(faxview::CommandOfDispid(faxview::kDrawPolygon)); }
  void DrawArrow() { SendCommand(faxview::CommandOfDispid(faxview::kDrawArrow)); }
  void DrawRect() { SendCommand(faxview::CommandOfDispid(faxview::kDrawRect)); }
  void DrawSelect() { SendCommand(faxview::CommandOfDispid(faxview::kDrawSelect)); }
  void ZoomIn() { SendCommand(faxview::CommandOfDispid(faxview::kZoomIn)); }
  void ZoomOut() { SendCommand(faxview::CommandOfDispid(faxview::kZoomOut)); }
  void FaxFittowidth() { SendCommand(faxview::CommandOfDispid(faxview::kFaxFittowidth)); }
  void FaxFittowindow() { SendCommand(faxview::CommandOfDispid(faxview::kFaxFittowindow)); }
  void DrawText() { SendCommand(faxview::CommandOfDispid(faxview::kDrawText)); }
  void GotoPageFirst() { SendCommand(faxview::CommandOfDispid(faxview::kGotoPageFirst)); }
  void GotoPageLast() { SendCommand(faxview::CommandOfDispid(faxview::kGotoPageLast)); }
  void GotoNextPage() { SendCommand(faxview::CommandOfDispid(faxview::kGotoNextPage)); }
  void GotoPreviousPage() { SendCommand(faxview::CommandOfDispid(faxview::kGotoPreviousPage)); }
  void ObjectMoveBottom() { SendCommand(faxview::CommandOfDispid(faxview::kObjectMoveBottom)); }
  void ObjectMoveTop() { SendCommand(faxview::CommandOfDispid(faxview::kObjectMoveTop)); }
  void ObjectMoveUp() { SendCommand(faxview::CommandOfDispid(faxview::kObjectMoveUp)); }
  void ObjectMoveDown() { SendCommand(faxview::CommandOfDispid(faxview::kObjectMoveDown)); }
  void SetEditingActive(short bActive);
  void Print() { SendCommand(faxview::CommandOfDispid(faxview::kPrint)); }
  void DoEditCut() { SendCommand(faxview::CommandOfDispid(faxview::kDoEditCut)); }
  void DoEditCopy() { SendCommand(faxview::CommandOfDispid(faxview::kDoEditCopy)); }
  void DoEditPaste() { SendCommand(faxview::CommandOfDispid(faxview::kDoEditPaste)); }
  BOOL CanEditCut();
  BOOL CanEditCopy();
  BOOL CanEditPaste();
  BOOL CanCloseFrame(LONG* phWnd);
  void OnCloseDocument();
  BOOL IsModified();
  BOOL SaveModified();
  BOOL GetStationaryName(LONG iIndex, BSTR* pbstrNameDefinition);
  BOOL Login(LPCWSTR lpProfile);
  BOOL OnSaveDocument(LPCWSTR lpszFilename);
  void ResetModifiedFlag();
  void AboutBox();

  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()
  DECLARE_PROPPAGEIDS(CVantorelFaxviewCtrl)
  DECLARE_OLECREATE_EX(CVantorelFaxviewCtrl)

 private:
  mutable CZyqClient log_;
};

// The control's property page: the file name, bound to strFaxFilename.
class CVantorelFaxviewPropPage : public COlePropertyPage {
  DECLARE_DYNCREATE(CVantorelFaxviewPropPage)

 public:
  CVantorelFaxviewPropPage();
  CString m_strFaxFilename;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  DECLARE_OLECREATE_EX(CVantorelFaxviewPropPage)
};
