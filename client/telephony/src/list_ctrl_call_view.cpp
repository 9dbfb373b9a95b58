/*
 * Shows calls as rows of an MFC list control, appending each one at the end and storing its call
 * id as item data once the insert has given a valid index.
 */
#include "telephony/list_ctrl_call_view.h"

#include <cstdint>
#include <string>

#include "afxcmn.h"
#include "win32/codepage.h"

namespace telephony {

void ListCtrlCallView::SetRedraw(bool on) { list_.SetRedraw(on ? TRUE : FALSE); }

void ListCtrlCallView::DeleteAllItems() { list_.DeleteAllItems(); }

void ListCtrlCallView::AddItem(const std::string& text, std::uint32_t call_id) {
  const std::u16string wide = win32::MultiByteToWide(text, CP_ACP);
  const int index = list_.InsertItem(list_.GetItemCount(), wide.c_str());
  if (index >= 0) list_.SetItemData(index, call_id);
}

}  // namespace telephony
