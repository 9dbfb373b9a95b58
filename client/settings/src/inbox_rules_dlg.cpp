/*
 * Edits a user's inbox rules as a list plus a sentence whose underlying links open small editors
 * in place. m_rules holds the rules in list order, and m_current is the rule shown in the
 * sentence, or -1. A click on a link goes through OnNotify to OnHotSpot, which opens a combo box
 * or the address field; OnRuleFieldChosen or OnAddressDone then stores the choice and redraws row
 * and sentence. FillContext gathers the groups, folders and contact lookups that reading, checking
 * and writing rules depend on, so it runs before the file is read. OnOK checks the rules, writes a
 * local file and hands it over for storing.
 */
#include "client_settings/inbox_rules_dlg.h"

#include <utility>

#include "../res/settings_res.h"
#include "settings_controls.h"
#include "settings_text.h"
#include "client_framework/services.h"
#include "directory/dba_object.h"
#include "directory/folders.h"
#include "uicommon/message_box.h"
#include "win32/richedit.h"

namespace {

using directory::InboxRule;

using settings_text::Ansi;
using settings_text::LoadText;
using settings_text::Wide;

// Wants the prefix in upper or lower case, something after it, and a slash: "zvk:host/user"
// passes, "ZVK:" and "ZVK:user" do not.
bool IsServerAddress(const std::string& text) {
  return text.size() > 4 && Wide(text.substr(0, 4)).CompareNoCase(u"ZVK:") == 0 && text.find('/') != std::string::npos;
}

// The height given to a drop-down combo box includes its opened list, so this is not the height of
// the closed field.
constexpr int kComboDropHeight = 140;
constexpr int kNoImage = 8;  // past the strip's end: no icon
// The group kinds the rules do not name: user records marked as groups, distribution lists.
constexpr DWORD kNotRuleGroups = 0x2 | 0x10;

}  // namespace

BEGIN_MESSAGE_MAP(CDlgIRules, CDialog)
  ON_BN_CLICKED(IDC_RULES_DELETE, OnDeleteRule)
  ON_BN_CLICKED(IDC_RULES_UP, OnMoveUp)
  ON_BN_CLICKED(IDC_RULES_DOWN, OnMoveDown)
  ON_BN_CLICKED(IDC_RULES_NEW_FOLDER, OnNewFolder)
  ON_BN_CLICKED(IDC_RULES_NEW_FOLDER_RULE, OnNewFolderRule)
  ON_BN_CLICKED(IDC_RULES_NEW_FLAG_RULE, OnNewFlagRule)
  ON_COMMAND(veldra::addressing::kCmdFocusLostOwner, OnAddressDone)
  ON_COMMAND(veldra::addressing::kCmdEnter, OnAddressDone)
END_MESSAGE_MAP()

CDlgIRules::CDlgIRules(InboxRulesServices services, CWnd* parent)
    : CDialog(IDD_INBOX_RULES, parent),
      m_services(std::move(services)),
      m_address(std::make_unique<veldra::addressing::CAddressingCtrl>(m_services.addressing)) {}

CDlgIRules::~CDlgIRules() = default;

