// The wave player control, its frame, its property page and the module's registration.
#include "wave/wave_ctrl.h"

#include <string>

#include "client_framework/login_state.h"
#include "atl/atlbase.h"
#include "com/comerror.h"
#include "com/objbase.h"
#include "wave/wave_doc.h"
#include "wave/wave_ids.h"
#include "wave/wave_settings.h"
#include "wave/wave_view.h"
#include "win32/locale.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

// Gives scripts and containers their access to the voice player: the control takes property
// changes and method calls and passes them on to the document and view it hosts. GetWaveDoc and
// GetWaveView return null while there is nothing to reach, so property values wait in the members
// until DoOpenDocument hands them to a view. An open needs both a control window and the
// m_bDoOpenDocument flag; a name set too early is opened at in-place activation if m_bOpenDocument
// is set. The remaining code writes and removes the registry entries of the type library, the
// control and its property page.
constexpr const char* kCtrlTopic = "CWavCtrl";
constexpr const WCHAR* kWaveSettingsPath = u"Software\\Vantorel AG\\COM\\WavePlayer";
constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;

std::string CtrlUtf8(const CString& s) { return win32::Utf16ToUtf8(std::u16string_view(s.GetString(), s.GetLength())); }

// A GUID in braces takes 38 characters and a null, so 40 are enough; the form is
// {AA7B9CA7-C39A-4980-A436-6CEF457D832F}.
std::u16string GuidText(REFGUID guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The handle is that of the control's own module, so the path names this binary and not the
// container's program.
CString ModuleFileName() {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(AfxGetInstanceHandle(), path, MAX_PATH);
  return path;
}

// Creates the key with any missing parents, or opens an existing one, and overwrites the value; a
// null name means the key's default value. The byte count must include the terminating null: "0"
// is stored as (1 + 1) * 2 = 4 bytes.
bool SetKeyText(HKEY root, const std::u16string& path, LPCWSTR name, const CString& value) {
  win32::ScopedHKey key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                        static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// Registration and unregistration both build the key here, so they agree on its text; versions 1
// and 0 give a path ending in \1.0.
std::u16string TypeLibKey() {
  return u"TypeLib\\" + GuidText(kVantorelWavTypeLib) + u"\\" +
         win32::Utf8ToUtf16(std::to_string(kTypeLibMajor) + "." + std::to_string(kTypeLibMinor));
}

// HKCR\TypeLib\{libid}\1.0 with the help text, the module as its win32 file, FLAGS and HELPDIR.
bool RegisterTypeLibKeys() {
  const std::u16string key = TypeLibKey();
  const CString module = ModuleFileName();
  // ReverseFind gives -1 for a separator that is absent, so the maximum is the last separator of
  // either kind. For C:\Apps\Wav.ocx that is max(7, -1) = 7, and Left(7) leaves C:\Apps as
  // HELPDIR.
  const int slash = std::max(module.ReverseFind(u'\\'), module.ReverseFind(u'/'));
  // The chain stops at the first failed write and leaves the keys written before it in place.
  return SetKeyText(HKEY_CLASSES_ROOT, key, nullptr, u"VantorelWav ActiveX Control module") &&
         SetKeyText(HKEY_CLASSES_ROOT, key + u"\\0\\win32", nullptr, module) &&
         SetKeyText(HKEY_CLASSES_ROOT, key, u"FLAGS", u"0") &&
         SetKeyText(HKEY_CLASSES_ROOT, key, u"HELPDIR", slash >= 0 ? module.Left(slash) : CString());
}

bool UnregisterTypeLibKeys() {
  const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, TypeLibKey().c_str());
  const std::u16string lib = u"TypeLib\\" + GuidText(kVantorelWavTypeLib);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, lib.c_str());  // only when no other version is left
  // A key that is already gone counts as success, so unregistering twice does not fail here.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// HKLM's ForceGermanLanguage (created with 0 where the process may write there).
bool ForceGermanLanguage() {
  win32::ScopedHKey key;
  // A process without write access to HKLM fails the first call and gets a read-only key from the
  // second. Only when both fail is the setting taken as off without being read.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWaveSettingsPath, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                      key.receive(), nullptr) != ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWaveSettingsPath, 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExW(key.get(), u"ForceGermanLanguage", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS) {
    value = 0;
    // The result is ignored because the write cannot succeed on a read-only key, and the answer is
    // false either way.
    RegSetValueExW(key.get(), u"ForceGermanLanguage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    return false;
  }
  // A value stored under another type, such as text, does not switch the setting on.
  return type == REG_DWORD && value != 0;
}

}  // namespace

