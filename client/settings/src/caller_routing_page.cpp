/*
 * Shows and edits rules that send callers whose number starts with a given prefix to a skill, for
 * one ACD group or globally. A rule's index in m_rules is also its row in m_list, and m_current is
 * the selected index or -1. OnInitDialog fills the combos and then loads the rules. A click on a
 * link in the sentence opens an in-place editor over it, and the finished edit goes into the rule,
 * the sentence and the row. Additions and edits reach the database in OnApply, while OnDelete
 * removes a stored rule at once.
 */
#include "client_settings/caller_routing_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "../res/settings_res.h"
#include "client_framework/services.h"
#include "dba/entries.h"
#include "directory/dba_object.h"
#include "directory/people_lists.h"
#include "settings_controls.h"
#include "settings_text.h"
#include "uicommon/message_box.h"
#include "win32/richedit.h"

namespace {

using settings_text::Ansi;
using settings_text::LoadText;
using settings_text::Wide;

// Shown in place of a field that has no value yet; ShowRule compares against it and passes false
// to AddLink for such a field.
constexpr char kUnknown[] = "<?>";
constexpr char kGlobal[] = "GLOBAL";
constexpr int kNumberLimit = 16;
// The window height of a drop-down list includes its opened list, so the combos are created and
// moved with this height, not with that of the closed box.
constexpr int kRoutingComboHeight = 140;
// The skill groups of the session: main-database groups with the skill flag.
constexpr DWORD kSkillFlag = 0x4;

// A calling-number prefix as the ACD compares it: digits and the dialling characters + * #.
bool IsDialable(const std::string& prefix) {
  // The empty test is needed because all_of is true for an empty range. "+49#" passes, "12 3"
  // fails on the blank.
  return !prefix.empty() && std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
  });
}

std::string DomainOfDirectory() { return directory::DatabaseOfIndex(0); }
// The pointer belongs to the string passed in, so callers keep the domain in a local variable for
// as long as they use it.
const char* DomainArg(const std::string& d) { return d.empty() ? nullptr : d.c_str(); }

}  // namespace

LRESULT CRoutingNumberEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CAutokillEdit::WindowProc(message, wParam, lParam);
  // Claims Enter and Escape for the field; otherwise the dialog manager would take them for the
  // sheet's buttons.
  return message == WM_GETDLGCODE ? result | DLGC_WANTALLKEYS : result;
}

BEGIN_MESSAGE_MAP(CDlgAID, CPropertyPage)
  ON_BN_CLICKED(IDC_ROUTING_ADD_GROUP_RULE, OnAddGroupRule)
  ON_BN_CLICKED(IDC_ROUTING_ADD_GLOBAL, OnAddGlobalRule)
  ON_BN_CLICKED(IDC_ROUTING_DELETE, OnDelete)
  ON_COMMAND(kCmdInplaceEditEnd, OnNumberDone)
  ON_EN_CHANGE(IDC_ROUTING_NUMBER, OnNumberChange)
END_MESSAGE_MAP()

CDlgAID::CDlgAID(CallerRoutingServices services) : CPropertyPage(IDD_CALLER_ROUTING), m_services(std::move(services)) {}