BOOL CDlgIRules::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.SubclassDlgItem(IDC_RULES_LIST, this);
  CRect listRect;
  m_list.GetClientRect(&listRect);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, listRect.Width() - 4);

  // The wizard takes the place the template keeps for it, inside the frame. Read-only as well
  // as protected: no insertion point at either end of the text takes typing.
  const CRect r = settings_controls::TakePlaceOf(*this, IDC_RULES_WIZARD);
  m_wizard.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_TABSTOP, r, this, IDC_RULES_WIZARD);
  settings_controls::SetUpSentence(m_wizard, *this, IDC_RULES_FRAME, r);

  // The choosers and the address entry live inside the wizard, hidden until a hot spot opens one.
  const CRect comboRect(0, 0, 120, kComboDropHeight);
  // Without CBS_SORT the entries keep the order in which they are added. The code relies on it:
  // entry 0 means group or read, entry 1 means contact or flagged, and a group's entry number
  // indexes m_groupRows.
  const DWORD comboStyle = WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL;
  m_contactOrGroup.Create(comboStyle, comboRect, &m_wizard, IDC_RULES_CONTACT_OR_GROUP);
  m_folder.Create(comboStyle, comboRect, &m_wizard, IDC_RULES_FOLDER);
  m_group.Create(comboStyle, comboRect, &m_wizard, IDC_RULES_GROUP);
  m_flag.Create(comboStyle, comboRect, &m_wizard, IDC_RULES_FLAG);
  for (CAutokillComboBox* c : {&m_contactOrGroup, &m_folder, &m_group, &m_flag}) {
    c->SetFont(GetFont());
    // The combo boxes are children of the wizard, so the dialog has to be named as the window that
    // hears of a choice.
    c->SetNotifyWnd(this);
  }
  m_contactOrGroup.AddString(LoadText(IDS_RULE_FROM_GROUP));
  m_contactOrGroup.AddString(LoadText(IDS_RULE_FROM_CONTACT));
  m_flag.AddString(LoadText(IDS_RULE_READ_WORD));
  m_flag.AddString(LoadText(IDS_RULE_FLAGGED_WORD));
  m_address->m_pOwner = this;
  m_address->m_bHideOnLeave = 1;
  m_address->m_bShowService = 0;
  m_address->Create(WS_CHILD | WS_BORDER, CRect(0, 0, 200, 20), &m_wizard, IDC_RULES_ADDRESS);
  m_address->SetEventMask(m_address->GetEventMask() | ENM_CHANGE | ENM_SELCHANGE);
  m_address->SetFont(GetFont());
  m_address->LimitText(80);

  // Images are 16 pixels wide, and magenta is the colour drawn as transparent.
  m_images.Create(IDB_RULE_ICONS, 16, 1, RGB(255, 0, 255));
  m_list.SetImageList(&m_images, LVSIL_SMALL);

  // Comes before the file is read, because ReadRulesFile is given the context.
  FillContext();
  std::string path;
  if (m_services.getRulesFile && m_services.getRulesFile(path))
    directory::ReadRulesFile(path, m_context, m_rules);  // unreadable: no rules
  for (std::size_t i = 0; i < m_rules.size(); ++i) {
    // The row is inserted empty because SetRow changes an existing row; it supplies both the text
    // and the icon.
    m_list.InsertItem(static_cast<int>(i), u"");
    SetRow(static_cast<int>(i));
  }
  UpdateButtons();
  return TRUE;
}

// Rebuilds groups, contact lookups and folders from scratch. m_groupRows maps an entry of the
// group combo box to its index in m_context.groups; a skipped group enters neither of them nor the
// combo box, so the three stay in step.
void CDlgIRules::FillContext() {
  m_context = directory::RulesContext{};
  m_groupRows.clear();
  m_group.ResetContent();
  if (client::SessionServices* session = client::Session()) {
    for (const client::GroupRecord& g : session->Groups()) {
      if (g.flags & kNotRuleGroups) continue;
      m_groupRows.push_back(static_cast<int>(m_context.groups.size()));
      m_context.groups.push_back({Ansi(g.key), Ansi(g.name), g.isPrivate});
      m_group.AddString(g.name);
    }
  }
  // Neither lookup captures anything, so both can be called long after this method has returned.
  // Database 1 is the private one in both directions.
  m_context.findContact = [](const std::string& name, std::string& key, bool& isPrivate) {
    directory::DbaObject object;
    if (!object.SetRealName(name, false)) return false;
    key = object.GetName();
    isPrivate = object.Database() == 1;
    return true;
  };
  m_context.contactName = [](const std::string& key, bool isPrivate) {
    directory::DbaObject object;
    object.Set(key, isPrivate ? 1 : 0, false, false);
    return object.GetField("NAME");
  };
  FillFolders();
}

