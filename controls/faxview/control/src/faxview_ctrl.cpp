/*
 * Implements the fax viewer as an ActiveX control whose window holds an MFC document, frame and
 * view. Property puts land in change handlers, which mark the control's stored state dirty and
 * pass the value on; calls about the fax go to the frame, view or document, if there is one.
 * Opening a file needs both the window and m_bOpenDocument: a name set before activation waits,
 * and OnActivateInPlace finishes the open. After OnCloseDocument there is no frame or view until
 * the next open makes them, so both are looked up anew on each use.
 */
#include "faxview_control/faxview_ctrl.h"

#include "faxview/module.h"
#include "faxview/settings.h"
#include "faxview_control/control_ids.h"
#include "faxview_control/fax_ocx_doc.h"
#include "faxview_control/fax_ocx_frame.h"
#include "faxview_control/fax_ocx_view.h"
#include "uicommon/registry_keys.h"
#include "win32/locale.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace faxview {

// The same value is spelled out again in IMPLEMENT_OLECREATE_EX for the control. Both must change
// together: hosts create the control by this constant, while its factory registers under the
// macro's numbers.
const CLSID kControlClsid = {0x733FAC7E, 0x52CB, 0x40A9, {0xBB, 0xA0, 0x00, 0xDE, 0x9A, 0xDB, 0xD1, 0xE1}};
// This IID and the next go to InitializeIIDs in the constructor.
const IID kDispatchIid = {0xBD97FFE4, 0x373E, 0x4AC6, {0xBC, 0xBB, 0x40, 0x8E, 0xDC, 0xF2, 0x4D, 0x2E}};
const IID kEventsIid = {0xDCEE3FFC, 0x0AD5, 0x4243, {0xAC, 0x2A, 0x27, 0xB7, 0xAF, 0x26, 0x1E, 0xFC}};
// Has to equal the numbers in the property page's own IMPLEMENT_OLECREATE_EX, because PROPPAGEID
// hands this constant to the host, which then creates the page by it.
const CLSID kPropPageClsid = {0x5FFD9C07, 0x0FA7, 0x4853, {0xB4, 0xF2, 0x18, 0x99, 0x85, 0x2D, 0xD7, 0x10}};

// Finds the WM_COMMAND id for a dispatch id by a linear search of the table. Ids that are not
// plain view commands, such as kIsModified or kSetEditingActive, have no row and give 0.
UINT CommandOfDispid(DISPID dispid) {
  static constexpr struct {
    DISPID dispid;
    UINT command;
  } kCommands[] = {
      {kRotateRight, ID_FAX_ROTATE_90},      {kRotateUpsidedown, ID_FAX_ROTATE_180},
      {kDrawLine, ID_FAX_LINE},              {kDrawRoundrect, ID_FAX_ROUNDRECT},
      {kDrawEllipse, ID_FAX_ELLIPSE},        {kDrawPolygon, ID_FAX_POLYGON},
      {kDrawArrow, ID_FAX_ARROW},            {kDrawRect, ID_FAX_RECT},
      {kDrawSelect, ID_FAX_SELECT},          {kZoomIn, ID_FAX_ZOOM_IN},
      {kZoomOut, ID_FAX_ZOOM_OUT},           {kFaxFittowidth, ID_FAX_FIT_WIDTH},
      {kFaxFittowindow, ID_FAX_FIT_WINDOW},  {kDrawText, ID_FAX_TEXT},
      {kGotoPageFirst, ID_FAX_FIRST_PAGE},   {kGotoPageLast, ID_FAX_LAST_PAGE},
      {kGotoNextPage, ID_FAX_NEXT_PAGE},     {kGotoPreviousPage, ID_FAX_PREVIOUS_PAGE},
      {kObjectMoveBottom, ID_FAX_TO_BACK},   {kObjectMoveTop, ID_FAX_TO_FRONT},
      {kObjectMoveUp, ID_FAX_FORWARD},       {kObjectMoveDown, ID_FAX_BACKWARD},
      {kPrint, ID_FAX_PRINT},                {kDoEditCut, ID_FAX_CUT},
      {kDoEditCopy, ID_FAX_COPY},            {kDoEditPaste, ID_FAX_PASTE},
  };
  for (const auto& c : kCommands)
    if (c.dispid == dispid) return c.command;
  // No row uses 0 as its command, so a caller can take 0 as "not a command".
  return 0;
}

}  // namespace faxview