// ---- The frame.

IMPLEMENT_DYNCREATE(CFlatFrameWnd, CFrameWnd)
BEGIN_MESSAGE_MAP(CFlatFrameWnd, CFrameWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

int CFlatFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  // Windows caches the frame's metrics, so SWP_FRAMECHANGED is needed for the removed edge to take
  // effect.
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  return 0;
}

// ---- The control.

IMPLEMENT_DYNCREATE(CVantorelWavCtrl, CActiveXDocControl)

BEGIN_MESSAGE_MAP(CVantorelWavCtrl, CActiveXDocControl)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CVantorelWavCtrl, CActiveXDocControl)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "strWaveFilename", wave_dispid::kWaveFilename, m_strWaveFilename,
                          OnStrWaveFilenameChanged, VT_BSTR)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "dwRecordFormat", wave_dispid::kRecordFormat, m_dwRecordFormat,
                          OnModifiedOnly, VT_I4)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "bDrawBorder", wave_dispid::kDrawBorder, m_bDrawBorder, OnDrawBorderChanged,
                          VT_BOOL)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "bEditMode", wave_dispid::kEditMode, m_bEditMode, OnEditModeChanged, VT_BOOL)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "strTelephoneNumber", wave_dispid::kTelephoneNumber, m_strTelephoneNumber,
                          OnNoEffect, VT_BSTR)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "dwMessageId", wave_dispid::kMessageId, m_dwMessageId, OnMessageIdChanged,
                          VT_I4)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "bOpenDocument", wave_dispid::kOpenDocument, m_bOpenDocument, OnModifiedOnly,
                          VT_BOOL)
  DISP_PROPERTY_NOTIFY_ID(CVantorelWavCtrl, "bChangeProperties", wave_dispid::kChangeProperties, m_bChangeProperties,
                          OnChangePropertiesChanged, VT_BOOL)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "Play", wave_dispid::kPlay, Play, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "Pause", wave_dispid::kPause, Pause, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "Record", wave_dispid::kRecord, Record, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "Stop", wave_dispid::kStop, Stop, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "CanPlay", wave_dispid::kCanPlay, CanPlay, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "CanRecord", wave_dispid::kCanRecord, CanRecord, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "CanPause", wave_dispid::kCanPause, CanPause, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "CanStop", wave_dispid::kCanStop, CanStop, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "SetVirtualFilename", wave_dispid::kSetVirtualFilename, SetVirtualFilename,
                   VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "NewDocument", wave_dispid::kNewDocument, NewDocument, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "SaveAsTemp", wave_dispid::kSaveAsTemp, SaveAsTemp, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "IsModified", wave_dispid::kIsModified, IsModifiedDoc, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "Login", wave_dispid::kLogin, Login, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "SaveModified", wave_dispid::kSaveModified, SaveModified, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "CloseDocument", wave_dispid::kCloseDocument, CloseDocument, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "GetDefaultPhoneNumber", wave_dispid::kGetDefaultPhoneNumber,
                   GetDefaultPhoneNumber, VT_EMPTY, VTS_PBSTR)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "SaveDocument", wave_dispid::kSaveDocument, SaveDocument, VT_BOOL, VTS_BSTR)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "ClosePlayingDocument", wave_dispid::kClosePlayingDocument, ClosePlayingDocument,
                   VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "ResetModifiedFlag", wave_dispid::kResetModifiedFlag, ResetModifiedFlag, VT_EMPTY,
                   VTS_NONE)
  DISP_FUNCTION_ID(CVantorelWavCtrl, "AboutBox", DISPID_ABOUTBOX, AboutBox, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CVantorelWavCtrl, CActiveXDocControl)