// Can be called alone after a folder is created: it clears the combo box and the folder part of
// the context and leaves the groups as they are.
void CDlgIRules::FillFolders() {
  m_folder.ResetContent();
  m_context.folders.clear();
  m_context.inboxName.clear();
  // The localized text serves until the iteration meets "$trash" and replaces it with that
  // folder's display name.
  m_context.trashName = Ansi(LoadText(IDS_DELETED_MESSAGES));
  if (m_services.user.empty()) return;
  const std::string language = Ansi(LoadText(IDS_RULES_LANGUAGE));
  try {
    for (database::folder_iterator it(m_services.user); !it.at_end(); it.next()) {
      const std::string& path = it.path();
      // A leading dollar sign without a slash marks a well-known folder. "$inbox/Work" has a
      // slash, so it counts as an ordinary folder and is offered.
      const bool wellKnown = !path.empty() && path[0] == '$' && path.find('/') == std::string::npos;
      // Of the well-known folders the inbox and the deleted messages are offered.
      if (wellKnown && path != "$inbox" && path != "$trash") continue;
      std::string shown;
      // A folder without a display name is shown under its path.
      if (!database::folder_display_name(language, path, shown)) shown = path;
      if (path == "$inbox") m_context.inboxName = shown;
      if (path == "$trash") m_context.trashName = shown;
      m_context.folders.push_back(shown);
      m_folder.AddString(Wide(shown));
    }
  } catch (const std::exception&) {
    // A user id the folder store cannot name: no folders to offer.
  }
}

CString CDlgIRules::SenderWord(const InboxRule& rule) const {
  return LoadText(rule.isGroup ? IDS_RULE_FROM_GROUP : IDS_RULE_FROM_CONTACT);
}

CString CDlgIRules::FlagWord(const InboxRule& rule) const {
  return LoadText(rule.kind == directory::RULE_READ ? IDS_RULE_READ_WORD : IDS_RULE_FLAGGED_WORD);
}

// Composes the line just to see whether it succeeds and throws the text away. A verbatim rule
// counts as valid without being composed.
bool CDlgIRules::IsShownValid(const InboxRule& rule) const {
  std::string line;
  return rule.verbatim || directory::ComposeRuleLine(rule, m_context, line) == directory::ComposeResult::kOk;
}

// Icons come in pairs, the valid one even and the invalid one odd: 0 and 1 for a folder, 2 and 3
// for the deleted messages, 4 and 5 for read, 6 and 7 for flagged. A rule into the deleted
// messages that cannot be composed gets 2 + 1 = 3.
int CDlgIRules::Image(const InboxRule& rule) const {
  if (rule.verbatim) return kNoImage;
  const int invalid = IsShownValid(rule) ? 0 : 1;
  switch (rule.kind) {
    case directory::RULE_FOLDER: return (rule.folder == m_context.trashName ? 2 : 0) + invalid;
    case directory::RULE_READ: return 4 + invalid;
    case directory::RULE_FLAGGED: return 6 + invalid;
  }
  return 1;
}

// Expects the row to exist in both m_rules and the list, so callers add to both first.
void CDlgIRules::SetRow(int row) {
  const InboxRule& rule = m_rules[static_cast<std::size_t>(row)];
  CString text;
  if (rule.verbatim)
    text = Wide(rule.source);
  else if (rule.kind == directory::RULE_FOLDER)
    text.Format(LoadText(IDS_RULE_FOLDER_LINE), SenderWord(rule).GetString(), Wide(rule.source).GetString(),
                Wide(rule.folder).GetString());
  else
    text.Format(LoadText(IDS_RULE_FLAG_LINE), FlagWord(rule).GetString(), SenderWord(rule).GetString(),
                Wide(rule.source).GetString());
  settings_controls::SetListRow(m_list, row, text, Image(rule));
}