namespace {

// The thread's locale and resource language German (1031).
constexpr LANGID kGerman = 0x0407;

}  // namespace

// DISP_PROPERTY_NOTIFY_ID in the map below stores the new value in the member first and then calls
// the change handler. That is why the handlers take no argument and read the member. The parameter
// lists (VTS_...) must match the method signatures exactly, since MFC pushes the arguments by
// them.
IMPLEMENT_DYNCREATE(CVantorelFaxviewCtrl, CActiveXDocControl)

BEGIN_DISPATCH_MAP(CVantorelFaxviewCtrl, CActiveXDocControl)
  DISP_PROPERTY_NOTIFY_ID(CVantorelFaxviewCtrl, "strFaxFilename", faxview::kStrFaxFilename, m_strFaxFilename,
                          OnStrFaxFilenameChanged, VT_BSTR)
  DISP_PROPERTY_NOTIFY_ID(CVantorelFaxviewCtrl, "bOpenDocument", faxview::kBOpenDocument, m_bOpenDocument,
                          OnBOpenDocumentChanged, VT_BOOL)
  DISP_PROPERTY_NOTIFY_ID(CVantorelFaxviewCtrl, "bEditMode", faxview::kBEditMode, m_bEditMode, OnBEditModeChanged,
                          VT_BOOL)
  DISP_PROPERTY_NOTIFY_ID(CVantorelFaxviewCtrl, "bOutlook2003", faxview::kBOutlook2003, m_bOutlook2003,
                          OnBOutlook2003Changed, VT_BOOL)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "RotateRight", faxview::kRotateRight, RotateRight, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "RotateUpsidedown", faxview::kRotateUpsidedown, RotateUpsidedown, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawLine", faxview::kDrawLine, DrawLine, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawRoundrect", faxview::kDrawRoundrect, DrawRoundrect, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawEllipse", faxview::kDrawEllipse, DrawEllipse, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawPolygon", faxview::kDrawPolygon, DrawPolygon, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawArrow", faxview::kDrawArrow, DrawArrow, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawRect", faxview::kDrawRect, DrawRect, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawSelect", faxview::kDrawSelect, DrawSelect, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ZoomIn", faxview::kZoomIn, ZoomIn, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ZoomOut", faxview::kZoomOut, ZoomOut, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "FaxFittowidth", faxview::kFaxFittowidth, FaxFittowidth, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "FaxFittowindow", faxview::kFaxFittowindow, FaxFittowindow, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DrawText", faxview::kDrawText, DrawText, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "GotoPageFirst", faxview::kGotoPageFirst, GotoPageFirst, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "GotoPageLast", faxview::kGotoPageLast, GotoPageLast, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "GotoNextPage", faxview::kGotoNextPage, GotoNextPage, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "GotoPreviousPage", faxview::kGotoPreviousPage, GotoPreviousPage, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ObjectMoveBottom", faxview::kObjectMoveBottom, ObjectMoveBottom, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ObjectMoveTop", faxview::kObjectMoveTop, ObjectMoveTop, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ObjectMoveUp", faxview::kObjectMoveUp, ObjectMoveUp, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ObjectMoveDown", faxview::kObjectMoveDown, ObjectMoveDown, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "SetEditingActive", faxview::kSetEditingActive, SetEditingActive, VT_EMPTY,
                   VTS_I2)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "Print", faxview::kPrint, Print, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DoEditCut", faxview::kDoEditCut, DoEditCut, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DoEditCopy", faxview::kDoEditCopy, DoEditCopy, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "DoEditPaste", faxview::kDoEditPaste, DoEditPaste, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "CanEditCut", faxview::kCanEditCut, CanEditCut, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "CanEditCopy", faxview::kCanEditCopy, CanEditCopy, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "CanEditPaste", faxview::kCanEditPaste, CanEditPaste, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "CanCloseFrame", faxview::kCanCloseFrame, CanCloseFrame, VT_BOOL, VTS_PI4)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "OnCloseDocument", faxview::kOnCloseDocument, OnCloseDocument, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "IsModified", faxview::kIsModified, IsModified, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "SaveModified", faxview::kSaveModified, SaveModified, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "GetStationaryName", faxview::kGetStationaryName, GetStationaryName, VT_BOOL,
                   VTS_I4 VTS_PBSTR)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "Login", faxview::kLogin, Login, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "OnSaveDocument", faxview::kOnSaveDocument, OnSaveDocument, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "ResetModifiedFlag", faxview::kResetModifiedFlag, ResetModifiedFlag,
                   VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelFaxviewCtrl, "AboutBox", DISPID_ABOUTBOX, AboutBox, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CVantorelFaxviewCtrl, CActiveXDocControl)
