// The combo box that offers the five message priorities; each item's data is its priority value.
#pragma once

#include "afxwin.h"

class CComboPriority : public CComboBox {
  DECLARE_DYNAMIC(CComboPriority)

 public:
  static constexpr DWORD kPriorities[] = {1000, 4000, 5000, 6000, 10000};
  static constexpr DWORD kDefaultPriority = 5000;

  // The framework's standard font, the five priorities in order, "Normal" selected.
  void Init();
  int AddPriority(DWORD value);
  // The item data of the selection; the default priority without one.
  DWORD GetPriority() const;
  // The index of the first item with the value; 0 when there is none.
  int FindPriority(DWORD value) const;
  void SelectPriority(DWORD value);
};