// Rewrites the sentence for m_current, or empties it when that is -1. The link numbers follow the
// order of the values in the sentence, and OnHotSpot decodes them by the same order; change one
// and the other must follow.
void CDlgIRules::ShowRule() {
  // Lets the dialog's own changes past the EN_PROTECTED handler. It has to be reset on every way
  // out, or the user could change the protected text.
  m_writingWizard = true;
  m_wizard.ClearLinks();
  if (m_current < 0) {
    m_wizard.SetText(u"");
    m_writingWizard = false;
    return;
  }
  const InboxRule& rule = m_rules[static_cast<std::size_t>(m_current)];
  // The rule keeps separate marks for a group and an address, so after a switch between the two
  // kinds the sender is judged by the mark of the new kind.
  const BYTE senderValid = rule.isGroup ? rule.groupValid : rule.addressValid;
  const CString source = Wide(rule.source), folder = Wide(rule.folder);
  CString text;
  if (rule.verbatim) {
    text = source;
  } else if (rule.kind == directory::RULE_FOLDER) {
    text.Format(LoadText(IDS_RULE_FOLDER_WIZARD), SenderWord(rule).GetString(), source.GetString(),
                folder.GetString());
    m_wizard.AddLink(0, SenderWord(rule), 1);
    m_wizard.AddLink(1, source, senderValid);
    m_wizard.AddLink(2, folder, rule.folderValid);
  } else {
    text.Format(LoadText(IDS_RULE_FLAG_WIZARD), FlagWord(rule).GetString(), SenderWord(rule).GetString(),
                source.GetString());
    m_wizard.AddLink(0, FlagWord(rule), 1);
    m_wizard.AddLink(1, SenderWord(rule), 1);
    m_wizard.AddLink(2, source, senderValid);
  }
  m_wizard.SetText(text);
  // A verbatim rule gets no links; its text is shown as it stands.
  if (!rule.verbatim) m_wizard.ApplyLinks();
  m_writingWizard = false;
}

void CDlgIRules::HideEditors() {
  for (CAutokillComboBox* c : {&m_contactOrGroup, &m_folder, &m_group, &m_flag})
    if (c->IsWindowVisible()) c->Show(SW_HIDE);
  if (m_address->IsWindowVisible()) m_address->ShowWindow(SW_HIDE);
}

void CDlgIRules::UpdateButtons() {
  const int count = static_cast<int>(m_rules.size());
  GetDlgItem(IDC_RULES_DELETE)->EnableWindow(m_current >= 0);
  GetDlgItem(IDC_RULES_UP)->EnableWindow(m_current > 0);
  GetDlgItem(IDC_RULES_DOWN)->EnableWindow(m_current >= 0 && m_current < count - 1);
}

void CDlgIRules::Select(int row) {
  // Set before the list is touched: SetItemState sends LVN_ITEMCHANGED at once, and OnListChanged
  // ignores a row that is already current. In the other order it would call Select again from
  // inside this call.
  m_current = row;
  if (row >= 0) {
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
  }
  UpdateButtons();
  ShowRule();
}

void CDlgIRules::AddRule(int kind) {
  HideEditors();
  InboxRule rule;
  rule.kind = kind;
  // Placeholder shown in the sentence until the user picks a sender and a folder.
  rule.source = rule.folder = "<?>";
  // The rule goes in before the list row, because SetRow reads m_rules at that index.
  m_rules.push_back(rule);
  const int row = static_cast<int>(m_rules.size()) - 1;
  m_list.InsertItem(row, u"");
  SetRow(row);
  m_list.SetFocus();
  Select(row);
}

void CDlgIRules::OnNewFolderRule() { AddRule(directory::RULE_FOLDER); }
void CDlgIRules::OnNewFlagRule() { AddRule(directory::RULE_FLAGGED); }