END_EVENT_MAP()

BEGIN_PROPPAGEIDS(CVantorelFaxviewCtrl, 1)
  PROPPAGEID(faxview::kPropPageClsid)
END_PROPPAGEIDS(CVantorelFaxviewCtrl)

IMPLEMENT_OLECREATE_EX(CVantorelFaxviewCtrl, "VANTORELFAXVIEW.VantorelFaxviewCtrl.1", 0x733FAC7E, 0x52CB, 0x40A9, 0xBB,
                       0xA0, 0x00, 0xDE, 0x9A, 0xDB, 0xD1, 0xE1)

BOOL CVantorelFaxviewCtrl::CVantorelFaxviewCtrlFactory::UpdateRegistry(BOOL bRegister) {
  // Neither "safely scriptable" nor "safely initializable" is registered: the control opens and
  // writes the paths it is given.
  if (bRegister)
    return AfxOleRegisterControlClass(faxview::ModuleInstance(), m_clsid, m_lpszProgID, IDS_FAXVIEW_TYPENAME,
                                      IDB_FAXVIEW_TOOLBOX, afxRegApartmentThreading, faxview::kMiscStatus,
                                      faxview::kTypeLibId, faxview::kTypeLibMajor, faxview::kTypeLibMinor);
  return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

// The machine-wide key comes first, so that the log is configured before its first line and the
// language is set before any resource text is loaded on this thread.
CVantorelFaxviewCtrl::CVantorelFaxviewCtrl() : log_("faxocx") {
  {
    // The machine-wide key: the trace log and the language switch (skipped without the rights).
    CAppKey machine;
    // If the key cannot be opened or created, the control still works: the log is left
    // unconfigured and the thread keeps its language.
    if (machine.Create(HKEY_LOCAL_MACHINE, kFaxViewerKey)) {
      ConfigureViewerLog(log_, "faxocx");
      // A missing switch is also written back with the default 0, which makes the value visible to
      // an administrator. Any value other than 0 turns German on.
      if (machine.GetDwordDefault(0, u"ForceGermanLanguage") != 0) {
        // Both calls act on the whole calling thread and are not undone when the control goes
        // away. Other code on the thread sees German as well, and a test that turns the switch on
        // has to reset both.
        SetThreadLocale(MAKELCID(kGerman, SORT_DEFAULT));
        SetThreadUILanguage(kGerman);
      }
    }
  }
  log_.debug("CVantorelFaxviewCtrl()");
  // Gives COleControl the ids under which it answers for its dispatch interface and its event set.
  InitializeIIDs(&faxview::kDispatchIid, &faxview::kEventsIid);
  SetInitialSize(200, 200);
  // The template ties the three classes together. DoOpenDocument opens files through it,
  // GetDocument asks it for the current document, and its m_pFrameWnd names the frame that an open
  // has made.
  SetDocTemplate(
      new CActiveXDocTemplate(RUNTIME_CLASS(CFaxOcxDoc), RUNTIME_CLASS(CFaxOcxFrame), RUNTIME_CLASS(CFaxOcxView)));
  // Read here and written back in the destructor, so changes made during the control's life are
  // stored only when it is destroyed.
  GetViewerSettings().LoadSettings();
}

CVantorelFaxviewCtrl::~CVantorelFaxviewCtrl() {
  log_.debug("~CVantorelFaxviewCtrl");
  GetViewerSettings().SaveSettings();
  log_.debug("~CVantorelFaxviewCtrl end");
}

// One routine serves loading and saving; pPX knows the direction. The text names are the keys of
// the stored state, so renaming one makes existing states fall back to that property's default.
void CVantorelFaxviewCtrl::DoPropExchange(CPropExchange* pPX) {
  // The version goes first, as the exchanges after it may depend on which version was stored.
  ExchangeVersion(pPX, faxview::kPersistVersion);
  COleControl::DoPropExchange(pPX);
  PX_String(pPX, u"strFaxFilename", m_strFaxFilename, u"");
  PX_Bool(pPX, u"bEditMode", m_bEditMode, FALSE);
  // Storing the pending flag along with the name lets an open that never ran survive a save: the
  // loaded control opens the file at its first activation.
  PX_Bool(pPX, u"bOpenDocument", m_bOpenDocument, FALSE);
  // Stored states from before the flat look lack it: it loads as FALSE and loading goes on.
  if (!PX_Bool(pPX, u"bOutlook2003", m_bOutlook2003, FALSE) && pPX->IsLoading()) m_bOutlook2003 = FALSE;
}

// The base call has to come first because it creates the window, and DoOpenDocument opens nothing
// without one. The host gets the result of the activation alone; the open does not change it.
HRESULT CVantorelFaxviewCtrl::OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) {
  const HRESULT hr = CActiveXDocControl::OnActivateInPlace(bUIActivate, pMsg);
  if (m_bOpenDocument) DoOpenDocument(m_strFaxFilename);
  return hr;
}

