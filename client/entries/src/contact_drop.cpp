#include "client_entries/contact_drop.h"

#include <cstring>
#include <string>

#include "client_entries/object_list.h"

namespace {

constexpr UINT kStringNotAllContacts = 9016;
constexpr UINT kStringError = 11002;

// The object list the data offers, read from a copy that is freed on every path.
bool DroppedObjectList(COleDataObject* data, object_list::ObjectList& out) {
  if (!data) return false;
  const UINT format = object_list::Format();
  if (!data->IsDataAvailable(static_cast<CLIPFORMAT>(format))) return false;
  HGLOBAL copy = data->GetGlobalData(static_cast<CLIPFORMAT>(format));
  if (!copy) return false;
  const bool ok = object_list::Read(copy, out);  // checks the count against the block
  GlobalFree(copy);
  return ok;
}

void ShowNotAllContacts(CWnd* owner) {
  CString text, caption;
  text.LoadString(kStringNotAllContacts);
  caption.LoadString(kStringError);
  ::MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, text, caption, MB_OK);
}

}  // namespace

bool IsContactKind(unsigned kind) { return kind == kKindContact || kind == kKindUserInfoFile; }

BOOL GetDroppedContactNames(CWnd* pWnd, COleDataObject* pDataObject, BOOL bCollect, char* pszNames, int nMax) {
  object_list::ObjectList list;
  if (!DroppedObjectList(pDataObject, list)) return FALSE;
  if (!bCollect) return !list.entries.empty() && IsContactKind(list.entries.front().kind);
  if (!pszNames || nMax <= 0) return FALSE;
  pszNames[0] = 0;
  // Each text counts two characters for its separator, the first one too.
  int length = 0;
  bool any = false;
  for (const CFileObject& entry : list.entries) {
    if (!IsContactKind(entry.kind)) continue;
    std::string text;
    entry.GetAddressText(text);
    const int needed = length + static_cast<int>(text.size()) + 2;
    if (needed >= nMax) {
      ShowNotAllContacts(pWnd);
      continue;
    }
    char* at = pszNames + std::strlen(pszNames);
    if (length != 0) {
      std::memcpy(at, "; ", 2);
      at += 2;
    }
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = 0;
    length = needed;
    any = any || !text.empty();
  }
  return any ? TRUE : FALSE;
}

DROPEFFECT COleDropTargetContact::OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  return OnDragOver(pWnd, pDataObject, dwKeyState, point);
}

// Copy when a contact stands anywhere in the list (a test without collecting looks only at the
// first entry: the rich edit's own rule for pasted data).
DROPEFFECT COleDropTargetContact::OnDragOver(CWnd*, COleDataObject* pDataObject, DWORD, CPoint) {
  object_list::ObjectList list;
  if (!DroppedObjectList(pDataObject, list)) return DROPEFFECT_NONE;
  for (const CFileObject& entry : list.entries)
    if (IsContactKind(entry.kind)) return DROPEFFECT_COPY;
  return DROPEFFECT_NONE;
}

BOOL COleDropTargetContact::OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT, CPoint) {
  std::string names(kNamesMax, '\0');
  if (!GetDroppedContactNames(pWnd, pDataObject, TRUE, names.data(), kNamesMax)) return FALSE;
  OnDropContacts(pWnd, names.c_str());
  return TRUE;
}