void CDlgIRules::OnDeleteRule() {
  if (m_current < 0) return;
  HideEditors();
  const int row = m_current;
  // Cleared before anything is removed, so that a notification sent during the deletion finds no
  // stale row. ShowRule then empties the sentence.
  m_current = -1;
  m_rules.erase(m_rules.begin() + row);
  m_list.DeleteItem(row);
  UpdateButtons();
  ShowRule();
}

// Swaps two neighbouring rules and rewrites both rows in place. With rule 2 current and by = -1,
// rules 2 and 1 trade places and row 1 becomes current. At either end, or with no current rule, it
// beeps and changes nothing.
void CDlgIRules::Move(int by) {
  const int to = m_current + by;
  if (m_current < 0 || to < 0 || to >= static_cast<int>(m_rules.size())) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  std::swap(m_rules[static_cast<std::size_t>(m_current)], m_rules[static_cast<std::size_t>(to)]);
  SetRow(m_current);
  SetRow(to);
  // The old row is deselected first; that change carries no selected state, so OnListChanged
  // passes over it.
  m_list.SetItemState(m_current, 0, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SetFocus();
  Select(to);
}

void CDlgIRules::OnMoveUp() { Move(-1); }
void CDlgIRules::OnMoveDown() { Move(1); }

void CDlgIRules::OnNewFolder() {
  if (!m_services.newFolder || !m_services.newFolder(this)) return;
  if (client::SessionServices* session = client::Session()) {
    // The folder list is read again below, so both syncs are waited for first to let the new
    // folder appear in it.
    session->WaitForSync(client::SyncTarget::System);
    session->WaitForSync(client::SyncTarget::Public);
  }
  FillFolders();
}

void CDlgIRules::OnListChanged(const NMLISTVIEW& change) {
  // Passes on a newly selected row alone. Losing the selection, a change of focus and the row that
  // Select has just made current are ignored.
  if (!(change.uChanged & LVIF_STATE) || !(change.uNewState & LVIS_SELECTED) || change.iItem == m_current) return;
  HideEditors();
  Select(change.iItem);
}

BOOL CDlgIRules::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == IDC_RULES_LIST && header->code == LVN_ITEMCHANGED) {
    OnListChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
    return TRUE;
  }
  if (header->idFrom == IDC_RULES_WIZARD && header->code == EN_LINK) {
    const auto* link = reinterpret_cast<const ENLINK*>(lParam);
    // The press opens the editor; the other messages over a link just set the hand cursor. The
    // result 1 keeps the rich edit control from handling the message itself.
    if (link->msg == WM_LBUTTONDOWN) OnHotSpot(link->chrg.cpMin, link->chrg.cpMax);
    else ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    *pResult = 1;
    return TRUE;
  }
  if (header->idFrom == IDC_RULES_WIZARD && header->code == EN_PROTECTED) {
    // The wizard text changes only as the dialog writes it.
    *pResult = m_writingWizard ? 0 : 1;
    if (!m_writingWizard) ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, pResult);
}

// Puts an editor over the link between the two character positions, in wizard coordinates, which
// fit because the editors are its children.
void CDlgIRules::PlaceEditor(CWnd& editor, long start, long end, bool widen, bool exactWidth) {
  const CPoint from = m_wizard.PosFromChar(start);
  const CPoint to = m_wizard.PosFromChar(end);
  // A link broken across two lines has its end on another line, so the difference in x means
  // nothing; 0 then leaves the editor at its own width.
  const int spotWidth = to.y == from.y ? to.x - from.x : 0;
  CRect r;
  editor.GetWindowRect(&r);
  int width = r.Width();
  // Example with a combo box 120 wide: a link of 180 widens it to 180, a link of 60 leaves it at
  // 120, and with exactWidth it becomes 60.
  if (exactWidth || (widen && spotWidth > width)) width = spotWidth > 0 ? spotWidth : width;
  const bool combo = &editor != m_address.get();
  editor.MoveWindow(from.x, from.y - 2, width, combo ? kComboDropHeight : r.Height());
}

