// Property pages of controls: pages bound to control properties by name (DDP_), and the modal
// property sheet a control shows for its "Properties" verb.
#include <memory>

#include "afxctl.h"

// Binds dialog page members to control properties by name and shows such pages in a modal sheet.
// Loading reads a property into its member at once. Saving only queues a write, which OnApply runs
// after UpdateData has succeeded, so a rejected entry changes no property. A page holds references
// to its objects, reads from the first and writes to all of them.
IMPLEMENT_DYNAMIC(COlePropertyPage, CPropertyPage)

COlePropertyPage::~COlePropertyPage() { SetObjects(0, nullptr); }

// Replaces the held objects, releasing the old ones; the destructor passes zero objects to do just
// that. Objects without IDispatch are skipped, so fewer than nObjects may be kept.
void COlePropertyPage::SetObjects(ULONG nObjects, IUnknown** ppObjects) {
  for (IDispatch* d : m_objects) d->Release();
  m_objects.clear();
  for (ULONG k = 0; k < nObjects; ++k) {
    IDispatch* d = nullptr;
    if (ppObjects[k] && SUCCEEDED(ppObjects[k]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
      m_objects.push_back(d);
  }
}

// The array is borrowed: no references are added, and the next SetObjects invalidates it.
IDispatch** COlePropertyPage::GetObjectArray(ULONG* pnObjects) {
  if (pnObjects) *pnObjects = static_cast<ULONG>(m_objects.size());
  return m_objects.data();
}

const CLSID& COlePropertyPage::GetClassID() const { return GUID_NULL; }

BOOL COlePropertyPage::OnApply() {
  // Drops writes left over from a pass whose validation failed; they would otherwise run a second
  // time.
  m_pendingWrites.clear();
  if (!UpdateData(TRUE)) return FALSE;
  // The DDP_ functions queued their writes before DDX_ read the controls into the members.
  auto writes = std::move(m_pendingWrites);
  // A moved-from container has no guaranteed content, so it is emptied explicitly.
  m_pendingWrites.clear();
  for (auto& w : writes) w();
  SetModified(FALSE);
  return TRUE;
}

// Returns FALSE with no objects, an unknown name or a failed call. The caller's variable is then
// left as it was, since a result is stored only after it has been converted.
BOOL COlePropertyPage::GetPropertyValue(LPCWSTR pszPropName, VARTYPE vt, void* pvValue) {
  if (m_objects.empty()) return FALSE;
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(com::DispatchGetIdOfName(m_objects.front(), pszPropName, &id))) return FALSE;
  try {
    AfxDispatchInvoke(m_objects.front(), id, DISPATCH_PROPERTYGET, vt, pvValue, nullptr, nullptr, 0);
  } catch (COleDispatchException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

void COlePropertyPage::SetPropertyValue(LPCWSTR pszPropName, const VARIANT& value) {
  // Each object resolves the name itself, because the same property may have different ids in
  // different objects; those that lack it are passed over.
  for (IDispatch* d : m_objects) {
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(com::DispatchGetIdOfName(d, pszPropName, &id)))
      com::DispatchInvoke(d, id, DISPATCH_PROPERTYPUT, &value, 1, nullptr);
  }
}

namespace {

COlePropertyPage* PropPageOf(CDataExchange* pDX) { return dynamic_cast<COlePropertyPage*>(pDX->m_pDlgWnd); }

// Loading reads the property into the member; saving queues a write of the member's value
// (taken after DDX_ has stored the control's text in it).
template <class T>
void PropPageExchange(CDataExchange* pDX, T& member, LPCWSTR pszPropName, VARTYPE vt) {
  COlePropertyPage* page = PropPageOf(pDX);
  if (!page) return;
  if (!pDX->m_bSaveAndValidate) {
    page->GetPropertyValue(pszPropName, vt, &member);
    return;
  }
  const CString name = pszPropName;
  // The member is captured by reference so that the write sees the value DDX_ stores later, which
  // means it must live until OnApply. The name is copied, since the caller's pointer need not last
  // that long.
  page->AddPendingWrite([page, &member, name, vt] {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    // Chosen at compile time, because a CString would not compile in the numeric branches.
    if constexpr (std::is_same_v<T, CString>)
      v.bstrVal = SysAllocString(member.GetString());
    else if (vt == VT_BOOL)
      v.boolVal = member ? VARIANT_TRUE : VARIANT_FALSE;
    else
      v.lVal = static_cast<LONG>(member);
    page->SetPropertyValue(name.GetString(), v);
    // Frees the BSTR allocated for a text value; for numbers it does nothing.
    VariantClear(&v);
  });
}

}  // namespace

void DDP_Text(CDataExchange* pDX, int, CString& member, LPCWSTR pszPropName) {
  PropPageExchange(pDX, member, pszPropName, VT_BSTR);
}
void DDP_Text(CDataExchange* pDX, int, LONG& member, LPCWSTR pszPropName) {
  PropPageExchange(pDX, member, pszPropName, VT_I4);
}
void DDP_Check(CDataExchange* pDX, int, int& member, LPCWSTR pszPropName) {
  // The property is a BOOL; the check state 0/1 travels as VT_BOOL.
  COlePropertyPage* page = PropPageOf(pDX);
  if (page && !pDX->m_bSaveAndValidate) {
    // Read through a separate BOOL, so a failed read leaves the check state unchanged.
    BOOL b = FALSE;
    if (page->GetPropertyValue(pszPropName, VT_BOOL, &b)) member = b ? 1 : 0;
    return;
  }
  PropPageExchange(pDX, member, pszPropName, VT_BOOL);
}

// Builds a page for each CLSID that has a factory, ties it to the control and runs the sheet.
// Unknown classes are skipped, and FALSE means no page was left to show. TRUE says only that the
// sheet was shown, not how it was closed.
BOOL AfxShowControlPropertyFrame(IDispatch* pControl, LPCWSTR pszName, const CLSID* pPages, ULONG nPages,
                                 HWND hWndParent) {
  std::vector<std::unique_ptr<COlePropertyPage>> pages;
  for (ULONG k = 0; k < nPages; ++k) {
    CRuntimeClass* rc = COleObjectFactory::FindRuntimeClass(pPages[k]);
    std::unique_ptr<CObject> obj(rc ? rc->CreateObject() : nullptr);
    if (auto* page = dynamic_cast<COlePropertyPage*>(obj.get())) {
      // Ownership passes from obj to pages; an object that is not a property page stays in obj and
      // is deleted.
      obj.release();
      pages.emplace_back(page);
      IUnknown* object = pControl;
      page->SetObjects(1, &object);
    }
  }
  if (pages.empty()) return FALSE;
  // A name of "Clock" gives "Clock Properties"; a null or empty one gives "Control Properties".
  CString caption = pszName && *pszName ? pszName : u"Control";
  caption += u" Properties";
  CPropertySheet sheet(caption.GetString(), CWnd::FromHandle(hWndParent));
  // The sheet gets plain pointers. Being declared after pages, it is destroyed first and never
  // outlives them.
  for (auto& p : pages) sheet.AddPage(p.get());
  sheet.DoModal();
  return TRUE;
}