BOOL CDlgAID::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_list.SubclassDlgItem(IDC_ROUTING_LIST, this);
  CRect listRect;
  m_list.GetClientRect(&listRect);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, listRect.Width() - 4);
  // SetRow picks from these by index: 0 for a complete rule, 1 for an incomplete one. Magenta is
  // the transparent colour.
  m_images.Create(IDB_ROUTING_ICONS, 16, 1, RGB(255, 0, 255));
  m_list.SetImageList(&m_images, LVSIL_SMALL);

  // Read-only as well as protected: no insertion point at either end of the sentence takes typing.
  const CRect r = settings_controls::TakePlaceOf(*this, IDC_ROUTING_EDITOR);
  m_editor.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_TABSTOP, r, this, IDC_ROUTING_EDITOR);
  settings_controls::SetUpSentence(m_editor, *this, IDC_ROUTING_FRAME, r);
  // The three field editors are children of the sentence control, so OnField can place them with
  // the client coordinates PosFromChar returns. As the page is not their parent, it is passed to
  // SetNotifyWnd separately.
  m_number.Create(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 80, 20), &m_editor, IDC_ROUTING_NUMBER);
  m_number.SetFont(GetFont());
  m_number.LimitText(kNumberLimit);
  m_number.SetNotifyWnd(this);
  const CRect comboRect(0, 0, 120, kRoutingComboHeight);
  // Both combos lack CBS_SORT on purpose: a combo row must stay the index into m_groupKeys or
  // m_skills, which OnRuleFieldChosen relies on.
  m_group.Create(WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL, comboRect, &m_editor, IDC_ROUTING_GROUP);
  m_skill.Create(WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL, comboRect, &m_editor, IDC_ROUTING_SKILL);
  for (CAutokillComboBox* c : {&m_group, &m_skill}) {
    c->SetFont(GetFont());
    c->SetNotifyWnd(this);
  }

  // Without a session m_skills stays empty, and LoadRules then recognises no stored skill.
  if (client::SessionServices* session = client::Session())
    for (const client::GroupRecord& g : session->Groups())
      if ((g.flags & kSkillFlag) && !g.isPrivate) {
        // The key list and the combo grow together, one entry each, which keeps their indexes
        // equal.
        m_skills.push_back({Ansi(g.key), Ansi(g.name)});
        m_skill.AddString(g.name);
      }
  std::vector<std::pair<std::string, std::string>> groups;
  directory::GetNamedObjectsWithKey("GROUPATTR", "CEA", groups, true);
  for (const auto& [key, name] : groups) {
    m_groupKeys.push_back(key);
    m_group.AddString(Wide(name));
  }
  // Must follow the filling of both combos, since stored keys are matched against m_groupKeys and
  // m_skills and group names are read back from m_group.
  LoadRules();
  UpdateDelete();
  return TRUE;
}

// Reads the stored entries of class AIDROUT into m_rules, sorts them and only then creates the
// rows, so that row and index agree. Keys that match no known group or skill leave the matching
// Known flag unset here.
void CDlgAID::LoadRules() {
  m_highest = 1;
  const std::string domain = DomainOfDirectory();
  char classValue[dba::kClassValueSize] = {};
  char key[dba::kKeyNameSize] = {};
  char value[dba::kValueSize] = {};
  T_CORREL record{};
  std::uint32_t last = 0;
  while (DBA_DCorrelNextClassEntryA(DomainArg(domain), "AIDROUT", classValue, key, value, &record, 1)) {
    // An id of 0 or the same id twice running ends the loop, so an enumeration that stops
    // advancing cannot keep it running for ever.
    if (record.a_id == 0 || record.a_id == last) break;
    last = record.a_id;
    CALLRULE rule;
    // Class value and key together identify the database entry; OnDelete and OnApply need them
    // even after the user has picked another group.
    rule.storedClassValue = classValue;
    rule.storedKey = key;
    if (rule.storedClassValue == kGlobal) {
      // A global rule has no group to choose, so its group counts as known.
      rule.global = rule.groupKnown = true;
      rule.groupKey = kGlobal;
    } else {
      // The key is kept even when no group in the combo matches it; just the name and groupKnown
      // depend on a match.
      rule.groupKey = classValue;
      for (std::size_t i = 0; i < m_groupKeys.size(); ++i)
        if (m_groupKeys[i] == rule.storedClassValue) {
          CString shown;
          m_group.GetLBText(static_cast<int>(i), shown);
          rule.groupName = shown.IsEmpty() ? rule.groupKey : Ansi(shown);
          rule.groupKnown = true;
        }
    }
    const std::string text = value;
    const std::size_t bar = text.find('|');
    // A value is the prefix, a bar and the skill key: "0123|S7" gives prefix 0123 and skill key
    // S7. Without a bar the prefix shows as 0 and numberKnown is not set.
    rule.prefix = "0";
    if (bar != std::string::npos) {
      rule.prefix = text.substr(0, bar);
      rule.numberKnown = true;
      const std::string skill = text.substr(bar + 1);
      for (const Skill& s : m_skills)
        if (!skill.empty() && s.key == skill) {
          rule.skillKey = s.key;
          rule.skillName = s.name;
          rule.skillKnown = true;
        }
    }
    // Tracks the largest numeric key over all groups for OnApply to count on from: keys 3 and 7
    // give 7, so the next new rule gets 8. Text that is no number counts as 0 and changes nothing.
    m_highest = std::max(m_highest, std::strtol(key, nullptr, 10));
    m_rules.push_back(std::move(rule));
  }
  // Byte-wise by number prefix, as the ACD compares them.
  std::stable_sort(m_rules.begin(), m_rules.end(),
                   [](const CALLRULE& a, const CALLRULE& b) { return a.prefix < b.prefix; });
  // Rows are made after the sort, in its order: "10" comes before "2", and equal prefixes stay in
  // the order they were read.
  for (std::size_t i = 0; i < m_rules.size(); ++i) {
    m_list.InsertItem(static_cast<int>(i), u"");
    SetRow(static_cast<int>(i));
  }
}