void CDlgIRules::OnHotSpot(long start, long end) {
  if (m_current < 0) return;
  HideEditors();
  // Link numbers depend on the rule. In a folder rule 0 is the sender kind, 1 the sender and 2 the
  // folder; in a flag rule 0 is the flag, 1 the sender kind and 2 the sender.
  const int spot = m_wizard.FindLink(start, end);
  if (spot < 0) return;
  const InboxRule& rule = m_rules[static_cast<std::size_t>(m_current)];
  const bool flagRule = rule.kind != directory::RULE_FOLDER;
  auto openCombo = [&](CAutokillComboBox& combo, int row, bool exact) {
    PlaceEditor(combo, start, end, true, exact);
    combo.SetCurSel(row);
    combo.Show(SW_SHOW);
    combo.SetFocus();
  };
  auto openSender = [&] {
    if (rule.isGroup) {
      // A placeholder or unknown name is not found and gives -1, which leaves the combo box
      // without a selection.
      openCombo(m_group, m_group.FindStringExact(-1, Wide(rule.source)), false);
      return;
    }
    PlaceEditor(*m_address, start, end, false, false);
    m_address->ClearAll();
    // Only a server address is put back for editing; for other senders the field starts empty.
    if (IsServerAddress(rule.source)) m_address->AppendEntry(rule.source);
    m_address->ShowWindow(SW_SHOW);
    m_address->SetFocus();
  };
  switch (spot) {
    case 0:
      if (flagRule) openCombo(m_flag, rule.kind == directory::RULE_READ ? 0 : 1, true);
      else openCombo(m_contactOrGroup, rule.isGroup ? 0 : 1, false);
      break;
    case 1:
      if (flagRule) openCombo(m_contactOrGroup, rule.isGroup ? 0 : 1, false);
      else openSender();
      break;
    case 2:
      if (flagRule) openSender();
      else openCombo(m_folder, m_folder.FindStringExact(-1, Wide(rule.folder)), false);
      break;
  }
}

// The return value says whether the control is one of the rule's choosers, even when there is no
// current rule to change.
BOOL CDlgIRules::OnRuleFieldChosen(int controlId, LPCWSTR value) {
  if (m_current < 0) return controlId == IDC_RULES_CONTACT_OR_GROUP || controlId == IDC_RULES_FLAG ||
                            controlId == IDC_RULES_GROUP || controlId == IDC_RULES_FOLDER;
  InboxRule& rule = m_rules[static_cast<std::size_t>(m_current)];
  switch (controlId) {
    case IDC_RULES_CONTACT_OR_GROUP:
      // Name and key stay as they are; ShowRule judges them by the mark of the new kind, so the
      // sender may show as invalid until one is picked.
      rule.isGroup = m_contactOrGroup.GetCurSel() == 0;
      break;
    case IDC_RULES_FLAG:
      rule.kind = m_flag.GetCurSel() == 0 ? directory::RULE_READ : directory::RULE_FLAGGED;
      break;
    case IDC_RULES_GROUP: {
      const int row = m_group.GetCurSel();
      if (row < 0 || row >= static_cast<int>(m_groupRows.size())) return TRUE;
      // Goes from combo entry through m_groupRows to the context's group, so that the key and the
      // private mark are stored along with the name.
      const directory::RuleGroup& g = m_context.groups[static_cast<std::size_t>(m_groupRows[static_cast<std::size_t>(row)])];
      rule.source = g.name;
      rule.dbKey = g.key;
      rule.isPrivate = g.isPrivate;
      rule.groupValid = true;
      rule.addressValid = false;
      break;
    }
    case IDC_RULES_FOLDER:
      rule.folder = Ansi(value);
      rule.folderValid = true;
      break;
    default:
      return FALSE;
  }
  SetRow(m_current);
  ShowRule();
  return TRUE;
}