END_EVENT_MAP()

BEGIN_PROPPAGEIDS(CVantorelWavCtrl, 1)
  PROPPAGEID(kVantorelWavPropPageClsid)
END_PROPPAGEIDS(CVantorelWavCtrl)

IMPLEMENT_OLECREATE_EX(CVantorelWavCtrl, "VANTORELWAV.VantorelWavCtrl.1", 0x291D2D01, 0x6578, 0x4897, 0xBD, 0x0D, 0x60,
                       0x96, 0xDD, 0xCA, 0x6E, 0x14)

// The class with its registry values; no "safe for scripting/initialization" category.
BOOL CVantorelWavCtrl::CVantorelWavCtrlFactory::UpdateRegistry(BOOL bRegister) {
  // The status value 0x20191 must stay equal to the one GetMiscStatus returns, since containers
  // may read it from the registry or from the running control.
  if (bRegister)
    return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, IDS_WAVE_CONTROL_TYPE_NAME,
                                      IDB_WAVE_TOOLBOX, afxRegApartmentThreading, 0x20191, kVantorelWavTypeLib,
                                      kTypeLibMajor, kTypeLibMinor);
  return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

CVantorelWavCtrl::CVantorelWavCtrl() {
  // XObjSafe forwards its reference counting and queries through this pointer, so it must be set
  // before anyone can ask for the interface.
  m_xObjSafe.outer = this;
  InitializeIIDs(&kVantorelWavDispatch, &kVantorelWavEvents);
  SetInitialSize(200, 200);
  // The template names the three classes the control hosts: the document, the borderless frame and
  // the view. GetWaveDoc and GetWaveView later find their objects through it and its frame.
  SetDocTemplate(new CActiveXDocTemplate(RUNTIME_CLASS(CWaveDoc), RUNTIME_CLASS(CFlatFrameWnd), RUNTIME_CLASS(CWaveView)));
  // The record is shared by the process, so each new control rereads it for the controls that
  // exist already too.
  LoadWaveSettings();
  WaveTrace(kCtrlTopic, "CVantorelWavCtrl constructed");
  // The locale 1031 is German (Germany). It is set for the whole calling thread, which also runs
  // the container's code.
  if (ForceGermanLanguage()) SetThreadLocale(MAKELCID(1031, SORT_DEFAULT));
}

CVantorelWavCtrl::~CVantorelWavCtrl() {
  // Every control writes the shared record when it is destroyed; a failure can only be traced, as
  // a destructor returns nothing.
  if (!SaveWaveSettings()) WaveTrace(kCtrlTopic, "~CVantorelWavCtrl: the settings could not be saved");
}

CWaveDoc* CVantorelWavCtrl::GetWaveDoc() const {
  return GetDocTemplate() ? dynamic_cast<CWaveDoc*>(GetDocTemplate()->GetCurrentDocument()) : nullptr;
}

CWaveView* CVantorelWavCtrl::GetWaveView() const {
  // The frame can be missing or without a window even when the control has one, so both are
  // checked before asking for the active view.
  if (!m_hWnd || !GetDocFrame() || !GetDocFrame()->GetSafeHwnd()) return nullptr;
  return dynamic_cast<CWaveView*>(GetDocFrame()->GetActiveView());
}