// The resource texts must take their arguments in this order: group, prefix, skill, or prefix and
// skill for a global rule. The editor flag selects the text for the sentence control instead of
// the list line.
CString CDlgAID::RuleText(const CALLRULE& rule, bool editor) const {
  CString text;
  if (rule.global)
    text.Format(LoadText(editor ? IDS_ROUTING_GLOBAL_EDITOR : IDS_ROUTING_GLOBAL_LINE), Wide(rule.prefix).GetString(),
                Wide(rule.skillName).GetString());
  else
    text.Format(LoadText(editor ? IDS_ROUTING_GROUP_EDITOR : IDS_ROUTING_GROUP_LINE), Wide(rule.groupName).GetString(),
                Wide(rule.prefix).GetString(), Wide(rule.skillName).GetString());
  return text;
}

void CDlgAID::SetRow(int row) {
  const CALLRULE& rule = m_rules[static_cast<std::size_t>(row)];
  settings_controls::SetListRow(m_list, row, RuleText(rule, false), rule.Complete() ? 0 : 1);
}

void CDlgAID::ShowRule() {
  // While this flag is set, OnNotify lets changes to the protected text through; every way out of
  // this method has to clear it again.
  m_writingEditor = true;
  m_editor.ClearLinks();
  if (m_current < 0) {
    m_editor.SetText(u"");
    m_writingEditor = false;
    return;
  }
  const CALLRULE& rule = m_rules[static_cast<std::size_t>(m_current)];
  std::vector<std::string> fields;
  // The order of the fields fixes the link numbers that OnField decodes. A global rule has no
  // group link, so its prefix becomes link 0 instead of 1.
  if (!rule.global) fields.push_back(rule.groupName);
  fields.push_back(rule.prefix);
  fields.push_back(rule.skillName);
  for (std::size_t i = 0; i < fields.size(); ++i)
    m_editor.AddLink(static_cast<int>(i), Wide(fields[i]), fields[i] != kUnknown);
  m_editor.SetText(RuleText(rule, true));
  // The links can be applied only once the text they refer to is in the control.
  m_editor.ApplyLinks();
  m_writingEditor = false;
}

// Called before the selection changes or a rule goes, so no open field editor is left over the
// sentence of another rule. It stores nothing itself.
void CDlgAID::HideEditors() {
  if (m_number.IsWindowVisible()) m_number.ShowWindow(SW_HIDE);
  for (CAutokillComboBox* c : {&m_group, &m_skill})
    if (c->IsWindowVisible()) c->Show(SW_HIDE);
}

void CDlgAID::UpdateDelete() {
  GetDlgItem(IDC_ROUTING_DELETE)->EnableWindow(m_current >= 0 && m_list.GetItemCount() > 0);
}

// Appends an incomplete rule and selects it. Nothing is written yet: the empty storedKey marks it
// as new until OnApply gives it a key.
void CDlgAID::AddRule(bool global) {
  SetModified(TRUE);
  HideEditors();
  CALLRULE rule;
  rule.global = global;
  rule.groupKnown = global;
  rule.changed = true;
  rule.groupName = global ? "" : kUnknown;
  rule.groupKey = global ? kGlobal : "";
  // Added at the end of both vector and list, without sorting again, so the rows of the other
  // rules keep their indexes.
  m_rules.push_back(rule);
  const int row = static_cast<int>(m_rules.size()) - 1;
  m_list.InsertItem(row, u"");
  SetRow(row);
  m_list.SetFocus();
  m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Selecting the row normally sets this through LVN_ITEMCHANGED already; setting it here makes
  // the result independent of that notification.
  m_current = row;
  UpdateDelete();
  ShowRule();
}

void CDlgAID::OnAddGroupRule() { AddRule(false); }
void CDlgAID::OnAddGlobalRule() { AddRule(true); }

