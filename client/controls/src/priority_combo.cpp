/*
 * Fills a combo box with priorities and maps between the selection and its value. The value
 * travels as item data, so the shown text is never parsed back.
 */
#include "client_controls/priority_combo.h"

#include "directory/journal_format.h"
#include "docking/dock_theme.h"
#include "win32/codepage.h"

IMPLEMENT_DYNAMIC(CComboPriority, CComboBox)

void CComboPriority::Init() {
  SetFont(&DockFonts::Get().fontNormal);
  // Appends without clearing, so a second call would list each priority twice.
  for (DWORD value : kPriorities) AddPriority(value);
  SelectPriority(kDefaultPriority);
}

int CComboPriority::AddPriority(DWORD value) {
  const CString text(win32::MultiByteToWide(directory::GetPriorityText(value)).c_str());
  const int index = AddString(text);
  if (index >= 0) SetItemData(index, value);
  return index;
}

DWORD CComboPriority::GetPriority() const {
  const int sel = GetCurSel();
  return sel >= 0 ? static_cast<DWORD>(GetItemData(sel)) : kDefaultPriority;
}

int CComboPriority::FindPriority(DWORD value) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i)
    if (static_cast<DWORD>(GetItemData(i)) == value) return i;
  // An unknown value falls back to the first item: selecting 2000 makes GetPriority return 1000.
  return 0;
}

void CComboPriority::SelectPriority(DWORD value) { SetCurSel(FindPriority(value)); }