void CVantorelWavCtrl::DoPropExchange(CPropExchange* pPX) {
  // The version comes first because the reads that follow depend on it; 0x10000 is major 1 in the
  // high word and minor 0 in the low word.
  ExchangeVersion(pPX, 0x10000);
  CActiveXDocControl::DoPropExchange(pPX);
  // A binary property stream holds the values without their names, so changing the order or
  // inserting an entry makes stored controls unreadable unless the version is raised and checked.
  // The record format, the telephone number and bChangeProperties are not stored.
  PX_String(pPX, u"strWaveFilename", m_strWaveFilename, u"");
  PX_String(pPX, u"strLoginProfile", m_strLoginProfile, u"");
  PX_Bool(pPX, u"bEditMode", m_bEditMode, TRUE);
  PX_Bool(pPX, u"bDrawBorder", m_bDrawBorder, FALSE);
  PX_Long(pPX, u"dwMessageId", m_dwMessageId, 0);
  PX_Bool(pPX, u"bOpenDocument", m_bOpenDocument, FALSE);
}

HRESULT CVantorelWavCtrl::OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg) {
  const HRESULT hr = CActiveXDocControl::OnActivateInPlace(bUIActivate, pMsg);
  // Comes after the base call, which activates the control and gives it its window. It catches up
  // on a name that was set earlier; with no open pending it only passes the settings to the view.
  if (m_bOpenDocument) DoOpenDocument(m_strWaveFilename);
  return hr;
}

IUnknown* CVantorelWavCtrl::GetInterfaceHook(const IID& iid) {
  // The object is a member of the control and shares its reference count; no reference is added
  // here.
  if (iid == IID_IObjectSafety) return &m_xObjSafe;
  return CActiveXDocControl::GetInterfaceHook(iid);
}

// No safety is claimed: the options are reported as none supported and none enabled.
HRESULT CVantorelWavCtrl::XObjSafe::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = *enabled = 0;
  // The control's answer for riid becomes the result, so an interface it lacks is reported as an
  // error. The smart pointer releases the reference that a successful query adds.
  CComPtr<IUnknown> asked;
  return outer->ExternalQueryInterface(&riid, reinterpret_cast<void**>(&asked));
}

// Being marked safe is refused; asking for no option at all is harmless.
HRESULT CVantorelWavCtrl::XObjSafe::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  CComPtr<IUnknown> asked;
  if (FAILED(outer->ExternalQueryInterface(&riid, reinterpret_cast<void**>(&asked)))) return E_NOINTERFACE;
  // Only options that are both selected by the mask and enabled count: mask 1 with enabled 1 gives
  // 1 and E_FAIL, while mask 3 with enabled 0 gives 0 and S_OK.
  return (mask & enabled) == 0 ? S_OK : E_FAIL;
}

void CVantorelWavCtrl::OnStrWaveFilenameChanged() {
  WaveTrace(kCtrlTopic, "OnStrWaveFilenameChanged: %s", CtrlUtf8(m_strWaveFilename).c_str());
  // An empty name neither closes the current document nor cancels a pending open.
  if (m_strWaveFilename.IsEmpty()) return;
  SetModifiedFlag();
  // Set before the call because DoOpenDocument loads nothing without it. If there is no window
  // yet, the flag stays set for the next activation.
  m_bDoOpenDocument = TRUE;
  DoOpenDocument(m_strWaveFilename);
}

void CVantorelWavCtrl::OnDrawBorderChanged() {
  SetModifiedFlag();
  // SetDrawBorder only stores the flag, so the view must be invalidated to show the change.
  if (CWaveView* view = GetWaveView()) {
    view->SetDrawBorder(m_bDrawBorder);
    view->Invalidate();
  }
}

void CVantorelWavCtrl::OnEditModeChanged() {
  SetModifiedFlag();
  if (CWaveView* view = GetWaveView()) view->SetActiveForEditing(m_bEditMode ? 1 : 0);
}

void CVantorelWavCtrl::OnMessageIdChanged() {
  SetModifiedFlag();
  // The property is signed because automation passes VT_I4; the cast keeps the bits, so -1 becomes
  // 4294967295.
  if (CWaveView* view = GetWaveView()) view->SetMessageId(static_cast<DWORD>(m_dwMessageId));
}

void CVantorelWavCtrl::OnChangePropertiesChanged() {
  SetModifiedFlag();
  if (CWaveView* view = GetWaveView()) view->ShowSettingsButton();
}