void CDlgAID::OnDelete() {
  if (m_current < 0) {
    UpdateDelete();
    return;
  }
  HideEditors();
  const CALLRULE& rule = m_rules[static_cast<std::size_t>(m_current)];
  // A rule without a stored key exists in this page alone and needs no database call. For a stored
  // one the entry must go first, as a failure leaves list and rule untouched.
  if (!rule.storedKey.empty()) {
    const std::string domain = DomainOfDirectory();
    if (!DBA_DCorrelDeleteEntry(DomainArg(domain), "AIDROUT", rule.storedClassValue.c_str(), rule.storedKey.c_str(), 1)) {
      ShowMessageBoxId(m_hWnd, IDS_ROUTING_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
      return;  // the rule stays as it is stored
    }
    if (m_services.syncCorrel) m_services.syncCorrel();
  }
  const int row = m_current;
  // Cleared before rule and row go, so that the old index is not used for whichever rule moves up;
  // ShowRule then empties the sentence.
  m_current = -1;
  m_rules.erase(m_rules.begin() + row);
  m_list.DeleteItem(row);
  UpdateDelete();
  ShowRule();
}

BOOL CDlgAID::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == IDC_ROUTING_LIST && header->code == LVN_ITEMCHANGED) {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // Reacts when another row becomes selected. The notification for the row losing its selection
    // is ignored, so m_current keeps its value until a new row is picked.
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) && change->iItem != m_current) {
      HideEditors();
      m_current = change->iItem;
      ShowRule();
    }
    UpdateDelete();
    return TRUE;
  }
  if (header->idFrom == IDC_ROUTING_EDITOR && header->code == EN_LINK) {
    const auto* link = reinterpret_cast<const ENLINK*>(lParam);
    // EN_LINK also arrives for mouse moves and other messages over a link; those just show the
    // hand cursor.
    if (link->msg == WM_LBUTTONDOWN)
      OnField(link->chrg.cpMin, link->chrg.cpMax);
    else
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    *pResult = 1;
    return TRUE;
  }
  if (header->idFrom == IDC_ROUTING_EDITOR && header->code == EN_PROTECTED) {
    // The sentence is the page's: the user changes its fields only.
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    *pResult = m_writingEditor ? 0 : 1;
    return TRUE;
  }
  return CPropertyPage::OnNotify(wParam, lParam, pResult);
}

void CDlgAID::OnField(long start, long end) {
  if (m_current < 0) return;
  HideEditors();
  const int field = m_editor.FindLink(start, end);
  if (field < 0) return;
  const CALLRULE& rule = m_rules[static_cast<std::size_t>(m_current)];
  // Makes the link number independent of the rule's type: link 0 of a global rule becomes 1, the
  // number, and link 1 becomes 2, the skill.
  const int kind = rule.global ? field + 1 : field;  // 0 group, 1 number, 2 skill
  CWnd* editor = kind == 0 ? static_cast<CWnd*>(&m_group) : kind == 1 ? static_cast<CWnd*>(&m_number) : &m_skill;
  const CPoint from = m_editor.PosFromChar(start);
  const CPoint to = m_editor.PosFromChar(end);
  CRect r;
  editor->GetWindowRect(&r);
  // At least as wide as the editor already is, and wider if the link needs it: 80 against a link
  // from x 40 to 160 gives 120. A link that wraps has different y values at its ends, so its width
  // counts as 0.
  const int width = std::max(r.Width(), to.y == from.y ? static_cast<int>(to.x - from.x) : 0);
  editor->MoveWindow(from.x, from.y - 2, width, kind == 1 ? r.Height() : kRoutingComboHeight);
  if (kind == 1) {
    m_number.SetWindowText(Wide(rule.prefix == kUnknown || rule.prefix.empty() ? std::string("0") : rule.prefix));
    m_number.ShowWindow(SW_SHOW);
    m_number.SetFocus();
    m_number.SetSel(0, -1);
    return;
  }
  CAutokillComboBox& combo = kind == 0 ? m_group : m_skill;
  // A name not in the list, such as the placeholder, gives -1, which leaves the combo without a
  // selection.
  combo.SetCurSel(combo.FindStringExact(-1, Wide(kind == 0 ? rule.groupName : rule.skillName)));
  combo.Show(SW_SHOW);
  combo.SetFocus();
}

