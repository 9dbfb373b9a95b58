/*
 * Keeps a list of call lines that is both the source and the target of drag and drop. A drag from
 * the list packs the item data of the selected rows into an object list block. The drop target
 * sends both hovering and dropping to Evaluate, which reads the single dragged object and weighs
 * its kind, the list's mode and the owner's state. SetOwner has to come first, since without an
 * owner Evaluate refuses everything.
 */
#include "telephony_ui/phone_state_ctrl.h"

#include <vector>

#include "../res/telephony_ui_res.h"
#include "client_entries/object_list.h"

namespace telephony {

bool IsCallableKind(std::uint32_t kind) { return (kind >= 41 && kind <= 43) || (kind >= 46 && kind <= 48); }

std::optional<CFileObject> SingleDroppedObject(COleDataObject* data) {
  if (!data || !data->IsDataAvailable(static_cast<CLIPFORMAT>(object_list::Format()))) return std::nullopt;
  bool mustFree = false;
  // FALSE asks for the interface without an added reference, so there is nothing to release here.
  HGLOBAL block = object_list::GetObjectListData(data->GetIDataObject(FALSE), mustFree);
  object_list::ObjectList list;
  // The reader refuses a block whose count announces more entries than it holds.
  const bool read = block && object_list::Read(block, list);
  // The entries have been read into list by now, so the block can go whether or not the read
  // succeeded.
  if (block && mustFree) ::GlobalFree(block);
  // Only a block with exactly one object counts; two dragged contacts are refused as a whole.
  if (!read || list.header.count != 1 || list.entries.size() != 1) return std::nullopt;
  return CFileObject(list.entries[0]);
}

DROPEFFECT COleDropTargetPhonestate::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }

DROPEFFECT COleDropTargetPhonestate::OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) {
  return list_.Evaluate(data, false);
}

BOOL COleDropTargetPhonestate::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) {
  list_.Evaluate(data, true);
  return FALSE;  // the source learns of no effect
}

BEGIN_MESSAGE_MAP(CPhoneStateCtrl, CListCtrl)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
  ON_NOTIFY_REFLECT(LVN_BEGINDRAG, OnBeginDrag)
END_MESSAGE_MAP()

CPhoneStateCtrl::CPhoneStateCtrl() = default;

BOOL CPhoneStateCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  InitCommonControls();
  return CListCtrl::Create(style, rect, parent, id);
}

void CPhoneStateCtrl::SetOwner(std::uint32_t mode, PhoneStateOwner* owner) {
  mode_ = mode;
  owner_ = owner;
}

int CPhoneStateCtrl::OnCreate(LPCREATESTRUCT create) {
  if (CListCtrl::OnCreate(create) == -1) return -1;
  images_.Create(16, 16, 255, 1, 1);
  if (HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_CALL_LINE))) images_.Add(icon);
  SetImageList(&images_, LVSIL_SMALL);
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT);
  dropTarget_.Register(this);
  SetTimer(kPhoneStateTimerId, kPhoneStateTimerMs, nullptr);
  return 0;
}

void CPhoneStateCtrl::OnSize(UINT type, int cx, int cy) {
  CListCtrl::OnSize(type, cx, cy);
  SetColumnWidth(0, cx - 5);
}

// The timer also catches selection changes that do not come from a click, such as those made by
// keyboard.
void CPhoneStateCtrl::OnTimer(UINT_PTR) { SyncSelection(); }

void CPhoneStateCtrl::OnClick(NMHDR*, LRESULT* result) {
  SyncSelection();
  *result = 0;
}

// Treats rows with equal item data as one call and selects them together, led by the first
// selected row. With data 7, 7, 9 and row 0 selected, row 1 is selected too and row 2 is cleared.
// If nothing is selected, row 0 becomes the selection.
void CPhoneStateCtrl::SyncSelection() {
  const int first = GetNextItem(-1, LVNI_SELECTED);
  if (first < 0) {
    if (GetItemCount() > 0) SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    return;
  }
  const DWORD_PTR call = GetItemData(first);
  for (int i = 0; i < GetItemCount(); ++i) {
    const bool same = GetItemData(i) == call;
    // Only rows whose state differs are touched, so a timer tick on a settled list changes
    // nothing.
    if (same != ((GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) != 0))
      SetItemState(i, same ? LVIS_SELECTED : 0, LVIS_SELECTED);
  }
}

void CPhoneStateCtrl::OnBeginDrag(NMHDR*, LRESULT* result) {
  *result = 0;
  std::vector<std::int32_t> ids;
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED))
    ids.push_back(static_cast<std::int32_t>(GetItemData(i)));
  HGLOBAL block = object_list::BuildPhoneItems(ids);
  if (!block) return;
  COleDataSource source;
  // The data source takes over the block here, so it must not be freed in this method.
  source.CacheGlobalData(static_cast<CLIPFORMAT>(object_list::Format()), block);
  source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
  ShowScrollBar(SB_HORZ, FALSE);
}

DROPEFFECT CPhoneStateCtrl::Evaluate(COleDataObject* data, bool dropping) {
  if (!owner_) return DROPEFFECT_NONE;
  const std::optional<CFileObject> dropped = SingleDroppedObject(data);
  if (!dropped) return DROPEFFECT_NONE;
  const CFileObject& object = *dropped;
  const std::uint32_t kind = object.kind;
  // A drop acts and still reports no effect. It dials only for a callable kind for which the owner
  // returns a number; the mode matters only while hovering.
  if (dropping) {
    if (!IsCallableKind(kind)) return DROPEFFECT_NONE;
    const std::string number = owner_->ContactNumber(object);
    if (!number.empty()) owner_->CallNumber(number);
    return DROPEFFECT_NONE;
  }
  if (IsCallableKind(kind)) {
    switch (mode_) {
      case 2:
      case 5: return DROPEFFECT_COPY;
      case 3: return owner_->AllowsConsultation() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
      case 4: return owner_->AllowsForwarding() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
      default: return DROPEFFECT_NONE;
    }
  }
  if (kind == object_list::kPhoneItemKind) {
    // The entry's number serves as the call id. Mode 5 accepts a held call, mode 1 a connected or
    // conferenced one.
    const int state = GetCallState(owner_->Telephone(), static_cast<std::uint32_t>(object.number));
    if (mode_ == 5 && state == kStateHold) return DROPEFFECT_MOVE;
    if (mode_ == 1 && (state == kStateConnected || state == kStateConferenced)) return DROPEFFECT_MOVE;
  }
  return DROPEFFECT_NONE;
}

}  // namespace telephony
