/*
 * Shows the skills that a group requires and lets the user add skills and rename them in the list.
 * SetGroup has to come first, as it hands the group's skill collection to the base page, and
 * additions go straight into that collection. Adding runs through a chooser installed with
 * SetSkillChooser, while renaming writes the typed text to the skill object behind the row.
 */
#include "configurator/acd_group_skills_page.h"

#include "configurator/acd_skills.h"
#include "configurator/resource.h"

namespace configurator {

namespace {

// A static inside a function is built on first use, so a chooser can be installed even during
// another file's static initialisation. While none is installed, the Add button does nothing.
SkillChooser& Chooser() {
  static SkillChooser chooser;
  return chooser;
}

}  // namespace

void SetSkillChooser(SkillChooser chooser) { Chooser() = std::move(chooser); }

}  // namespace configurator

namespace {

CString SkillsPageString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Gives null both for a null object and for one that is not a skill, so callers must test the
// result.
CComPtr<IACDSkill> SkillOfRow(IUnknown* object) {
  CComPtr<IACDSkill> skill;
  if (object) object->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&skill));
  return skill;
}

constexpr int kSkillImage = 4;

}  // namespace

BEGIN_MESSAGE_MAP(ACDGroupSkillsPage, ObjectsListPage)
  ON_BN_CLICKED(IDC_OBJECTS_ADD, OnChooseButton)
  ON_NOTIFY(RVN_ITEMDBCLICK, IDC_OBJECTS_LIST, OnModifyNotify)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_OBJECTS_LIST, OnEndEdit)
END_MESSAGE_MAP()

ACDGroupSkillsPage::ACDGroupSkillsPage() : ObjectsListPage(IDS_SKILLS, IDS_SKILLS, IDS_GROUP_SKILLS_SUBTITLE) {}

void ACDGroupSkillsPage::SetGroup(IACDGroup* group) {
  m_group = group;
  CComPtr<IDynamicCollection> skills;
  if (group && SUCCEEDED(group->get_Skills(&skills))) SetListCollection(skills);
}

BOOL ACDGroupSkillsPage::OnInitDialog() {
  ShowItemTextFromResource(IDC_OBJECTS_LABEL, IDS_GROUP_SKILLS_REQUIRED);
  ShowItemTextFromResource(IDC_OBJECTS_GROUP, IDS_SKILLS);
  ShowItemText(IDC_OBJECTS_ADD, SkillsPageString(IDS_ADD) + u"...");
  ShowItemText(IDC_OBJECTS_MODIFY, SkillsPageString(IDS_MODIFY) + u"...");
  ShowItemTextFromResource(IDC_OBJECTS_REMOVE, IDS_REMOVE);
  if (HWND list = ::GetDlgItem(m_hWnd, IDC_OBJECTS_LIST))
    ::SetWindowLongW(list, GWL_STYLE, ::GetWindowLongW(list, GWL_STYLE) | static_cast<LONG>(RVS_EDITONSECONDCLICK));
  const BOOL result = ObjectsListPage::OnInitDialog();
  if (CWnd* add = GetDlgItem(IDC_OBJECTS_ADD)) add->EnableWindow(IsEditable());
  return result;
}

void ACDGroupSkillsPage::InitColumns() {
  AddColumn(m_report, static_cast<UINT>(IDS_NAME), 100, 0);
  m_report.SetProperty(RVP_FITCOLUMNS, 1);
}

void ACDGroupSkillsPage::FillRow(int row, IUnknown* object) {
  CString name;
  if (CComPtr<IACDSkill> skill = SkillOfRow(object)) {
    BSTR text = nullptr;
    if (SUCCEEDED(skill->get_Name(&text)) && text) name = text;
    SysFreeString(text);
  }
  SetFirstCell(row, name, kSkillImage);
}

void ACDGroupSkillsPage::OnChooseButton() {
  const configurator::SkillChooser& choose = configurator::Chooser();
  if (!choose || !m_list || !m_objects) return;
  CComPtr<IDynamicCollection> all;
  if (FAILED(m_objects->GetACDSkills(&all.p))) return;
  CComPtr<IDynamicCollection> chosen;
  if (FAILED(configurator::CDynamicCollection::CreateInstance(&chosen.p))) return;
  // The chooser starts from the skills already listed and is expected to append its picks. Items
  // count from 1: with 3 listed and 5 on return, items 4 and 5 are the new ones.
  long listed = 0;
  m_list->get_Count(&listed);
  for (long i = 1; i <= listed; ++i) {
    CComVariant item;
    if (SUCCEEDED(configurator::ItemAt(m_list, i, &item))) chosen->Add(item);
  }
  CString title;
  if (m_group) {
    BSTR name = nullptr;
    if (SUCCEEDED(m_group->get_Name(&name)) && name) title = name;
    SysFreeString(name);
  }
  if (!choose(all, chosen, title, IDS_ADD, IDS_SKILLS_PICK_SUBTITLE, m_hWnd)) return;
  long count = 0;
  chosen->get_Count(&count);
  for (long i = listed + 1; i <= count; ++i) {
    CComVariant item;
    if (FAILED(configurator::ItemAt(chosen, i, &item)) || FAILED(m_list->Add(item))) continue;
    AddObjectRow(item);
    SetModified(TRUE);
  }
}

// Result 1 rejects the typed text and 0 accepts it. Escape, an empty name, a row without a skill
// and a refused put_Name are all rejected.
void ACDGroupSkillsPage::OnEndEdit(NMHDR* notification, LRESULT* result) {
  *result = 0;
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  if (edit->nKey == VK_ESCAPE) {
    *result = 1;
    return;
  }
  int order[1] = {0};
  m_report.GetColumnOrder(order, 1);
  if (edit->iSubItem != order[0]) {
    SetModified(TRUE);
    return;
  }
  if (!edit->lpszText || !*edit->lpszText) {
    *result = 1;  // a skill keeps its name rather than losing it
    return;
  }
  CComPtr<IACDSkill> skill = SkillOfRow(RowObject(edit->iItem));
  if (!skill) {
    *result = 1;
    return;
  }
  BSTR name = SysAllocString(edit->lpszText);
  const HRESULT hr = skill->put_Name(name);
  SysFreeString(name);
  if (FAILED(hr)) {
    *result = 1;
    return;
  }
  // Filling the row from the skill again shows the name as the skill now holds it.
  FillRow(edit->iItem, skill);
  SetModified(TRUE);
}