// Both leaving the field and pressing Enter lead here. The field is hidden before anything else,
// so a second command for the same entry finds it invisible and does nothing.
void CDlgIRules::OnAddressDone() {
  if (!m_address->IsWindowVisible() || m_current < 0) return;
  m_address->ShowWindow(SW_HIDE);
  InboxRule& rule = m_rules[static_cast<std::size_t>(m_current)];
  veldra::addressing::DirectoryUser user;
  int database = 0;
  if (m_address->GetFirstRecipient(user)) {
    const std::string* name = user.Value("NAME");
    // A recipient without a NAME value is shown by its id, which is also the key stored with the
    // rule.
    rule.source = name && !name->empty() ? *name : user.id;
    rule.dbKey = user.id;
    rule.isPrivate = directory::FindUserDatabase(user.id.c_str(), database) && database == 1;
  } else {
    std::string line = m_address->GetFirstLine();
    while (!line.empty() && (line.back() == ';' || line.back() == ' ')) line.pop_back();
    // Text that matches no recipient is accepted as a server address alone, after trailing
    // semicolons and spaces are cut: "ZVK:host/user; " becomes "ZVK:host/user". Anything else
    // beeps and leaves the rule unchanged.
    if (!IsServerAddress(line)) {
      MessageBeep(MB_OK);
      return;
    }
    rule.source = line;
    // A server address has no directory record behind it, so the key is emptied.
    rule.dbKey.clear();
    rule.isPrivate = false;
  }
  rule.isGroup = rule.groupValid = false;
  rule.addressValid = true;
  SetRow(m_current);
  ShowRule();
}

// Checks in two rounds, then writes and stores. An unsafe rule stops the whole save, while an
// invalid one merely asks the user.
void CDlgIRules::OnOK() {
  HideEditors();
  BeginWaitCursor();
  // A value the server would read as part of the rule is never written: the user changes it.
  for (std::size_t i = 0; i < m_rules.size(); ++i) {
    std::string line;
    if (directory::ComposeRuleLine(m_rules[i], m_context, line) != directory::ComposeResult::kUnsafe) continue;
    EndWaitCursor();
    CString text;
    m_list.SetItemState(m_current, 0, LVIS_SELECTED);
    // Makes the offending rule current, so it is already open for change when the message closes.
    Select(static_cast<int>(i));
    text.Format(LoadText(IDS_RULE_UNSAFE), m_list.GetItemText(static_cast<int>(i), 0).GetString());
    ShowMessageBox(m_hWnd, text, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    return;
  }
  for (const InboxRule& rule : m_rules) {
    if (rule.IsValid()) continue;
    // Asked once, at the first invalid rule, however many there are. Yes goes back to the dialog;
    // any other answer carries on with saving.
    if (ShowMessageBoxId(m_hWnd, IDS_RULES_INVALID, IDS_CAPTION_ERROR, MB_YESNO | MB_ICONERROR) == IDYES) {
      EndWaitCursor();
      return;
    }
    break;
  }
  const std::string path = m_services.newLocalFile ? m_services.newLocalFile() : std::string();
  if (path.empty() || !directory::WriteRulesFile(path, m_rules, m_context)) {
    EndWaitCursor();
    ShowMessageBoxId(m_hWnd, IDS_RULES_SAVE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    EndDialog(IDCANCEL);  // nothing was stored
    return;
  }
  // A missing callback counts as a failure, so the dialog does not close as if the rules had been
  // stored.
  const bool stored = m_services.saveRulesFile && m_services.saveRulesFile(path);
  EndWaitCursor();
  if (!stored) {
    // The written rules stay the local copy; the user may try again or cancel.
    ShowMessageBoxId(m_hWnd, IDS_RULES_SAVE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    return;
  }
  EndDialog(IDOK);
}
