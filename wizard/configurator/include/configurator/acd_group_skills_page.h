// The "Skills" page of a group's sheet: the skills the group requires, added through the skills
// chooser, removed, and renamed in place (which renames the skill itself, for every group).
#pragma once

#include <functional>

#include "configurator/acd_group.h"
#include "configurator/config_pages.h"

namespace configurator {

// Lets the user choose skills: `chosen` starts with the skills the group requires; the chooser
// appends the ones chosen. It shows the collection of all skills (`all`) with the group's name as
// header title, the finish button text `finishText` and the subtitle `subtitle` (string ids).
// True when it ended with OK or Finish. The skills sheet installs it; until then the page's Add
// does nothing.
using SkillChooser = std::function<bool(IDynamicCollection* all, IDynamicCollection* chosen, const CString& title,
                                        UINT finishText, UINT subtitle, HWND parent)>;
void SetSkillChooser(SkillChooser chooser);

}  // namespace configurator

class ACDGroupSkillsPage : public ObjectsListPage {
 public:
  ACDGroupSkillsPage();
  // The group whose required skills the page lists (its Skills collection becomes the list).
  void SetGroup(IACDGroup* group);

  void InitColumns() override;
  void FillRow(int row, IUnknown* object) override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnChooseButton();
  afx_msg void OnEndEdit(NMHDR* notification, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  CComPtr<IACDGroup> m_group;
};