// MFC asks this hook before it searches its interface maps, and adds the reference itself
// afterwards. The pointer is therefore returned without an AddRef; adding one here would leak the
// control.
IUnknown* CVantorelFaxviewCtrl::GetInterfaceHook(const IID& iid) {
  if (iid == IID_IObjectSafety) return &m_xObjSafe;
  return CActiveXDocControl::GetInterfaceHook(iid);
}

// Gives null while m_pFrameWnd is null, as after OnCloseDocument, and also if the frame is of
// another class.
CFaxOcxFrame* CVantorelFaxviewCtrl::GetFaxFrame() const { return DYNAMIC_DOWNCAST(CFaxOcxFrame, m_pFrameWnd); }

// The gate for nearly every call on the fax: a null result means there is nothing to act on, and
// the callers then do nothing or return a fixed answer.
CFaxOcxView* CVantorelFaxviewCtrl::GetFaxView() const {
  CFaxOcxFrame* frame = GetFaxFrame();
  // The frame object can exist without its window, and then it has no active view worth asking
  // for.
  if (!frame || !frame->GetSafeHwnd()) return nullptr;
  return DYNAMIC_DOWNCAST(CFaxOcxView, frame->GetActiveView());
}

// Asks the template, not the view. A missing document is logged as an error, so callers for whom a
// closed document is normal test GetFaxView() first and never get here.
CFaxOcxDoc* CVantorelFaxviewCtrl::GetDocument() const {
  CDocument* doc = GetDocTemplate() ? GetDocTemplate()->GetCurrentDocument() : nullptr;
  if (!doc) log_.error("GetDocument end wrong");
  return DYNAMIC_DOWNCAST(CFaxOcxDoc, doc);
}

// Opens the file only when the window exists and an open is pending; otherwise a non-empty path is
// just remembered. For a name put before activation the flag is set but m_hWnd is null, so the
// name is kept, and OnActivateInPlace later calls again with both conditions met. TRUE comes back
// on either branch.
BOOL CVantorelFaxviewCtrl::DoOpenDocument(LPCWSTR path) {
  log_.debug("DoOpenDocument");
  if (m_hWnd && m_bOpenDocument) {
    log_.debug("DoOpenDocument 1");
    // Gives the look to the frame that is already there, before the document is loaded into it.
    SetOutlook2003Mode(m_bOutlook2003 != 0);
    // Kept to detect below whether the open replaced the frame.
    CFrameWnd* const before = m_pFrameWnd;
    GetDocTemplate()->OpenDocumentFile(path, TRUE);
    // A document closed by the host took its frame along: the open made a new one.
    if (CFrameWnd* made = GetDocTemplate()->m_pFrameWnd; made && made->GetSafeHwnd()) m_pFrameWnd = made;
    // A new frame has not seen the first call and would show the default look. When the frame is
    // the same one, the repeat is skipped.
    if (m_pFrameWnd != before) SetOutlook2003Mode(m_bOutlook2003 != 0);
    log_.debug("DoOpenDocument 2");
    // Puts the stored property back in force, replacing a mode that the host set through the
    // SetEditingActive method since then.
    SetEditingActive(static_cast<short>(m_bEditMode));
    if (CFaxOcxView* view = GetFaxView()) view->LoadZoomSettings();
    // The open is done. Left set, the flag would make the next in-place activation load the file
    // again.
    m_bOpenDocument = FALSE;
    log_.debug("DoOpenDocument end");
  } else if (path && *path) {
    m_strFaxFilename = path;
  }
  return TRUE;
}

