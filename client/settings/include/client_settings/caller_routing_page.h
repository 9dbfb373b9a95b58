// "Caller Address Routing": the ACD's routing rules for incoming calls. A call whose calling
// number begins with a prefix needs a skill, for every ACD group (a global rule) or within one.
// Each rule is an AIDROUT entry: class value the ACD group's key or "GLOBAL", key name the rule's
// number (unique over all entries), value "<prefix>|<skill group>". The rule is edited in a
// sentence whose fields open a chooser or the number edit in place. Deleting a rule removes it at
// once; Apply writes only the rules the user added or changed, so a stored rule the page cannot
// show completely (its skill or group is gone) stays stored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxdlgs.h"
#include "client_controls/inplace_editors.h"
#include "client_controls/link_rich_edit.h"

// The in-place number edit of the page: inside a dialog it takes Return, Up and Down itself
// (they end its editing) rather than leaving them to the dialog's buttons.
class CRoutingNumberEdit : public CAutokillEdit {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

struct CallerRoutingServices {
  std::function<void()> syncCorrel;
};

class CDlgAID : public CPropertyPage, public CRuleFieldSink {
 public:
  struct CALLRULE {
    bool global = false;
    bool groupKnown = false;
    bool numberKnown = false;
    bool skillKnown = false;
    bool changed = false;
    std::string storedClassValue, storedKey;  // empty until stored
    std::string groupName, groupKey;          // "<?>" / "" until known; "GLOBAL" for a global rule
    std::string prefix = "<?>";
    std::string skillName = "<?>", skillKey;
    bool Complete() const { return groupKnown && numberKnown && skillKnown; }
  };

  explicit CDlgAID(CallerRoutingServices services = {});

  BOOL OnRuleFieldChosen(int controlId, LPCWSTR value) override;
  const std::vector<CALLRULE>& Rules() const { return m_rules; }
  CHoverRichEditCtrl& Editor() { return m_editor; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg void OnAddGroupRule();
  afx_msg void OnAddGlobalRule();
  afx_msg void OnDelete();
  afx_msg void OnNumberDone();
  afx_msg void OnNumberChange();
  DECLARE_MESSAGE_MAP()

 private:
  void LoadRules();
  void AddRule(bool global);
  void SetRow(int row);
  void ShowRule();
  void HideEditors();
  void UpdateDelete();
  void OnField(long start, long end);
  CString RuleText(const CALLRULE& rule, bool editor) const;

  CallerRoutingServices m_services;
  CListCtrl m_list;
  CImageList m_images;
  CHoverRichEditCtrl m_editor;
  CRoutingNumberEdit m_number;
  CAutokillComboBox m_group, m_skill;
  std::vector<std::string> m_groupKeys;  // behind the group combo's rows
  struct Skill {
    std::string key, name;
  };
  std::vector<Skill> m_skills;  // behind the skill combo's rows
  std::vector<CALLRULE> m_rules;
  int m_current = -1;
  bool m_writingEditor = false;
  long m_highest = 1;
};