void CDlgAID::OnNumberChange() { SetModified(TRUE); }

void CDlgAID::OnNumberDone() {
  // Ignores an end-of-edit command that comes after the field has been hidden, or with no rule
  // selected.
  if (!m_number.IsWindowVisible() || m_current < 0) return;
  m_number.ShowWindow(SW_HIDE);
  CString text;
  m_number.GetWindowText(text);
  const std::string prefix = Ansi(text);
  if (!IsDialable(prefix)) {
    // A blank, "|", "=" or a quote would change what the rule's value says.
    MessageBeep(MB_ICONEXCLAMATION);
    // The rule keeps its former prefix; the rejected text is dropped with the hidden field.
    return;
  }
  CALLRULE& rule = m_rules[static_cast<std::size_t>(m_current)];
  rule.prefix = prefix;
  rule.numberKnown = rule.changed = true;
  ShowRule();
  // The row is redrawn in place even if the new prefix would sort elsewhere, since moving it would
  // break the match with m_rules.
  SetRow(m_current);
}

BOOL CDlgAID::OnRuleFieldChosen(int controlId, LPCWSTR) {
  if (controlId != IDC_ROUTING_GROUP && controlId != IDC_ROUTING_SKILL) return FALSE;
  if (m_current < 0) return TRUE;
  CALLRULE& rule = m_rules[static_cast<std::size_t>(m_current)];
  CAutokillComboBox& combo = controlId == IDC_ROUTING_GROUP ? m_group : m_skill;
  const int row = combo.GetCurSel();
  if (row < 0) return TRUE;
  CString shown;
  combo.GetLBText(row, shown);
  if (controlId == IDC_ROUTING_GROUP) {
    if (row >= static_cast<int>(m_groupKeys.size())) return TRUE;
    rule.groupName = Ansi(shown);
    // The key is taken by position, not by name, so groups with equal names stay distinct.
    rule.groupKey = m_groupKeys[static_cast<std::size_t>(row)];
    rule.groupKnown = true;
  } else {
    if (row >= static_cast<int>(m_skills.size())) return TRUE;
    rule.skillName = Ansi(shown);
    rule.skillKey = m_skills[static_cast<std::size_t>(row)].key;
    rule.skillKnown = true;
  }
  rule.changed = true;
  ShowRule();
  SetRow(m_current);
  SetModified(TRUE);
  return TRUE;
}

// Writes the changed, complete rules one by one; a failure does not stop the others. For a stored
// rule moved to another group the new entry is written before the old one is deleted: key 7 is
// written under the new group, then removed from the former.
BOOL CDlgAID::OnApply() {
  const std::string domain = DomainOfDirectory();
  bool failed = false;
  for (CALLRULE& rule : m_rules) {
    // Only what the user added or changed is written; an incomplete rule is never written.
    if (!rule.changed || !rule.Complete()) continue;
    const std::string value = rule.prefix + "|" + rule.skillKey;
    // A new rule takes the next free number, a stored one keeps its key. With 7 as the highest,
    // two new rules get 8 and 9.
    const std::string key = rule.storedKey.empty() ? std::to_string(m_highest + 1) : rule.storedKey;
    if (value.size() >= dba::kValueSize ||
        !DBA_DCorrelWriteEntryA(DomainArg(domain), "AIDROUT", rule.groupKey.c_str(), key.c_str(), value.c_str())) {
      failed = true;  // stays changed: the next Apply tries again
      continue;
    }
    // Raised after a successful write, so a failed one does not use up a number.
    if (rule.storedKey.empty()) m_highest += 1;
    // A rule moved to another ACD group leaves no entry under the old one.
    if (!rule.storedKey.empty() && rule.storedClassValue != rule.groupKey &&
        !DBA_DCorrelDeleteEntry(DomainArg(domain), "AIDROUT", rule.storedClassValue.c_str(), rule.storedKey.c_str(), 1))
      failed = true;
    rule.storedKey = key;
    rule.storedClassValue = rule.groupKey;
    rule.changed = false;
  }
  // Runs even after a failure, because other rules may have been written by then.
  if (m_services.syncCorrel) m_services.syncCorrel();
  if (failed) {
    ShowMessageBoxId(m_hWnd, IDS_ROUTING_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    // FALSE tells the property sheet that the changes were not accepted, so it stays open.
    return FALSE;
  }
  return CPropertyPage::OnApply();
}