// The member already holds the new name here. An empty name leaves the shown document and the
// pending flag untouched.
void CVantorelFaxviewCtrl::OnStrFaxFilenameChanged() {
  if (m_strFaxFilename.IsEmpty()) return;
  // Must precede DoOpenDocument, which would otherwise take its other branch and merely store the
  // name.
  m_bOpenDocument = TRUE;
  // Marks the control's own persistent state as dirty, so the host knows to save it. The fax
  // document has a separate modified flag, the one IsModified reports.
  COleControl::SetModifiedFlag();
  DoOpenDocument(m_strFaxFilename);
}

// Setting the flag opens nothing by itself. It takes effect at the next in-place activation.
void CVantorelFaxviewCtrl::OnBOpenDocumentChanged() { COleControl::SetModifiedFlag(); }

void CVantorelFaxviewCtrl::OnBEditModeChanged() {
  COleControl::SetModifiedFlag();
  SetEditingActive(static_cast<short>(m_bEditMode));
}

void CVantorelFaxviewCtrl::OnBOutlook2003Changed() {
  COleControl::SetModifiedFlag();
  SetOutlook2003Mode(m_bOutlook2003 != 0);
}

// Switches the frame and the view, but leaves m_bEditMode alone. After bEditMode = TRUE and
// SetEditingActive(0), the property still reads TRUE while editing is off.
void CVantorelFaxviewCtrl::SetEditingActive(short bActive) {
  if (CFaxOcxFrame* frame = GetFaxFrame(); frame && frame->GetSafeHwnd()) frame->SetEditingActive(bActive);
  if (CFaxOcxView* view = GetFaxView()) view->SetEditing(bActive);
}

// The look changes the frame's borders, so the layout is computed anew before the repaint; the
// view is told separately because its page margin depends on the look too. Without a frame nothing
// happens, and DoOpenDocument applies m_bOutlook2003 later.
void CVantorelFaxviewCtrl::SetOutlook2003Mode(BOOL bOutlook) {
  if (CFaxOcxFrame* frame = GetFaxFrame(); frame && frame->GetSafeHwnd()) {
    frame->SetOutlook2003Mode(bOutlook);
    frame->RecalcLayout();
    frame->Invalidate();
  }
  if (CFaxOcxView* view = GetFaxView()) view->SetOutlookMode(bOutlook);
}

// SendMessage returns only after the view has handled the command, so a host sees the effect as
// soon as its call returns. The zero high word and zero lParam make it look like a menu choice.
// With no view the command is dropped.
void CVantorelFaxviewCtrl::SendCommand(UINT command) {
  if (CFaxOcxView* view = GetFaxView()) view->SendMessage(WM_COMMAND, command, 0);
}

// This query and the next two answer FALSE without a view, so a host may go on asking after the
// document was closed.
BOOL CVantorelFaxviewCtrl::CanEditCut() {
  CFaxOcxView* view = GetFaxView();
  return view ? view->CanEditCut() : FALSE;
}

BOOL CVantorelFaxviewCtrl::CanEditCopy() {
  CFaxOcxView* view = GetFaxView();
  return view ? view->CanEditCopy() : FALSE;
}

BOOL CVantorelFaxviewCtrl::CanEditPaste() {
  CFaxOcxView* view = GetFaxView();
  return view ? view->CanEditPaste() : FALSE;
}