void CVantorelWavCtrl::DoOpenDocument(const CString& name) {
  if (!m_hWnd) {
    WaveTrace(kCtrlTopic, "CVantorelWavCtrl::DoOpenDocument: No Hwnd");
    return;
  }
  // The flag makes the load happen once per request: a later activation skips this block and keeps
  // the document that is open.
  if (m_bDoOpenDocument) {
    if (CWaveDoc* doc = GetWaveDoc()) {
      doc->SaveModified();
      doc->OnNewDocument();
    }
    // Server names are fetched by the document: they name no local file to check.
    GetDocTemplate()->OpenDocumentFile(name, !IsServerPath(name));
    // Cleared whatever the open returned, so a failed open is not repeated at the next activation.
    m_bDoOpenDocument = FALSE;
  }
  CWaveView* view = GetWaveView();
  if (!view) {
    WaveTrace(kCtrlTopic, "CVantorelWavCtrl::DoOpenDocument: No Waveplyer");
    return;
  }
  // The change handlers skip a missing view, so values set before it existed reach it here.
  view->SetMessageId(static_cast<DWORD>(m_dwMessageId));
  view->SetActiveForEditing(m_bEditMode ? 1 : 0);
  view->SetDrawBorder(m_bDrawBorder);
  SetModifiedFlag();
}

void CVantorelWavCtrl::SendViewCommand(UINT id) {
  // SendMessage returns only when the view has handled the command, so a script's next call sees
  // its effect. A zero lParam marks it as a menu-style command with no control behind it.
  if (CWaveView* view = GetWaveView()) view->SendMessage(WM_COMMAND, id, 0);
}

void CVantorelWavCtrl::Play() { SendViewCommand(ID_WAVE_PLAY); }
void CVantorelWavCtrl::Pause() { SendViewCommand(ID_WAVE_PAUSE); }
void CVantorelWavCtrl::Record() { SendViewCommand(ID_WAVE_RECORD); }
void CVantorelWavCtrl::Stop() { SendViewCommand(ID_WAVE_STOP); }

BOOL CVantorelWavCtrl::CanRecord() {
  CWaveView* view = GetWaveView();
  return view ? view->CanRecordLocal() : FALSE;
}

void CVantorelWavCtrl::SetVirtualFilename(LPCWSTR name) {
  if (CWaveView* view = GetWaveView()) view->SetVirtualFilename(name ? name : u"");
}

void CVantorelWavCtrl::NewDocument() {
  if (CWaveDoc* doc = GetWaveDoc()) {
    // Saving has to come first, because OnNewDocument replaces the content with an empty message.
    doc->SaveModified();
    doc->OnNewDocument();
  }
}

BOOL CVantorelWavCtrl::SaveAsTemp(LPCWSTR name) {
  CWaveDoc* doc = GetWaveDoc();
  return doc ? doc->DoSaveAsTemp(name) : FALSE;
}

BOOL CVantorelWavCtrl::IsModifiedDoc() {
  CWaveDoc* doc = GetWaveDoc();
  return doc ? doc->IsModified() : FALSE;
}

BOOL CVantorelWavCtrl::Login(LPCWSTR profile) {
  CWaveView* view = GetWaveView();
  // Without a window and a view no login is attempted, but the return value still tells whether
  // the process is logged in, perhaps through another control.
  if (m_hWnd && view) {
    WaveTrace(kCtrlTopic, "Login in");
    m_strLoginProfile = profile ? profile : u"";
    // TRUE asks for a synchronous login on this thread; otherwise LoginState below would be read
    // before the attempt had finished.
    CWaveView::StartupServerConnection(view, m_strLoginProfile, TRUE);
    SaveWaveSettings();
    m_bLoggedInByControl = TRUE;
  }
  // The login profile is a persisted property, so the container has to be told that there is
  // something to save.
  SetModifiedFlag();
  return client::LoginState() != 0;
}

BOOL CVantorelWavCtrl::SaveModified() {
  CWaveDoc* doc = GetWaveDoc();
  // Goes through DoFileSave, unlike NewDocument and DoOpenDocument, which call the document's own
  // SaveModified.
  return doc ? doc->DoFileSave() : FALSE;
}

