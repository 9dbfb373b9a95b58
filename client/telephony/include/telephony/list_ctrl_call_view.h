// The dial window's call lists as list controls: the telephone's lines go into a report-style
// CListCtrl (one column), the call id as each item's data.
#pragma once

#include <cstdint>
#include <string>

#include "telephony/phone.h"

class CListCtrl;

namespace telephony {

class ListCtrlCallView : public CallListView {
 public:
  explicit ListCtrlCallView(CListCtrl& list) : list_(list) {}
  void SetRedraw(bool on) override;
  void DeleteAllItems() override;
  // The text is in the ANSI code page.
  void AddItem(const std::string& text, std::uint32_t call_id) override;

 private:
  CListCtrl& list_;
};

}  // namespace telephony