// The host's pointer is not used, but the parameter must stay, because the dispatch map declares
// VTS_PI4. With the document already closed there is no view, and the answer is TRUE.
BOOL CVantorelFaxviewCtrl::CanCloseFrame(LONG*) {
  log_.debug("CanCloseFrame");
  CFaxOcxView* view = GetFaxView();
  CFaxOcxDoc* doc = view ? GetDocument() : nullptr;
  if (!doc) return TRUE;
  // FALSE means the close was called off. TRUE with the document still modified means that the
  // user turned saving down, which is the case handled next.
  const BOOL canClose = doc->CanCloseFrame(GetFaxFrame());
  // "No" to saving: the changes stay for now but are never written behind the user's back.
  if (canClose && doc->IsModified()) GetDocTemplate()->DeclineSave();
  log_.debug("CanCloseFrame end");
  return canClose;
}

void CVantorelFaxviewCtrl::OnCloseDocument() {
  log_.debug("OnCloseDocument");
  CFaxOcxView* view = GetFaxView();
  CFaxOcxDoc* doc = view ? GetDocument() : nullptr;
  if (!doc) return;
  // The document destroys its frame and view here, so neither doc nor view may be used after this
  // call.
  doc->OnCloseDocument();
  // The document's frame went with it.
  m_pFrameWnd = nullptr;
  // The template holds its own pointer to the frame. DoOpenDocument reads that one after an open
  // and would otherwise look at a destroyed window.
  GetDocTemplate()->m_pFrameWnd = nullptr;
}

// Reports on the fax document, not on the control's stored properties. No document counts as
// unmodified.
BOOL CVantorelFaxviewCtrl::IsModified() {
  log_.debug("IsModified");
  CFaxOcxDoc* doc = GetDocument();
  if (!doc) {
    log_.error("IsModified end wrong");
    return FALSE;
  }
  log_.debug("IsModified end ok");
  return doc->IsModified();
}

// Saves the current document at once by DoFileSave. FALSE covers both a failed save and no
// document.
BOOL CVantorelFaxviewCtrl::SaveModified() {
  log_.debug("SaveModified");
  CFaxOcxDoc* doc = GetDocument();
  return doc ? doc->DoFileSave() : FALSE;
}

BOOL CVantorelFaxviewCtrl::GetStationaryName(LONG iIndex, BSTR*) {
  log_.debug("GetStationaryName");
  // The viewer offers no stationery: the caller's string stays as it was.
  CString none;
  // Whatever the view puts in the local string is dropped; only its yes or no reaches the host.
  CFaxOcxView* view = GetFaxView();
  return view ? view->GetStationaryName(iIndex, none) : FALSE;
}

BOOL CVantorelFaxviewCtrl::Login(LPCWSTR lpProfile) {
  // A null profile is replaced for the log line only, since a string cannot be built from null.
  // The view receives the pointer as it was passed.
  log_.error("Login %s", win32::Utf16ToUtf8(lpProfile ? lpProfile : u"").c_str());
  COleControl::SetModifiedFlag();
  CFaxOcxView* view = m_hWnd ? GetFaxView() : nullptr;
  return view ? view->Login(lpProfile) : FALSE;
}

BOOL CVantorelFaxviewCtrl::OnSaveDocument(LPCWSTR lpszFilename) {
  log_.debug("OnSaveDocument");
  CFaxOcxView* view = m_hWnd ? GetFaxView() : nullptr;
  CFaxOcxDoc* doc = view ? GetDocument() : nullptr;
  if (!doc) return FALSE;
  // TRUE is the bReplace argument of MFC's CDocument::DoSave: the document takes the new path as
  // its own instead of writing a copy.
  return doc->DoSave(lpszFilename, TRUE);
}

// Does more than clear a flag: ResetView also drops the loaded pages, so a host that wants to keep
// the document on screen must not call this.
void CVantorelFaxviewCtrl::ResetModifiedFlag() {
  log_.debug("ResetModifiedFlag");
  if (CFaxOcxView* view = m_hWnd ? GetFaxView() : nullptr) view->ResetView();
}

void CVantorelFaxviewCtrl::AboutBox() {
  CDialog about(IDD_ABOUTBOX_FAXVIEW);
  // Modal: the host's call does not return until the box is closed.
  about.DoModal();
}

// ---- XObjSafe.

HRESULT CVantorelFaxviewCtrl::XObjSafe::QueryInterface(REFIID riid, void** ppv) {
  // Forwards to the control, as do AddRef and Release, so that this interface shares the control's
  // identity and reference count. If the control is aggregated, the External... calls go on to the
  // outer object.
  owner_->log_.debug("XObjSafe::QueryInterface()");
  return owner_->ExternalQueryInterface(&riid, ppv);
}