void CVantorelWavCtrl::CloseDocument() {
  // Empties the document but keeps the object and its view, and saves nothing beforehand.
  if (CWaveDoc* doc = GetWaveDoc()) doc->DeleteContents();
}

void CVantorelWavCtrl::GetDefaultPhoneNumber(BSTR* number) {
  CWaveView* view = GetWaveView();
  // Without a view the caller's variable is left untouched, so it should be initialized before the
  // call.
  if (!number || !view) return;
  // Cuts the number to 63 characters; the member keeps a copy, while the BSTR allocated from it
  // belongs to the caller, who must free it.
  m_strDefaultPhoneNumber = view->GetServerPhoneplayNumber().Left(63);
  *number = SysAllocString(m_strDefaultPhoneNumber.GetString());
}

BOOL CVantorelWavCtrl::SaveDocument(LPCWSTR name) {
  CWaveDoc* doc = GetWaveDoc();
  // No document counts as nothing to save and returns TRUE, whereas SaveAsTemp returns FALSE in
  // that case.
  return doc ? doc->DoSave(name, TRUE) : TRUE;
}

void CVantorelWavCtrl::ClosePlayingDocument() {
  if (CWaveView* view = GetWaveView()) view->ClosePlayingDocument();
}

void CVantorelWavCtrl::ResetModifiedFlag() {
  // Clears the document's flag only; the control's own flag, which tells the container to store
  // its properties, is not touched.
  if (CWaveDoc* doc = GetWaveDoc()) doc->SetModifiedFlag(FALSE);
}

void CVantorelWavCtrl::AboutBox() {
  CDialog about(IDD_WAVE_ABOUT, this);
  about.DoModal();
}

// ---- The property page.

IMPLEMENT_DYNCREATE(CVantorelWavPropPage, COlePropertyPage)
IMPLEMENT_OLECREATE_EX(CVantorelWavPropPage, "VANTORELWAV.VantorelWavPropPage.1", 0xE61A42B3, 0xAF5F, 0x4CED, 0x99, 0xC7,
                       0xA2, 0x12, 0xA3, 0x9D, 0x92, 0x4E)

BOOL CVantorelWavPropPage::CVantorelWavPropPageFactory::UpdateRegistry(BOOL bRegister) {
  const std::u16string key = u"CLSID\\" + GuidText(m_clsid);
  if (!bRegister) {
    // Removes the class key with everything below it; a key already absent counts as success.
    const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
  CString name;
  name.LoadString(IDS_WAVE_PROPPAGE_NAME);
  // The class key's default value is the page's display name. The threading model Apartment
  // matches the apartment threading the control registers.
  return SetKeyText(HKEY_CLASSES_ROOT, key, nullptr, name) &&
         SetKeyText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", nullptr, ModuleFileName()) &&
         SetKeyText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
}

CVantorelWavPropPage::CVantorelWavPropPage() : COlePropertyPage(IDD_WAVE_PROPPAGE, IDS_WAVE_PROPPAGE_CAPTION) {}

// ---- Registration.

HRESULT WaveControlRegisterServer() {
  if (!RegisterTypeLibKeys()) return SELFREG_E_TYPELIB;
  // A failed control registration skips the property page, and the type library keys already
  // written stay. SetKeyText overwrites, so those keys can be written again by a repeated call.
  if (!CVantorelWavCtrl::factory.UpdateRegistry(TRUE) || !CVantorelWavPropPage::factory.UpdateRegistry(TRUE))
    return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT WaveControlUnregisterServer() {
  // Follows the order of registration; a failure here returns before either class is unregistered.
  if (!UnregisterTypeLibKeys()) return SELFREG_E_TYPELIB;
  if (!CVantorelWavCtrl::factory.UpdateRegistry(FALSE) || !CVantorelWavPropPage::factory.UpdateRegistry(FALSE))
    return SELFREG_E_CLASS;
  return S_OK;
}