ULONG CVantorelFaxviewCtrl::XObjSafe::AddRef() {
  owner_->log_.debug("XObjSafe::AddRef()");
  return owner_->ExternalAddRef();
}

ULONG CVantorelFaxviewCtrl::XObjSafe::Release() {
  owner_->log_.debug("XObjSafe::Release()");
  return owner_->ExternalRelease();
}

HRESULT CVantorelFaxviewCtrl::XObjSafe::GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                                                  DWORD* pdwEnabledOptions) {
  owner_->log_.debug("XObjSafe::GetInterfaceSafetyOptions()");
  // Checked before anything else, because both values are written even when the interface turns
  // out to be unknown.
  if (!pdwSupportedOptions || !pdwEnabledOptions) return E_POINTER;
  void* found = nullptr;
  // The query only finds out whether the control has the interface; the reference it adds is given
  // back on the next line. An unknown id leaves found null and its error code becomes the result.
  const HRESULT hr = owner_->ExternalQueryInterface(&riid, &found);
  if (found) static_cast<IUnknown*>(found)->Release();
  *pdwSupportedOptions = 0;
  *pdwEnabledOptions = 0;
  return hr;
}

HRESULT CVantorelFaxviewCtrl::XObjSafe::SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                                                  DWORD dwEnabledOptions) {
  owner_->log_.debug("XObjSafe::SetInterfaceSafetyOptions()");
  void* found = nullptr;
  const HRESULT hr = owner_->ExternalQueryInterface(&riid, &found);
  // An unknown interface is reported before the options are looked at, so it gives E_NOINTERFACE
  // even when nothing is asked for.
  if (FAILED(hr)) return hr;
  static_cast<IUnknown*>(found)->Release();
  // Asking for any safety the control does not give fails; leaving it off succeeds.
  if ((dwOptionSetMask & dwEnabledOptions) != 0) return E_FAIL;
  // Only bits set in both arguments count: mask 3 with enabled 3 gives 3 and fails, while mask 1
  // with enabled 0 gives 0 and ends here.
  return S_OK;
}

// ---- The property page.

IMPLEMENT_DYNCREATE(CVantorelFaxviewPropPage, COlePropertyPage)

IMPLEMENT_OLECREATE_EX(CVantorelFaxviewPropPage, "VANTORELFAXVIEW.VantorelFaxviewPropPage.1", 0x5FFD9C07, 0x0FA7,
                       0x4853, 0xB4, 0xF2, 0x18, 0x99, 0x85, 0x2D, 0xD7, 0x10)

BOOL CVantorelFaxviewPropPage::CVantorelFaxviewPropPageFactory::UpdateRegistry(BOOL bRegister) {
  // The id comes out in braces, as the registry's CLSID keys need it.
  const std::u16string key = u"CLSID\\" + com::GuidToString(m_clsid);
  if (!bRegister) {
    const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    // A key that is already gone counts as success, so unregistering twice does not fail.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
  CString name;
  name.LoadString(IDS_FAXVIEW_PAGE_NAME);
  // A null value name sets the key's default value. The chain stops at the first write that fails,
  // and registration then reports FALSE.
  return faxview::SetClassesString(key, nullptr, name.GetString()) &&
         faxview::SetClassesString(key + u"\\InprocServer32", nullptr, faxview::ModuleFileName()) &&
         faxview::SetClassesString(key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
}

CVantorelFaxviewPropPage::CVantorelFaxviewPropPage()
    : COlePropertyPage(IDD_PROPPAGE_FAXVIEW, IDS_FAXVIEW_PAGE_CAPTION) {}

void CVantorelFaxviewPropPage::DoDataExchange(CDataExchange* pDX) {
  // Has to stand before DDX_Text: on loading it fills the member from the control's property, and
  // DDX_Text then shows that member in the field. Applying a typed name sets strFaxFilename, which
  // opens the file.
  DDP_Text(pDX, IDC_FAXFILENAME, m_strFaxFilename, u"strFaxFilename");
  DDX_Text(pDX, IDC_FAXFILENAME, m_strFaxFilename);
}
