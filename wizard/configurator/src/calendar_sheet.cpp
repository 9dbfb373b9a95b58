// The calendar profiles sheet, its two pages and the calendar rule and time range dialogs.
#include "configurator/calendar_sheet.h"

#include <algorithm>
#include <memory>

#include "configurator/acd_loop_dialog.h"
#include "configurator/calendar_resource.h"
#include "configurator/resource.h"
#include "configurator/tpx.h"
#include "win32/locale.h"
#include "win32/mmsystem.h"

using configurator::IsObjectItem;
using configurator::ItemAt;
using configurator::ObjectItem;
using configurator::QueryInterfaceInto;

namespace {

// Both pages run their own timer under this id. A page stops it when a handler starts and sets it
// again when the handler ends. When it fires, OnTimer compares the collection's update id and
// count with the remembered pair and reloads the page only if one of them differs.
constexpr UINT_PTR kPollTimer = 1;
// Counted from the end of the last handler, not from a fixed clock, because ResumePolling sets the
// timer anew each time.
constexpr UINT kPollMs = 5000;
constexpr char16_t kNoText[] = u"";

// The playback file selection dialog of the ACD configuration, with the page's title and prompt.
class LoopDialogPicker : public PlaybackFilePicker {
 public:
  // Names are appended to `chosen` only after the dialog ends with IDOK; any other answer is
  // handed back as it is. A missing result array counts as a cancel, so IDOK means that an array
  // was there, though it may have held no names.
  int Pick(IDynamicCollection* files, const CString& loginProfile, const CString& listTitle, const CString& prompt,
           CWnd* parent, std::vector<CString>& chosen) override {
    ACDLoopPlaybackFilesDialog dialog(files, parent);
    dialog.SetText(loginProfile.GetString());
    if (!listTitle.IsEmpty()) dialog.SetTitle(listTitle.GetString());
    if (!prompt.IsEmpty()) dialog.SetSubtitle(prompt.GetString());
    const int answer = static_cast<int>(dialog.DoModal());
    if (answer != IDOK) return answer;
    // DetachResult hands over the array, so the smart pointer has to destroy it on each way out
    // from here.
    const std::unique_ptr<SAFEARRAY, HRESULT (*)(SAFEARRAY*)> names(dialog.DetachResult(), &SafeArrayDestroy);
    if (!names) return IDCANCEL;
    // With these bounds the loop runs zero times if the array's bounds can't be read.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(names.get(), 1, &low);
    SafeArrayGetUBound(names.get(), 1, &high);
    for (LONG i = low; i <= high; ++i) {
      // Declared inside the loop because SafeArrayGetElement writes a new copy of the string into
      // it, which has to be freed before the next one arrives. A null string becomes an empty
      // entry.
      CComBSTR name;
      if (SUCCEEDED(SafeArrayGetElement(names.get(), &i, &name.m_str))) chosen.emplace_back(name ? name.m_str : u"");
    }
    return IDOK;
  }
};

LoopDialogPicker gLoopDialogPicker;
// The picker OnSelectFile goes through. The pointer doesn't own its target, and null is allowed:
// OnSelectFile then only sounds.
PlaybackFilePicker* gPlaybackFilePicker = &gLoopDialogPicker;

// A string that can't be loaded gives an empty text, since the result of LoadString isn't passed
// on.
CString CalString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Played asynchronously, so the calling handler goes on at once.
void Exclaim() { ::PlaySoundW(u"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC | SND_NOWAIT); }

// False (after telling the user) when the server refused a change.
bool Accepted(HRESULT hr) {
  // Success codes other than S_OK pass too. Where a handler has nothing left to undo or skip, it
  // ignores the return value and calls this just for the message.
  if (SUCCEEDED(hr)) return true;
  CString text;
  // The resource text is the format string itself, so a translation has to keep a placeholder that
  // fits one unsigned value.
  text.Format(CalString(IDS_CAL_SAVE_FAILED), static_cast<unsigned>(hr));
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
  return false;
}

// The result holds a reference of its own. Null in gives null out, so the call can be wrapped
// directly around RowObject, and callers test a single pointer for "no row" and "no object".
template <class I>
CComPtr<I> As(IUnknown* object) {
  CComPtr<I> out;
  if (object) QueryInterfaceInto(object, out);
  return out;
}

// Positions count from 1, as in the loops that call this. The variant drops its reference on
// return, while the returned pointer keeps its own. A null collection, a failed read or an item
// that is no object gives null, which the loops skip.
template <class I>
CComPtr<I> ItemAs(IStaticCollection* collection, long position) {
  CComVariant item;
  if (!collection || FAILED(ItemAt(collection, position, &item)) || !IsObjectItem(item)) return nullptr;
  return As<I>(item.punkVal);
}

// Two interface pointers to one COM object may differ in value; only the pointers got by asking
// for IUnknown can be compared. Null matches nothing, not even another null, so a rule without a
// day profile never matches an entry.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua = As<IUnknown>(a), ub = As<IUnknown>(b);
  return ua.p == ub.p;
}

// A null collection or a failed call counts as empty, so a loop from 1 to the count does nothing.
long CountOf(IStaticCollection* collection) {
  long count = 0;
  if (collection && FAILED(collection->get_Count(&count))) count = 0;
  return count;
}

// Gives an empty string for a null object, a failed call or a null name, so the result can go
// straight into a row or a list.
template <class I>
CString NameOf(I* object) {
  CComBSTR name;
  if (object && SUCCEEDED(object->get_Name(&name)) && name) return CString(name.m_str);
  return CString();
}

// ---- report rows holding one reference to their object.

int FirstColumn(CReportCtrl& report) {
  // AddRow, RowObject and RenameSelectedRow address a row through whichever column comes first in
  // the control's present order. Column 0 is used if GetColumnOrder writes nothing.
  int order[1] = {0};
  report.GetColumnOrder(order, 1);
  return order[0];
}

// Returns the row InsertItem reports, or a negative number on failure. Callers must use that
// number rather than work out the position themselves.
int AddRow(CReportCtrl& report, LPCWSTR text, IUnknown* object) {
  RVITEM item{};
  item.nMask = RVIM_TEXT | RVIM_LPARAM;
  item.iItem = report.GetItemCount();
  item.iSubItem = FirstColumn(report);
  item.lpszText = const_cast<LPWSTR>(text ? text : kNoText);
  item.iImage = -1;
  item.iCheck = -1;
  item.iTextColor = -1;
  item.iBkColor = -1;
  // The row keeps a bare pointer. It is counted below only once the row exists, so a failed insert
  // leaves no stray reference behind.
  item.lParam = reinterpret_cast<LPARAM>(object);
  const int row = report.InsertItem(&item);
  if (row >= 0 && object) object->AddRef();  // the row's, released with the row
  return row;
}

// The pointer is borrowed from the row and lasts only as long as the row does. Code that deletes
// the row and still needs the object has to take its own reference first, usually through As. Row
// -1 gives null, so SelectedRow can be passed in unchecked.
IUnknown* RowObject(CReportCtrl& report, int row) {
  if (row < 0) return nullptr;
  RVITEM item{};
  item.nMask = RVIM_LPARAM;
  item.iItem = row;
  item.iSubItem = FirstColumn(report);
  if (!report.GetItem(&item)) return nullptr;
  return reinterpret_cast<IUnknown*>(item.lParam);
}

// Gives -1 unless GetSelectedItems reports exactly one row; the array has room for no more.
int SelectedRow(CReportCtrl& report) {
  int row = -1;
  return report.GetSelectedItems(&row, 1) == 1 ? row : -1;
}

// Opens the in-place editor on the selected row's name; with no row selected only sounds.
void RenameSelectedRow(CReportCtrl& report) {
  const int row = SelectedRow(report);
  if (row < 0) {
    Exclaim();
    return;
  }
  // After a click on a button the focus is still there, so it is moved to the list before the
  // in-place editor opens.
  report.SetFocus();
  report.EditItem(row, FirstColumn(report));
}

// The position to select after row `removed` went from a list now `count` rows long.
int RowAfterRemoval(int removed, int count) { return count == 0 ? -1 : std::min(removed, count - 1); }

// Minutes of the day and the times of day of the ranges.
int MinuteOf(DATE time) {
  // The date part and the seconds are dropped: 08:30 gives 8 * 60 + 30 = 510. An invalid time
  // gives 0, the same as midnight.
  const COleDateTime t(time);
  return t.GetStatus() == COleDateTime::valid ? t.GetHour() * 60 + t.GetMinute() : 0;
}

// The minute has to lie between 0 and 1439. 1439 gives 23:59, while 1440 would ask for hour 24,
// which SetTime doesn't accept. This is one reason why range ends are stored as their last minute.
DATE TimeOfMinute(int minute) {
  COleDateTime t;
  t.SetTime(minute / 60, minute % 60, 0);
  return t;
}

// A drop-down list of a dialog, reached by its handle.
class DialogCombo {
 public:
  // Keeps only the window handle and owns nothing, so it can be made on the spot wherever a list
  // is needed, as long as the dialog's window exists.
  DialogCombo(CWnd* dialog, int id) : h_(::GetDlgItem(dialog->m_hWnd, id)) {}
  int AddString(LPCWSTR text) const { return Int(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  // Stores the bare pointer without taking a reference; something else has to keep the object
  // alive while the entry is in the list.
  void SetItemDataPtr(int index, void* data) const { Int(CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(data)); }
  void* GetItemDataPtr(int index) const {
    // Sent directly instead of through Int, whose cast to int would cut off the upper half of a
    // 64-bit pointer. A negative index gives null, so the result of GetCurSel can be passed in
    // when nothing is selected.
    return index < 0 ? nullptr : reinterpret_cast<void*>(::SendMessageW(h_, CB_GETITEMDATA, index, 0));
  }
  // Negative when no entry is selected, which OnUpdateOk and IsValid rely on.
  int GetCurSel() const { return Int(CB_GETCURSEL, 0, 0); }
  void SetCurSel(int index) const { Int(CB_SETCURSEL, index, 0); }
  bool IsWindowEnabled() const { return ::IsWindowEnabled(h_) != FALSE; }

 private:
  int Int(UINT message, WPARAM w, LPARAM l) const { return static_cast<int>(::SendMessageW(h_, message, w, l)); }
  HWND h_;
};

}  // namespace

// The picker isn't owned, so it has to outlive its use here.
void SetPlaybackFilePicker(PlaybackFilePicker* picker) { gPlaybackFilePicker = picker; }

// Gives access to the built-in picker, so a caller who has set another one can put it back.
PlaybackFilePicker* LoopPlaybackFilePicker() { return &gLoopDialogPicker; }

// Every command, notification and timer handler of a page runs inside one: the poll stops for
// the handler, and afterwards the page's own writes count as seen and the controls are updated.
template <class Page>
class PageHandlerScope {
 public:
  // Modal dialogs and message boxes opened by a handler run their own message loop. With the timer
  // still on, a poll could reload the lists there and delete the rows the handler is working on.
  explicit PageHandlerScope(Page& page) : page_(page) { page_.StopPolling(); }
  // Being a destructor, this also covers the handlers' many early returns. Scopes nest without a
  // counter, as when OnNewProfile calls OnRenameProfile: each end sets the same timer id again,
  // which replaces the running timer.
  ~PageHandlerScope() { page_.ResumePolling(); }
  PageHandlerScope(const PageHandlerScope&) = delete;
  PageHandlerScope& operator=(const PageHandlerScope&) = delete;

 private:
  Page& page_;
};

// ---- calendar rule dialog ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CalendarRuleDialog, CUpdatingDialog)
  ON_UPDATE_COMMAND_UI(IDC_RULE_WEEKDAY, OnUpdateWeekday)
  ON_UPDATE_COMMAND_UI(IDC_RULE_MONTH_DAY, OnUpdateMonthDay)
  ON_UPDATE_COMMAND_UI(IDC_RULE_YEAR_DAY, OnUpdateYearly)
  ON_UPDATE_COMMAND_UI(IDC_RULE_YEAR_MONTH, OnUpdateYearly)
  ON_UPDATE_COMMAND_UI(IDC_RULE_PICKER, OnUpdatePicker)
  ON_UPDATE_COMMAND_UI(IDOK, OnUpdateOk)
END_MESSAGE_MAP()

CalendarRuleDialog::CalendarRuleDialog(ICalendarRule* rule, IDynamicCollection* dayProfiles, IDynamicCollection* rules,
                                       CWnd* parent)
    : CUpdatingDialog(IDD_CALENDAR_RULE, parent), m_rule(rule), m_rules(rules), m_dayProfiles(dayProfiles) {
  // The date picker's window class has to be registered before the dialog is created from its
  // template, or that control can't be made.
  const INITCOMMONCONTROLSEX dateClasses{sizeof(INITCOMMONCONTROLSEX), ICC_DATE_CLASSES};
  ::InitCommonControlsEx(&dateClasses);  // the template's date picker
  // Without a rule this stays 0, which is a valid date too, so the lists still get a starting
  // selection.
  DATE date = 0;
  if (m_rule) m_rule->get_Date(&date);
  const COleDateTime d(date);
  if (d.GetStatus() == COleDateTime::valid) {
    // The members are list indexes counted from 0: the 15th of March gives day index 14 and month
    // index 2. OnOK adds the 1 again.
    m_yearDay = m_monthDay = d.GetDay() - 1;
    m_yearMonth = d.GetMonth() - 1;
    // GetDayOfWeek counts from Sunday = 1, while the list starts with Monday = 0. Monday gives (2
    // + 5) % 7 = 0 and Sunday gives (1 + 5) % 7 = 6.
    m_weekday = (d.GetDayOfWeek() + 5) % 7;
  }
}

// Works on positions, not texts, so the lists must already be filled, in the order the members
// assume, when the first exchange runs.
void CalendarRuleDialog::DoDataExchange(CDataExchange* pDX) {
  CUpdatingDialog::DoDataExchange(pDX);
  DDX_CBIndex(pDX, IDC_RULE_YEAR_DAY, m_yearDay);
  DDX_CBIndex(pDX, IDC_RULE_YEAR_MONTH, m_yearMonth);
  DDX_CBIndex(pDX, IDC_RULE_MONTH_DAY, m_monthDay);
  DDX_CBIndex(pDX, IDC_RULE_WEEKDAY, m_weekday);
}

BOOL CalendarRuleDialog::OnInitDialog() {
  SetWindowText(CalString(IDS_CAL_RULE));
  long type = 0;
  if (m_rule) m_rule->get_Type(&type);
  // CheckRadioButton clears the other buttons in the id range, so the five rule buttons need
  // consecutive ids from IDC_RULE_WEEKLY to IDC_RULE_OTHERWISE. OnUpdateOk walks the same range.
  auto check = [this](int id) { CheckRadioButton(IDC_RULE_WEEKLY, IDC_RULE_OTHERWISE, id); };
  auto combo = [this](int id) { return std::make_unique<DialogCombo>(this, id); };
  auto localeText = [](LCTYPE what) {
    // Zeroed so that a failed lookup still adds an entry, an empty one. Leaving it out would shift
    // the indexes of the days or months after it.
    char16_t text[80] = {};
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, what, text, 80);
    return CString(text);
  };
  auto numbers = [&](int id) {
    // There are 31 entries whatever the month, so index + 1 is always the day. OnOK looks for a
    // date that really has the chosen day.
    for (unsigned day = 1; day <= 31; ++day) {
      CString text;
      text.Format(u"%u", day);
      combo(id)->AddString(text);
    }
  };

  SetDlgItemText(IDC_RULE_WEEKLY, CalString(IDS_CAL_WEEKLY));
  // LOCALE_SDAYNAME1 is Monday, which matches m_weekday counting from Monday = 0.
  for (int i = 0; i < 7; ++i) combo(IDC_RULE_WEEKDAY)->AddString(localeText(LOCALE_SDAYNAME1 + i));
  if (type == configurator::kRuleWeekly) check(IDC_RULE_WEEKLY);
  SetDlgItemText(IDC_RULE_MONTHLY, CalString(IDS_CAL_MONTHLY));
  numbers(IDC_RULE_MONTH_DAY);
  if (type == configurator::kRuleMonthly) check(IDC_RULE_MONTHLY);
  SetDlgItemText(IDC_RULE_DAY_LABEL, CalString(IDS_CAL_DAY));
  SetDlgItemText(IDC_RULE_YEARLY, CalString(IDS_CAL_YEARLY));
  numbers(IDC_RULE_YEAR_DAY);
  if (type == configurator::kRuleYearly) check(IDC_RULE_YEARLY);
  // Index 0 is January, matching m_yearMonth.
  for (int i = 0; i < 12; ++i) combo(IDC_RULE_YEAR_MONTH)->AddString(localeText(LOCALE_SMONTHNAME1 + i));
  SetDlgItemText(IDC_RULE_DATE, CalString(IDS_CAL_THE_DATE));
  // The member has to be attached to the control before SetTime can reach it.
  m_picker.SubclassDlgItem(IDC_RULE_PICKER, this);
  DATE date = 0;
  if (m_rule) m_rule->get_Date(&date);
  SYSTEMTIME st{};
  // If the date can't be converted, the picker keeps the time it was created with.
  if (COleDateTime(date).GetAsSystemTime(st)) m_picker.SetTime(&st);
  if (type == configurator::kRuleDate) check(IDC_RULE_DATE);
  SetDlgItemText(IDC_RULE_OTHERWISE, CalString(IDS_CAL_ANY_OTHER_DAY));
  if (type == configurator::kRuleOtherwise) check(IDC_RULE_OTHERWISE);
  SetDlgItemText(IDC_RULE_USES_LABEL, CalString(IDS_CAL_USES_DAY_PROFILE));

  CComPtr<IDayProfile> current;
  // Without a day profile `current` is null and no entry below matches it, so the list starts with
  // no selection and OK stays disabled until one is chosen.
  if (m_rule && FAILED(m_rule->get_DayProfile(&current))) current.Release();
  const long count = CountOf(m_dayProfiles);
  for (long i = 1; i <= count; ++i) {
    CComPtr<IDayProfile> day = ItemAs<IDayProfile>(m_dayProfiles, i);
    if (!day) continue;
    // The entry's pointer and selection are set by the index AddString returns, so they stay right
    // even if the list puts the text somewhere else than at its end.
    const int index = combo(IDC_RULE_DAY_PROFILE)->AddString(NameOf(day.p));
    combo(IDC_RULE_DAY_PROFILE)->SetItemDataPtr(index, day.p);  // the collection keeps it alive
    if (SameObject(day, current)) combo(IDC_RULE_DAY_PROFILE)->SetCurSel(index);
  }
  SetDlgItemText(IDOK, CalString(IDS_CAL_OK));
  SetDlgItemText(IDCANCEL, CalString(IDS_CAL_CANCEL));
  // Called after the lists are filled, because the first data exchange selects entries by index
  // and would find nothing to select in empty lists.
  CUpdatingDialog::OnInitDialog();
  // Runs the update handlers once before the dialog is shown, so that its inputs and OK start in
  // the right state. FALSE leaves controls without a handler as they are.
  UpdateDialogControls(this, FALSE);
  return TRUE;
}

// This handler and the next three tie each input to its own radio button. A disabled input keeps
// its value, and OnOK still reads the picker as the starting point for the other rule types.
void CalendarRuleDialog::OnUpdateWeekday(CCmdUI* ui) { ui->Enable(Checked(IDC_RULE_WEEKLY)); }
void CalendarRuleDialog::OnUpdateMonthDay(CCmdUI* ui) { ui->Enable(Checked(IDC_RULE_MONTHLY)); }
void CalendarRuleDialog::OnUpdateYearly(CCmdUI* ui) { ui->Enable(Checked(IDC_RULE_YEARLY)); }
void CalendarRuleDialog::OnUpdatePicker(CCmdUI* ui) { ui->Enable(Checked(IDC_RULE_DATE)); }

void CalendarRuleDialog::OnUpdateOk(CCmdUI* ui) {
  bool radio = false;
  // The buttons may all be clear when the dialog opens, if the rule's type matches none of them,
  // so having one checked can't be taken for granted.
  for (int id = IDC_RULE_WEEKLY; id <= IDC_RULE_OTHERWISE; ++id) radio = radio || Checked(id);
  const DialogCombo list(this, IDC_RULE_DAY_PROFILE);
  ui->Enable(radio && list.GetCurSel() >= 0);
}

// Compares only those parts of the date that count for the type. The 15th of March and the 15th of
// April clash as monthly rules but not as yearly ones, and two yearly rules for the 15th of March
// clash whatever their years.
bool CalendarRuleDialog::IsDuplicate(long type, DATE date) {
  int year = 0, month = 0, day = 0, weekday = 0;
  configurator::DayOfDate(date, year, month, day, weekday);
  const long count = CountOf(m_rules);
  for (long i = 1; i <= count; ++i) {
    CComPtr<ICalendarRule> other = ItemAs<ICalendarRule>(m_rules, i);
    // The rule being edited is in the collection itself, and so is a new one, because OnNewRule
    // adds it before opening the dialog. Without this test it would clash with itself.
    if (!other || SameObject(other, m_rule)) continue;
    long otherType = -1;
    DATE otherDate = 0;
    other->get_Type(&otherType);
    other->get_Date(&otherDate);
    if (otherType != type) continue;
    int y = 0, m = 0, d = 0, w = 0;
    configurator::DayOfDate(otherDate, y, m, d, w);
    switch (type) {
      // The date plays no part here, so a collection can hold just one such rule.
      case configurator::kRuleOtherwise: return true;
      case configurator::kRuleMonthly: if (d == day) return true; break;
      case configurator::kRuleWeekly: if (w == weekday) return true; break;
      case configurator::kRuleYearly: if (d == day && m == month) return true; break;
      case configurator::kRuleDate: if (d == day && m == month && y == year) return true; break;
      default: break;
    }
  }
  return false;
}

namespace {

// A date of `year` (or the next year that has it) in `month` on `day`: a carrier that keeps the
// chosen day and month where the picker's month or year lacks it.
DATE CarrierDate(int year, int month, int day) {
  DATE out = 0;
  // Eight years are enough to meet a 29 February, even around a century year without one: from
  // 2097 the search reaches 2104. A month of 0 lets the inner loop run through the year, any other
  // value tries that month alone.
  for (int y = year; y < year + 8; ++y)
    for (int m = month; m <= (month ? month : 12); ++m)
      if (configurator::DateOfDay(y, m, day, out)) return out;
  return out;
}

}  // namespace

void CalendarRuleDialog::OnOK() {
  // Reads the four list selections into the index members used below. If that fails, the dialog
  // stays open.
  if (!UpdateData(TRUE)) return;
  SYSTEMTIME st{};
  // Read whatever button is checked, since the picker's date supplies the year, month or week in
  // which the date of the other types is built.
  m_picker.GetTime(&st);
  const COleDateTime picked(st);
  // Stands when none of the branches below applies, which leaves the "otherwise" button. The
  // picker's date then goes along, though IsDuplicate ignores it for this type.
  long type = configurator::kRuleOtherwise;
  DATE date = picked;
  if (Checked(IDC_RULE_WEEKLY)) {
    type = configurator::kRuleWeekly;
    // Turns the list index back into GetDayOfWeek's numbering and moves the picked date by the
    // difference. With a Wednesday (4) picked, Friday (index 4) gives 6 - 4 = 2 days ahead.
    // Saturday (index 5) gives 0 - 4, four days back, which is a Saturday too; the week doesn't
    // matter.
    date = picked + COleDateTimeSpan((m_weekday + 2) % 7 - picked.GetDayOfWeek(), 0, 0, 0);
  } else if (Checked(IDC_RULE_MONTHLY)) {
    type = configurator::kRuleMonthly;
    // Any month that has the day carries it: the picker's first, then the months after it.
    DATE out = 0;
    // With the 31st chosen and the picker in April this fails, and CarrierDate then searches the
    // picker's year from its start, not from April.
    if (!configurator::DateOfDay(picked.GetYear(), picked.GetMonth(), m_monthDay + 1, out))
      out = CarrierDate(picked.GetYear(), 0, m_monthDay + 1);
    date = out;
  } else if (Checked(IDC_RULE_YEARLY)) {
    type = configurator::kRuleYearly;
    // 29 February with the picker in 2023 is carried by 29 February 2024. Only the day and month
    // are compared for a yearly rule, so the later year makes no difference.
    date = CarrierDate(picked.GetYear(), m_yearMonth + 1, m_yearDay + 1);
  } else if (Checked(IDC_RULE_DATE)) {
    type = configurator::kRuleDate;
  }
  // Checked before anything is written, so a clash leaves the rule as it was and the dialog open
  // for another choice.
  if (IsDuplicate(type, date)) {
    AfxMessageBox(CalString(IDS_CAL_DUPLICATE_RULE), MB_OK);
    return;
  }
  const DialogCombo list(this, IDC_RULE_DAY_PROFILE);
  // Borrowed from the list entry; no reference is taken here.
  auto* day = static_cast<IDayProfile*>(list.GetItemDataPtr(list.GetCurSel()));
  // Type and date go in a single call, as the date can only be read together with its type. A
  // refusal here or below keeps the dialog open.
  if (!m_rule || !Accepted(m_rule->SetTypeAndDate(type, date))) return;
  if (!Accepted(m_rule->put_DayProfile(day))) return;
  EndDialog(IDOK);
}

// ---- time range properties dialog --------------------------------------------------------------

BEGIN_MESSAGE_MAP(TimeRangePropertiesDialog, CDialog)
  ON_BN_CLICKED(IDC_RANGE_PLAY, OnPlayClicked)
  ON_BN_CLICKED(IDC_RANGE_FORWARD, OnForwardClicked)
  ON_BN_CLICKED(IDC_RANGE_ROUTING, OnRoutingClicked)
  ON_BN_CLICKED(IDC_RANGE_SELECT, OnSelectFile)
  ON_EN_CHANGE(IDC_RANGE_PLAYBACK, OnInputChanged)
  ON_EN_CHANGE(IDC_RANGE_TARGET, OnInputChanged)
  ON_CBN_SELCHANGE(IDC_RANGE_MODES, OnInputChanged)
END_MESSAGE_MAP()

TimeRangePropertiesDialog::TimeRangePropertiesDialog(ITimeRange* range, IqelObjects* objects, CWnd* parent)
    : CDialog(IDD_TIME_RANGE, parent), m_range(range), m_objects(objects) {}

namespace {

// The routing modes' rows but the first (the server default): (text, mode).
std::vector<std::pair<CString, long>> OfferedRoutingModes(ITimeRange* range) {
  std::vector<std::pair<CString, long>> modes;
  SAFEARRAY* raw = nullptr;
  // A failed call or a missing table gives an empty list.
  if (!range || FAILED(range->get_RoutingModes(&raw)) || !raw) return modes;
  std::unique_ptr<SAFEARRAY, HRESULT (*)(SAFEARRAY*)> table(raw, &SafeArrayDestroy);
  // Stays -1 if the bound can't be read, and the loop below then adds nothing.
  LONG upper = -1;
  SafeArrayGetUBound(raw, 2, &upper);
  // Starts at 1 because row 0 is the server default, which the dialog offers by leaving the
  // routing box unchecked.
  for (LONG i = 1; i <= upper; ++i) {
    CComVariant text, mode;
    // The first index picks the column, 0 for the text and 1 for the mode; the second is the row.
    LONG at[2] = {0, i};
    if (FAILED(SafeArrayGetElement(raw, at, &text)) || text.vt != VT_BSTR) continue;
    at[0] = 1;
    // ChangeType also accepts a mode held in another numeric type. Rows without a usable text or
    // mode are left out.
    if (FAILED(SafeArrayGetElement(raw, at, &mode)) || FAILED(mode.ChangeType(VT_I4))) continue;
    modes.emplace_back(CString(text.bstrVal), mode.lVal);
  }
  return modes;
}

}  // namespace

BOOL TimeRangePropertiesDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(CalString(IDS_CAL_RANGE_PROPERTIES));
  CComBSTR playback, forward;
  // 0 is the server default and also what stands without a range; it leaves the routing box
  // unchecked.
  long routing = 0;
  if (m_range) {
    m_range->get_Playback(&playback);
    m_range->get_Forward(&forward);
    m_range->get_Routing(&routing);
  }
  SetDlgItemText(IDC_RANGE_PLAY, CalString(IDS_CAL_PLAYBACK_FILE));
  SetDlgItemText(IDC_RANGE_PLAYBACK, playback.m_str ? playback.m_str : kNoText);
  SetDlgItemText(IDC_RANGE_SELECT, CalString(IDS_CAL_SELECT) + u"...");
  CheckDlgButton(IDC_RANGE_PLAY, playback.Length() ? BST_CHECKED : BST_UNCHECKED);
  // Setting a check box from code sends no click, so the handler is called by hand to enable or
  // disable the fields that belong to it. The same goes for the forward and routing boxes below.
  OnPlayClicked();
  SetDlgItemText(IDC_RANGE_FORWARD, CalString(IDS_CAL_FORWARD));
  SetDlgItemText(IDC_RANGE_TARGET, forward.m_str ? forward.m_str : kNoText);
  CheckDlgButton(IDC_RANGE_FORWARD, forward.Length() ? BST_CHECKED : BST_UNCHECKED);
  OnForwardClicked();
  SetDlgItemText(IDC_RANGE_ROUTING, CalString(IDS_CAL_ROUTING));
  const DialogCombo modes(this, IDC_RANGE_MODES);
  for (const auto& [text, mode] : OfferedRoutingModes(m_range)) {
    const int index = modes.AddString(text);
    if (mode == routing) modes.SetCurSel(index);
  }
  // If a mode is set that isn't among the offered ones, the box is checked with nothing selected,
  // and OK stays disabled until a mode is picked or the box is cleared.
  CheckDlgButton(IDC_RANGE_ROUTING, routing != 0 ? BST_CHECKED : BST_UNCHECKED);
  OnRoutingClicked();
  SetDlgItemText(IDOK, CalString(IDS_CAL_OK));
  SetDlgItemText(IDCANCEL, CalString(IDS_CAL_CANCEL));
  return TRUE;
}

void TimeRangePropertiesDialog::OnPlayClicked() {
  // Clearing the box only disables the field. Its text stays and comes back when the box is
  // checked again, but OnOK doesn't read it while the box is clear.
  GetDlgItem(IDC_RANGE_PLAYBACK)->EnableWindow(Checked(IDC_RANGE_PLAY));
  GetDlgItem(IDC_RANGE_SELECT)->EnableWindow(Checked(IDC_RANGE_PLAY));
  UpdateOk();
}

void TimeRangePropertiesDialog::OnForwardClicked() {
  GetDlgItem(IDC_RANGE_TARGET)->EnableWindow(Checked(IDC_RANGE_FORWARD));
  UpdateOk();
}

void TimeRangePropertiesDialog::OnRoutingClicked() {
  GetDlgItem(IDC_RANGE_MODES)->EnableWindow(Checked(IDC_RANGE_ROUTING));
  UpdateOk();
}

void TimeRangePropertiesDialog::OnInputChanged() { UpdateOk(); }

// An input counts only while it is enabled, which the click handlers keep in step with its check
// box. With the three boxes clear the dialog is therefore valid.
bool TimeRangePropertiesDialog::IsValid() {
  auto enabledAndEmpty = [this](int id) {
    CWnd* edit = GetDlgItem(id);
    return edit->IsWindowEnabled() && edit->GetWindowTextLength() == 0;
  };
  if (enabledAndEmpty(IDC_RANGE_PLAYBACK) || enabledAndEmpty(IDC_RANGE_TARGET)) return false;
  const DialogCombo modes(this, IDC_RANGE_MODES);
  return !(modes.IsWindowEnabled() && modes.GetCurSel() < 0);
}

void TimeRangePropertiesDialog::UpdateOk() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(IsValid());
}

bool TimeRangePropertiesDialog::Written(HRESULT hr) { return Accepted(hr); }

void TimeRangePropertiesDialog::OnOK() {
  if (!IsValid()) {
    Exclaim();
    return;
  }
  // What isn't checked is written as an empty string or as 0, and so clears an earlier setting.
  CString playback, forward;
  if (Checked(IDC_RANGE_PLAY)) GetDlgItemText(IDC_RANGE_PLAYBACK, playback);
  if (Checked(IDC_RANGE_FORWARD)) GetDlgItemText(IDC_RANGE_TARGET, forward);
  long routing = 0;
  // The list lacks the server default in row 0, so its first entry, index 0, is written as mode 1.
  // IsValid has already ruled out an empty selection here.
  if (Checked(IDC_RANGE_ROUTING))
    routing = DialogCombo(this, IDC_RANGE_MODES).GetCurSel() + 1;
  if (!m_range) return;
  // A refused value (too long, a separator in it) keeps the dialog open with what was typed.
  if (!Written(m_range->put_Playback(CComBSTR(playback.GetString())))) return;
  if (!Written(m_range->put_Forward(CComBSTR(forward.GetString())))) return;
  if (!Written(m_range->put_Routing(routing))) return;
  EndDialog(IDOK);
}

void TimeRangePropertiesDialog::OnSelectFile() {
  CComPtr<IDynamicCollection> files;
  if (!m_objects || FAILED(m_objects->GetACDLoopPlaybackFiles(&files.p)) || !files) {
    Exclaim();
    return;
  }
  const long count = CountOf(files);
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    ItemAt(files, i, &item);  // loads the items once
  }
  if (!gPlaybackFilePicker) {
    Exclaim();
    return;
  }
  // One resource holds both texts, parted by a line break. Without a break the whole text is the
  // title and the prompt is empty, and an empty prompt leaves the dialog's own subtitle in place.
  const CString texts = CalString(IDS_CAL_PLAYBACK_PICK);
  const int split = texts.Find(u'\n');
  const CString title = split < 0 ? texts : texts.Left(split);
  const CString prompt = split < 0 ? CString() : texts.Mid(split + 1);
  std::vector<CString> chosen;
  // `chosen` is tested as well, because a picker may answer IDOK without having returned a name.
  if (gPlaybackFilePicker->Pick(files, m_loginProfile, title, prompt, this, chosen) != IDOK || chosen.empty()) return;
  SetDlgItemText(IDC_RANGE_PLAYBACK, chosen.front());
  // A range plays a single file, so only the first name is taken. The sound tells the user that
  // the others were dropped.
  if (chosen.size() > 1) Exclaim();
  UpdateOk();
}

// ---- calendar profiles page --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CalendarProfilesPage, AcdConfiguratorPage)
  ON_BN_CLICKED(IDC_PROFILE_NEW, OnNewProfile)
  ON_BN_CLICKED(IDC_PROFILE_RENAME, OnRenameProfile)
  ON_BN_CLICKED(IDC_PROFILE_DELETE, OnDeleteProfile)
  ON_BN_CLICKED(IDC_RULE_NEW, OnNewRule)
  ON_BN_CLICKED(IDC_RULE_MODIFY, OnModifyRule)
  ON_BN_CLICKED(IDC_RULE_DELETE, OnDeleteRule)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_PROFILE_LIST, OnProfileSelected)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_PROFILE_LIST, OnProfileEdited)
  ON_NOTIFY(RVN_KEYDOWN, IDC_PROFILE_LIST, OnProfileKey)
  ON_NOTIFY(RVN_ITEMDBCLICK, IDC_RULE_LIST, OnRuleDoubleClick)
  ON_WM_TIMER()
  ON_UPDATE_COMMAND_UI(IDC_PROFILE_RENAME, OnUpdateProfileCommand)
  ON_UPDATE_COMMAND_UI(IDC_PROFILE_DELETE, OnUpdateProfileCommand)
  ON_UPDATE_COMMAND_UI(IDC_RULE_NEW, OnUpdateProfileCommand)
  ON_UPDATE_COMMAND_UI(IDC_RULE_MODIFY, OnUpdateRuleCommand)
  ON_UPDATE_COMMAND_UI(IDC_RULE_DELETE, OnUpdateRuleCommand)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CalendarProfilesPage::CalendarProfilesPage(IDynamicCollection* profiles, LPCWSTR section)
    : AcdConfiguratorPage(IDD_CALENDAR_PROFILES, IDS_CAL_PROFILES, IDS_CAL_PROFILES, IDS_CAL_PROFILES_SUBTITLE),
      m_collection(profiles),
      m_section(section) {
  // The dialog template contains report controls, so their window class has to be registered
  // before the page's window is created.
  RegisterReportControlClass();
}

CalendarProfilesPage::~CalendarProfilesPage() {
  if (m_rules.m_hWnd) m_rules.DestroyWindow();  // the rows release their objects
  if (m_profiles.m_hWnd) m_profiles.DestroyWindow();
}

void CalendarProfilesPage::StopPolling() {
  // Scopes can open and close while the page has no window, so both this and ResumePolling check
  // for one first.
  if (m_hWnd) KillTimer(kPollTimer);
}

void CalendarProfilesPage::ResumePolling() {
  if (!m_hWnd) return;
  // Taken after the handler's own writes, so the next poll compares with the state they left and
  // doesn't reload the page because of them.
  if (m_collection) m_collection->GetEntriesUpdateId(&m_updateId, &m_updateCount);
  SetTimer(kPollTimer, kPollMs, nullptr);
  // Runs the page's update handlers, which is how the buttons follow the selection after each
  // handler.
  UpdateDialogControls(this, FALSE);
}

BOOL CalendarProfilesPage::OnInitDialog() {
  AcdConfiguratorPage::OnInitDialog();
  // The rule list is set up before the profile list because selecting the first profile below
  // leads to FillRules, which needs this list and its columns.
  m_rules.SubclassDlgItem(IDC_RULE_LIST, this);
  m_rules.ModifyStyle(0, 0x0003);
  m_rules.SetEmptyText(kNoText);
  // The order of these two calls fixes the column numbers FillRuleRow uses: 0 for the day, 1 for
  // the day profile.
  AddColumn(m_rules, static_cast<UINT>(IDS_CAL_DAY), -1, 0);
  AddColumn(m_rules, static_cast<UINT>(IDS_CAL_DAY_PROFILE), -1, 0);
  // The saved layout is applied to the columns just added, so it has to come after them.
  RestoreColumnLayout(m_rules, m_section, u"CalendarRuleList");
  SetDlgItemText(IDC_RULE_NEW, CalString(IDS_CAL_NEW) + u"...");
  SetDlgItemText(IDC_RULE_MODIFY, CalString(IDS_MODIFY) + u"...");
  SetDlgItemText(IDC_RULE_DELETE, CalString(IDS_DELETE));
  m_profiles.SubclassDlgItem(IDC_PROFILE_LIST, this);
  m_profiles.ModifyStyle(0, 0x1003);
  m_profiles.SetEmptyText(kNoText);
  AddColumn(m_profiles, static_cast<UINT>(IDS_NAME), -1, 0);
  RestoreColumnLayout(m_profiles, m_section, u"CalendarProfileList");
  FillProfiles();
  // The selection change fills the rule list through OnProfileSelected, so there is no direct call
  // to FillRules here.
  if (m_profiles.GetItemCount() > 0) SelectItem(m_profiles, 0, 1);
  SetDlgItemText(IDC_PROFILE_NEW, CalString(IDS_CAL_NEW));
  SetDlgItemText(IDC_PROFILE_RENAME, CalString(IDS_RENAME));
  SetDlgItemText(IDC_PROFILE_DELETE, CalString(IDS_DELETE));

  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  // In each row the first id is the list, and the other three are the buttons stacked beside it.
  static constexpr int kRows[2][4] = {{IDC_PROFILE_LIST, IDC_PROFILE_NEW, IDC_PROFILE_RENAME, IDC_PROFILE_DELETE},
                                      {IDC_RULE_LIST, IDC_RULE_NEW, IDC_RULE_MODIFY, IDC_RULE_DELETE}};
  for (const auto& ids : kRows) {
    CLayoutMgr::PaneRef row = m_layout.NewPane(0, 0, 5, 0);
    row.AddItem(m_layout.NewItemById(ids[0], 0, 0, 0, 60, 40));
    CLayoutMgr::PaneRef buttons = m_layout.NewPane(1, FixedWidth, 5, 0);
    for (int i = 1; i < 4; ++i) buttons.AddItem(m_layout.NewItemById(ids[i], FixedWidth | FixedHeight));
    // Takes up the spare height, so the fixed-size buttons stay together at the top.
    buttons.AddItem(m_layout.NewFiller(1));
    row.AddPane(buttons, FixedWidth);
    root.AddPane(row, 0);
  }
  m_layout.UpdateLayout();
  // Starts the poll for the first time and brings the buttons into their first state.
  ResumePolling();
  return TRUE;
}

// Only appends, so the list has to be empty beforehand, as it is on opening and after Reload has
// cleared it.
void CalendarProfilesPage::FillProfiles() {
  const long count = CountOf(m_collection);
  for (long i = 1; i <= count; ++i)
    if (CComPtr<ICalendarProfile> profile = ItemAs<ICalendarProfile>(m_collection, i))
      AddRow(m_profiles, NameOf(profile.p), profile);
}

CComPtr<ICalendarProfile> CalendarProfilesPage::SelectedProfile() {
  return As<ICalendarProfile>(RowObject(m_profiles, SelectedRow(m_profiles)));
}

CComPtr<ICalendarRule> CalendarProfilesPage::SelectedRule() {
  return As<ICalendarRule>(RowObject(m_rules, SelectedRow(m_rules)));
}

// Null when no profile is selected or its rules can't be read; the handlers sound and stop on it,
// and FillRules shows an empty list.
CComPtr<IDynamicCollection> CalendarProfilesPage::SelectedRules() {
  CComPtr<IDynamicCollection> rules;
  if (CComPtr<ICalendarProfile> profile = SelectedProfile())
    if (FAILED(profile->get_CalendarRules(&rules.p))) rules.Release();
  return rules;
}

void CalendarProfilesPage::FillRuleRow(int row, ICalendarRule* rule) {
  CComPtr<IDayProfile> day;
  if (FAILED(rule->get_DayProfile(&day.p))) day.Release();
  // AddRow put its text into the column displayed first, which need not be column 0 once the
  // columns have been rearranged. Both cells are therefore written by number, the second one also
  // when it is empty.
  m_rules.SetItemText(row, 0, NameOf(rule));
  m_rules.SetItemText(row, 1, day ? NameOf(day.p) : CString());
}

void CalendarProfilesPage::FillRules() {
  // Done before the rules are read, so the old profile's rows are gone even if the new selection
  // has none.
  m_rules.DeleteAllItems();
  const CComPtr<IDynamicCollection> rules = SelectedRules();
  const long count = CountOf(rules);
  for (long i = 1; i <= count; ++i) {
    CComPtr<ICalendarRule> rule = ItemAs<ICalendarRule>(rules, i);
    if (!rule) continue;
    const int row = AddRow(m_rules, NameOf(rule.p), rule);
    if (row >= 0) FillRuleRow(row, rule);
  }
  if (m_rules.GetItemCount() > 0) SelectItem(m_rules, 0, 1);
}

void CalendarProfilesPage::OnProfileSelected(NMHDR*, LRESULT* result) {
  *result = 0;
  PageHandlerScope scope(*this);
  FillRules();
}

void CalendarProfilesPage::OnProfileKey(NMHDR* notification, LRESULT* result) {
  OnReportNotify(m_profiles, notification, result);
}

void CalendarProfilesPage::OnNewProfile() {
  PageHandlerScope scope(*this);
  CComVariant item;
  // The profile is created on the server first. A refusal ends here, before the list has changed.
  if (!m_collection || !Accepted(m_collection->AddNew(&item)) || !IsObjectItem(item)) return;
  // This text exists only in the row so far. OnProfileEdited sends it to the server when the first
  // edit ends.
  const int row = AddRow(m_profiles, CalString(IDS_CAL_NEW_PROFILE), item.punkVal);
  if (row < 0) return;
  SelectItem(m_profiles, row, 1);
  // Has to be set before the editor opens, so that the end of that edit can be told from an
  // ordinary rename.
  m_newAwaitingName = true;
  OnRenameProfile();
}

void CalendarProfilesPage::OnRenameProfile() {
  PageHandlerScope scope(*this);
  RenameSelectedRow(m_profiles);
}

void CalendarProfilesPage::OnProfileEdited(NMHDR* notification, LRESULT* result) {
  PageHandlerScope scope(*this);
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  // Escape and an empty text both count as no new name; a result of 1 makes the list keep its old
  // text.
  const bool refused = edit->nKey == VK_ESCAPE || !edit->lpszText || !*edit->lpszText;
  *result = refused ? 1 : 0;
  const bool fresh = m_newAwaitingName;
  // Cleared at once, so the flag covers a single edit and the next rename is an ordinary one.
  m_newAwaitingName = false;
  // Escape on an existing profile changes nothing. On a new one the handler goes on, because the
  // server hasn't been given the name shown in the row.
  if (refused && !fresh) return;
  CComPtr<ICalendarProfile> profile = As<ICalendarProfile>(RowObject(m_profiles, edit->iItem));
  // For a new profile, Escape stores the suggested text from the row, while typing "Holidays"
  // stores that. The row's text is read through the same column AddRow wrote it to.
  const CString text = refused ? m_profiles.GetItemText(edit->iItem, FirstColumn(m_profiles)) : CString(edit->lpszText);
  if (!profile) return;
  if (!Accepted(profile->put_Name(CComBSTR(text.GetString())))) {
    *result = 1;  // the list keeps what the server has
    return;
  }
}

void CalendarProfilesPage::OnDeleteProfile() {
  PageHandlerScope scope(*this);
  const int row = SelectedRow(m_profiles);
  // This reference keeps the object alive after its row, and with it the row's own reference, is
  // gone.
  CComPtr<ICalendarProfile> profile = As<ICalendarProfile>(RowObject(m_profiles, row));
  if (!profile) {
    Exclaim();
    return;
  }
  // The second button, No, is the default, so pressing Enter by habit deletes nothing.
  if (AfxMessageBox(CalString(IDS_CAL_DELETE_PROFILE), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
  // The server comes first: if it refuses, the row stays and still matches what exists there.
  if (!Accepted(m_collection->Remove(ObjectItem(profile)))) return;
  m_profiles.DeleteItem(row);
  // The row that moved up is selected, or the new last one: removing row 2 of 3 leaves 2 rows and
  // gives min(2, 1) = 1. An empty list gives -1.
  const int next = RowAfterRemoval(row, m_profiles.GetItemCount());
  SelectItem(m_profiles, next, 1);
}

void CalendarProfilesPage::OnNewRule() {
  PageHandlerScope scope(*this);
  const CComPtr<IDynamicCollection> rules = SelectedRules();
  if (!rules) {
    Exclaim();
    return;
  }
  CComVariant item;
  // The dialog edits a live rule and compares it with its neighbours, so the rule has to be in the
  // collection before the dialog opens.
  if (!Accepted(rules->AddNew(&item)) || !IsObjectItem(item)) return;
  CComPtr<ICalendarRule> rule = As<ICalendarRule>(item.punkVal);
  CalendarRuleDialog dialog(rule, m_dayProfiles, rules, this);
  if (rule && dialog.DoModal() == IDOK) {
    // The row appears only after OK, when the rule has its type, date and day profile.
    const int row = AddRow(m_rules, NameOf(rule.p), rule);
    if (row >= 0) {
      FillRuleRow(row, rule);
      SelectItem(m_rules, row, 1);
    }
  } else {
    // Cancelling takes the rule created above back out. This is also the way out when the new
    // object offers no ICalendarRule and the dialog was never shown.
    rules->Remove(item);
  }
}

void CalendarProfilesPage::OnModifyRule() {
  PageHandlerScope scope(*this);
  const CComPtr<IDynamicCollection> rules = SelectedRules();
  const int row = SelectedRow(m_rules);
  CComPtr<ICalendarRule> rule = SelectedRule();
  if (!rules || !rule) {
    Exclaim();
    return;
  }
  CalendarRuleDialog dialog(rule, m_dayProfiles, rules, this);
  // The dialog has already written to the rule itself; only the row's two texts need reading
  // again.
  if (dialog.DoModal() == IDOK) FillRuleRow(row, rule);
}

void CalendarProfilesPage::OnRuleDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  OnModifyRule();
}

void CalendarProfilesPage::OnDeleteRule() {
  PageHandlerScope scope(*this);
  const CComPtr<IDynamicCollection> rules = SelectedRules();
  const int row = SelectedRow(m_rules);
  CComPtr<ICalendarRule> rule = SelectedRule();
  if (!rules || !rule) {
    Exclaim();
    return;
  }
  // Rules go without a question, unlike profiles. The row is deleted only after the server has
  // agreed.
  if (!Accepted(rules->Remove(ObjectItem(rule)))) return;
  m_rules.DeleteItem(row);
  SelectItem(m_rules, RowAfterRemoval(row, m_rules.GetItemCount()), 1);
}

void CalendarProfilesPage::Reload() {
  PageHandlerScope scope(*this);
  // Remembered as a position, because the objects behind the rows are replaced by the reload.
  const int selected = SelectedRow(m_profiles);
  m_rules.DeleteAllItems();
  while (m_profiles.GetItemCount() > 0) {
    const int last = m_profiles.GetItemCount() - 1;
    // ClearItem needs the object while the row still holds it, so it comes before DeleteItem.
    if (IUnknown* object = RowObject(m_profiles, last)) m_collection->ClearItem(ObjectItem(object));
    m_profiles.DeleteItem(last);
  }
  // Comes after the rows are gone, so that no row refers to an object from before the refresh.
  if (m_collection) m_collection->Refresh();
  FillProfiles();
  const int count = m_profiles.GetItemCount();
  // Keeps the old position within the new list: row 4 of a list now 3 rows long becomes row 2, and
  // no selection (-1) becomes row 0.
  if (count > 0) SelectItem(m_profiles, std::min(std::max(selected, 0), count - 1), 1);
}

void CalendarProfilesPage::OnTimer(UINT_PTR id) {
  // Timers with other ids belong to the base class.
  if (id != kPollTimer) {
    AcdConfiguratorPage::OnTimer(id);
    return;
  }
  PageHandlerScope scope(*this);
  unsigned long updateId = 0;
  unsigned int count = 0;
  if (!m_collection || FAILED(m_collection->GetEntriesUpdateId(&updateId, &count))) return;
  // Both values must match to skip the reload. The scope has stopped the timer and starts it again
  // on this return too.
  if (updateId == m_updateId && count == m_updateCount) return;
  Reload();
}

BOOL CalendarProfilesPage::OnSetActive() {
  // The rule list shows day profile names, and these may have been changed on the other page since
  // this one was last shown.
  Reload();
  return AcdConfiguratorPage::OnSetActive();
}

// Covers the buttons that act on the selected profile, including the one for a new rule, which
// needs a profile to belong to.
void CalendarProfilesPage::OnUpdateProfileCommand(CCmdUI* ui) { ui->Enable(SelectedRow(m_profiles) >= 0); }
void CalendarProfilesPage::OnUpdateRuleCommand(CCmdUI* ui) { ui->Enable(SelectedRow(m_rules) >= 0); }

void CalendarProfilesPage::OnDestroy() {
  KillTimer(kPollTimer);
  AcdConfiguratorPage::OnDestroy();
}

// ---- day profiles page -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(DayProfilesPage, AcdConfiguratorPage)
  ON_BN_CLICKED(IDC_DAY_NEW, OnNewDayProfile)
  ON_BN_CLICKED(IDC_DAY_RENAME, OnRenameDayProfile)
  ON_BN_CLICKED(IDC_DAY_DELETE, OnDeleteDayProfile)
  ON_BN_CLICKED(IDC_DAY_ACTIONS, OnActions)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_DAY_LIST, OnDaySelected)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_DAY_LIST, OnDayEdited)
  ON_NOTIFY(RVN_KEYDOWN, IDC_DAY_LIST, OnDayKey)
  ON_NOTIFY_RANGE(TICN_DEFAULTTYPE, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_NOTIFY_RANGE(TICN_INSERTED, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_NOTIFY_RANGE(TICN_DELETING, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_NOTIFY_RANGE(TICN_TYPECHANGED, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_NOTIFY_RANGE(TICN_MOVED, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_NOTIFY_RANGE(TICN_RESIZED, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_NOTIFY_RANGE(TICN_PROPERTIES, IDC_DAY_INTERVALS, IDC_DAY_INTERVALS, OnIntervalNotify)
  ON_WM_TIMER()
  ON_UPDATE_COMMAND_UI(IDC_DAY_RENAME, OnUpdateDayCommand)
  ON_UPDATE_COMMAND_UI(IDC_DAY_DELETE, OnUpdateDayCommand)
  ON_UPDATE_COMMAND_UI(IDC_DAY_ACTIONS, OnUpdateDayCommand)
  ON_UPDATE_COMMAND_UI(IDC_DAY_INTERVALS, OnUpdateDayCommand)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

DayProfilesPage::DayProfilesPage(LPCWSTR section)
    : AcdConfiguratorPage(IDD_DAY_PROFILES, IDS_CAL_DAY_PROFILES, IDS_CAL_DAY_PROFILES, IDS_CAL_DAY_PROFILES_SUBTITLE),
      m_section(section) {
  RegisterReportControlClass();
}

DayProfilesPage::~DayProfilesPage() {
  if (m_intervals.m_hWnd) {
    // Destroying the control may delete its intervals. Notifications for that would look like the
    // user's deletions, so they are switched off first.
    m_intervals.SetNotifyMask(0);
    m_intervals.DestroyWindow();
  }
  if (m_list.m_hWnd) m_list.DestroyWindow();
}

void DayProfilesPage::StopPolling() {
  if (m_hWnd) KillTimer(kPollTimer);
}

void DayProfilesPage::ResumePolling() {
  if (!m_hWnd) return;
  if (m_collection) m_collection->GetEntriesUpdateId(&m_updateId, &m_updateCount);
  SetTimer(kPollTimer, kPollMs, nullptr);
  UpdateDialogControls(this, FALSE);
}

BOOL DayProfilesPage::OnInitDialog() {
  AcdConfiguratorPage::OnInitDialog();
  m_intervals.SubclassDlgItem(IDC_DAY_INTERVALS, this);
  // Kept off during the set-up; ShowDayProfile switches the notifications on once the control
  // shows what the server has.
  m_intervals.SetNotifyMask(0);
  // The first argument is the state string itself. It is what ranges return from get_State and
  // what the handlers write back through put_State, so it must not be translated; only the second
  // text is for display.
  m_intervals.AddBlockType(u"BREAK", CalString(IDS_CAL_BREAK), 0x80FFFF, 0);
  m_intervals.AddBlockType(u"CLOSED", CalString(IDS_CAL_CLOSED), 0x8080FF, 0);
  m_intervals.SetNewIntervalType(u"CLOSED");
  m_intervals.AddBlockType(u"OPEN", CalString(IDS_CAL_OPEN), 0x80FF80, 0);
  SetDlgItemText(IDC_DAY_ACTIONS, CalString(IDS_CAL_ACTIONS) + u"...");
  m_list.SubclassDlgItem(IDC_DAY_LIST, this);
  m_list.SetEmptyText(kNoText);
  m_list.ModifyStyle(0, 0x1003);
  AddColumn(m_list, static_cast<UINT>(IDS_NAME), -1, 0);
  RestoreColumnLayout(m_list, m_section, u"DayProfileList");
  FillList();
  // Selecting a row draws its intervals through OnDaySelected. An empty list has no row to select,
  // so the control is prepared directly.
  if (m_list.GetItemCount() > 0) SelectItem(m_list, 0, 1);
  else ShowDayProfile();
  SetDlgItemText(IDC_DAY_NEW, CalString(IDS_CAL_NEW));
  SetDlgItemText(IDC_DAY_RENAME, CalString(IDS_RENAME));
  SetDlgItemText(IDC_DAY_DELETE, CalString(IDS_DELETE));

  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  CLayoutMgr::PaneRef top = m_layout.NewPane(0, 0, 5, 0);
  top.AddItem(m_layout.NewItemById(IDC_DAY_LIST, 0, 0, 0, 60, 40));
  CLayoutMgr::PaneRef buttons = m_layout.NewPane(1, FixedWidth, 5, 0);
  for (int id : {IDC_DAY_NEW, IDC_DAY_RENAME, IDC_DAY_DELETE})
    buttons.AddItem(m_layout.NewItemById(id, FixedWidth | FixedHeight));
  buttons.AddItem(m_layout.NewFiller(1));
  top.AddPane(buttons, FixedWidth);
  root.AddPane(top, 0);
  CLayoutMgr::PaneRef bottom = m_layout.NewPane(0, 0, 5, 0);
  bottom.AddItem(m_layout.NewItemById(IDC_DAY_INTERVALS, 0, 0, 0, 60, 40));
  CLayoutMgr::PaneRef actions = m_layout.NewPane(1, FixedWidth, 5, 0);
  actions.AddItem(m_layout.NewItemById(IDC_DAY_ACTIONS, FixedWidth | FixedHeight));
  actions.AddItem(m_layout.NewFiller(1));
  bottom.AddPane(actions, FixedWidth);
  root.AddPane(bottom, 0);
  m_layout.UpdateLayout();
  ResumePolling();
  return TRUE;
}

void DayProfilesPage::FillList() {
  const long count = CountOf(m_collection);
  for (long i = 1; i <= count; ++i)
    if (CComPtr<IDayProfile> day = ItemAs<IDayProfile>(m_collection, i)) AddRow(m_list, NameOf(day.p), day);
}

CComPtr<IDayProfile> DayProfilesPage::SelectedDayProfile() {
  return As<IDayProfile>(RowObject(m_list, SelectedRow(m_list)));
}

// Read anew for each use, so it always belongs to the day profile selected at that moment.
CComPtr<IDynamicCollection> DayProfilesPage::SelectedRanges() {
  CComPtr<IDynamicCollection> ranges;
  if (CComPtr<IDayProfile> day = SelectedDayProfile())
    if (FAILED(day->get_TimeRanges(&ranges.p))) ranges.Release();
  return ranges;
}

void DayProfilesPage::ShowDayProfile() {
  // Filling the control is no edit: none of its notifications reach the page meanwhile.
  m_intervals.SetNotifyMask(0);
  m_intervals.DeleteAllIntervals();
  // The control's intervals hold bare range pointers, and this vector holds the references behind
  // them. It may be emptied only after the intervals are gone.
  m_shownRanges.clear();
  if (CComPtr<IDayProfile> day = SelectedDayProfile()) {
    CComPtr<ITimeRange> otherwise;
    // The default range gives the state of the time no other range covers. Its pointer goes into
    // the control as default data, where OnIntervalProperties finds it.
    if (SUCCEEDED(day->get_DefaultTimeRange(&otherwise.p)) && otherwise) {
      CComBSTR state;
      otherwise->get_State(&state);
      m_intervals.SetDefaultType(CString(state.m_str ? state.m_str : kNoText), otherwise.p);
      m_shownRanges.push_back(otherwise);
    }
    CComPtr<IDynamicCollection> ranges;
    if (FAILED(day->get_TimeRanges(&ranges.p))) ranges.Release();
    const long count = CountOf(ranges);
    for (long i = 1; i <= count; ++i) {
      CComPtr<ITimeRange> range = ItemAs<ITimeRange>(ranges, i);
      // The default range may also be listed among the others. It is recognised by identity here
      // and by its id below, and must not be drawn as a block.
      if (!range || SameObject(range, otherwise)) continue;
      CComBSTR id, state;
      range->get_Id(&id);
      if (id && CString(id.m_str) == u"OTHERWISE") continue;
      DATE start = 0, end = 0;
      range->get_StartTime(&start);
      range->get_EndTime(&end);
      range->get_State(&state);
      const int s = MinuteOf(start);
      // A range's end is its last minute, so 08:00 to 11:59 gives 719 - 480 + 1 = 240 minutes. An
      // end before the start would give zero or less and is drawn one minute long.
      int length = MinuteOf(end) - s + 1;
      if (length <= 0) length = 1;
      // The reference is kept only for a range the control took; the others are released at the
      // end of the pass.
      if (m_intervals.AddInterval(s, length, CString(state.m_str ? state.m_str : kNoText), range.p))
        m_shownRanges.push_back(range);
    }
  }
  m_intervals.Invalidate();
  // Switched on last, also when no day profile is selected. OnIntervalNotify drops what arrives in
  // that state.
  m_intervals.SetNotifyMask(0xFFFFFFFFu);
}

void DayProfilesPage::OnDaySelected(NMHDR*, LRESULT* result) {
  *result = 0;
  PageHandlerScope scope(*this);
  ShowDayProfile();
}

void DayProfilesPage::OnDayKey(NMHDR* notification, LRESULT* result) { OnReportNotify(m_list, notification, result); }

void DayProfilesPage::OnNewDayProfile() {
  PageHandlerScope scope(*this);
  CComVariant item;
  if (!m_collection || !Accepted(m_collection->AddNew(&item)) || !IsObjectItem(item)) return;
  CComPtr<IDayProfile> day = As<IDayProfile>(item.punkVal);
  const int row = day ? AddRow(m_list, CalString(IDS_CAL_NEW_DAY_PROFILE), day) : -1;
  if (row < 0) return;
  SelectItem(m_list, row, 1);
  // Works as on the other page: OnDayEdited sees the flag and sends the suggested name even if the
  // user presses Escape.
  m_newAwaitingName = true;
  OnRenameDayProfile();
}

void DayProfilesPage::OnRenameDayProfile() {
  PageHandlerScope scope(*this);
  RenameSelectedRow(m_list);
}

void DayProfilesPage::OnDayEdited(NMHDR* notification, LRESULT* result) {
  PageHandlerScope scope(*this);
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  const bool refused = edit->nKey == VK_ESCAPE || !edit->lpszText || !*edit->lpszText;
  *result = refused ? 1 : 0;
  const bool fresh = m_newAwaitingName;
  m_newAwaitingName = false;
  // An ordinary rename that was cancelled ends here; a new day profile goes on, as its name still
  // has to reach the server.
  if (refused && !fresh) return;
  CComPtr<IDayProfile> day = As<IDayProfile>(RowObject(m_list, edit->iItem));
  if (!day) return;
  const CString text = refused ? m_list.GetItemText(edit->iItem, FirstColumn(m_list)) : CString(edit->lpszText);
  if (!Accepted(day->put_Name(CComBSTR(text.GetString())))) {
    *result = 1;
    return;
  }
  // A new day profile starts with its uncovered time closed. The control was drawn when the row
  // was selected, before this state was written, so it is drawn again.
  if (fresh) {
    CComPtr<ITimeRange> otherwise;
    if (SUCCEEDED(day->get_DefaultTimeRange(&otherwise.p)) && otherwise)
      Accepted(otherwise->put_State(CComBSTR(u"CLOSED")));
    ShowDayProfile();
  }
}

void DayProfilesPage::OnDeleteDayProfile() {
  PageHandlerScope scope(*this);
  const int row = SelectedRow(m_list);
  CComPtr<IDayProfile> day = SelectedDayProfile();
  if (!day) {
    Exclaim();
    return;
  }
  // Asked while the day profile still exists, for two reasons: the question differs when rules use
  // it, and the sheet notes those rules for the call to OnDayProfileDeleted.
  const bool used = m_events && m_events->IsDayProfileUsed(day);
  const UINT question = used ? IDS_CAL_DELETE_USED_DAY_PROFILE : IDS_CAL_DELETE_DAY_PROFILE;
  if (AfxMessageBox(CalString(question), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
  // The rules that use it go only once the day profile itself is gone from the server.
  if (!Accepted(m_collection->Remove(ObjectItem(day)))) return;
  if (m_events) m_events->OnDayProfileDeleted(day, true);
  m_list.DeleteItem(row);
  SelectItem(m_list, RowAfterRemoval(row, m_list.GetItemCount()), 1);
  // With no rows left there is nothing to select, so the old intervals are cleared by a direct
  // call.
  if (m_list.GetItemCount() == 0) ShowDayProfile();
}

void DayProfilesPage::OnActions() {
  PageHandlerScope scope(*this);
  if (!SelectedDayProfile()) {
    Exclaim();
    return;
  }
  // Coordinates of -1, -1 are what Windows sends when a context menu is asked for by keyboard, so
  // the button opens the control's own menu. What the user picks there comes back as interval
  // notifications.
  m_intervals.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_intervals.m_hWnd), MAKELPARAM(-1, -1));
}

void DayProfilesPage::OnIntervalNotify(UINT, NMHDR* notification, LRESULT* result) {
  *result = 0;
  // Without a selected day profile there is nowhere to store an edit, so the notification is
  // dropped.
  if (!SelectedDayProfile()) return;
  PageHandlerScope scope(*this);
  // The interval belongs to the control. It may be null, for instance when properties are asked
  // for the default time, so the handlers test it.
  TIC_INTERVAL* interval = reinterpret_cast<TIC_NMHDR*>(notification)->interval;
  switch (notification->code) {
    case TICN_INSERTED: OnIntervalInserted(interval); break;
    case TICN_MOVED: OnIntervalMoved(interval); break;
    case TICN_RESIZED: OnIntervalResized(interval); break;
    case TICN_TYPECHANGED: OnIntervalTypeChanged(interval); break;
    case TICN_DEFAULTTYPE: OnDefaultTypeChanged(); break;
    case TICN_DELETING: OnIntervalDeleting(interval); break;
    case TICN_PROPERTIES: OnIntervalProperties(interval); break;
    default: break;
  }
}

namespace {

// Borrowed: m_shownRanges keeps the range alive. Null for an interval that has no range attached,
// which the handlers treat as nothing to write.
ITimeRange* RangeOf(const TIC_INTERVAL* interval) {
  return interval ? static_cast<ITimeRange*>(interval->data) : nullptr;
}

}  // namespace

void DayProfilesPage::OnIntervalInserted(TIC_INTERVAL* interval) {
  const CComPtr<IDynamicCollection> ranges = SelectedRanges();
  CComVariant item;
  if (!interval || !ranges || !Accepted(ranges->AddNew(&item)) || !IsObjectItem(item)) return;
  CComPtr<ITimeRange> range = As<ITimeRange>(item.punkVal);
  if (!range) return;
  // The end is stored as the last minute inside the block. A block from 480 with a length of 240
  // is written as 08:00 to 11:59, the reverse of the sum in ShowDayProfile.
  if (!Accepted(range->put_StartTime(TimeOfMinute(interval->start))) ||
      !Accepted(range->put_EndTime(TimeOfMinute(interval->End() - 1))) ||
      !Accepted(range->put_State(CComBSTR(interval->type.GetString()))))
    return;
  // Attached only after start, end and state were accepted. From here on, moves, resizes and
  // deletions of the block find their range.
  m_intervals.SetIntervalData(interval, range.p);
  m_shownRanges.push_back(range);
}

void DayProfilesPage::OnIntervalMoved(TIC_INTERVAL* interval) {
  ITimeRange* range = RangeOf(interval);
  if (!range) return;
  DATE start = 0, end = 0;
  range->get_StartTime(&start);
  range->get_EndTime(&end);
  // The control gives the new start, the server still has the old one. A block of 08:00 to 11:59
  // dragged to 09:00 gives 540 - 480 = 60, and its end moves to 719 + 60 = 779, or 12:59.
  const int delta = interval->start - MinuteOf(start);
  // Both old times were read before this write, so the new end doesn't depend on what setting the
  // start does. If the start is refused, the end isn't sent.
  if (Accepted(range->put_StartTime(TimeOfMinute(MinuteOf(start) + delta))))
    Accepted(range->put_EndTime(TimeOfMinute(MinuteOf(end) + delta)));
}

void DayProfilesPage::OnIntervalResized(TIC_INTERVAL* interval) {
  ITimeRange* range = RangeOf(interval);
  if (!range) return;
  DATE start = 0;
  range->get_StartTime(&start);
  // Only the end is written, counted from the stored start: 08:00 with a length of 300 gives 480 +
  // 300 - 1 = 779, or 12:59.
  Accepted(range->put_EndTime(TimeOfMinute(MinuteOf(start) + interval->length - 1)));
}

void DayProfilesPage::OnIntervalTypeChanged(TIC_INTERVAL* interval) {
  if (ITimeRange* range = RangeOf(interval)) Accepted(range->put_State(CComBSTR(interval->type.GetString())));
}

void DayProfilesPage::OnDefaultTypeChanged() {
  CComPtr<IDayProfile> day = SelectedDayProfile();
  CComPtr<ITimeRange> otherwise;
  // The control has already changed its default type, so the new value is read from its model.
  if (day && SUCCEEDED(day->get_DefaultTimeRange(&otherwise.p)) && otherwise)
    Accepted(otherwise->put_State(CComBSTR(m_intervals.Model().DefaultType().GetString())));
}

void DayProfilesPage::OnIntervalDeleting(TIC_INTERVAL* interval) {
  // Closing the sheet hides the page first: the control's teardown deletes nothing.
  if (!IsWindowVisible()) return;
  ITimeRange* range = RangeOf(interval);
  const CComPtr<IDynamicCollection> ranges = SelectedRanges();
  // m_shownRanges still holds the range after this, so the pointer in the interval stays valid
  // while the control finishes deleting it.
  if (range && ranges) Accepted(ranges->Remove(ObjectItem(range)));
}

void DayProfilesPage::OnIntervalProperties(TIC_INTERVAL* interval) {
  // No interval means the time outside the blocks, whose range ShowDayProfile stored as default
  // data.
  ITimeRange* range = interval ? RangeOf(interval) : static_cast<ITimeRange*>(m_intervals.Model().DefaultData());
  if (!range) {
    Exclaim();
    return;
  }
  TimeRangePropertiesDialog dialog(range, m_objects, this);
  dialog.SetLoginProfile(m_loginProfile);
  // The dialog writes to the range itself. It changes playback, forwarding and routing, none of
  // which the control draws, so nothing is redrawn.
  dialog.DoModal();
}

void DayProfilesPage::ClearRows() {
  // Emptying the control for a reload must not remove ranges on the server. The notifications come
  // back with the next ShowDayProfile.
  m_intervals.SetNotifyMask(0);
  m_intervals.DeleteAllIntervals();
  m_shownRanges.clear();
  while (m_list.GetItemCount() > 0) {
    const int last = m_list.GetItemCount() - 1;
    CComPtr<IDayProfile> day = As<IDayProfile>(RowObject(m_list, last));
    if (day) m_collection->ClearItem(ObjectItem(day));
    // False says the day profile still exists on the server: the sheet then only clears the rules
    // that use it from their collections and removes none.
    if (day && m_events) m_events->OnDayProfileDeleted(day, false);
    m_list.DeleteItem(last);
  }
}

void DayProfilesPage::Reload() {
  PageHandlerScope scope(*this);
  const int selected = SelectedRow(m_list);
  ClearRows();
  if (m_collection) m_collection->Refresh();
  FillList();
  const int count = m_list.GetItemCount();
  // Uses the same clamp as the other page. The selection redraws the control and switches its
  // notifications on again; the empty case below has to do that itself.
  if (count > 0) SelectItem(m_list, std::min(std::max(selected, 0), count - 1), 1);
  else ShowDayProfile();
}

void DayProfilesPage::OnTimer(UINT_PTR id) {
  if (id != kPollTimer) {
    AcdConfiguratorPage::OnTimer(id);
    return;
  }
  PageHandlerScope scope(*this);
  unsigned long updateId = 0;
  unsigned int count = 0;
  if (!m_collection || FAILED(m_collection->GetEntriesUpdateId(&updateId, &count))) return;
  // Unchanged, so the intervals and the selection are left alone; a reload would rebuild both.
  if (updateId == m_updateId && count == m_updateCount) return;
  Reload();
}

void DayProfilesPage::OnUpdateDayCommand(CCmdUI* ui) { ui->Enable(SelectedRow(m_list) >= 0); }

void DayProfilesPage::OnDestroy() {
  KillTimer(kPollTimer);
  // The control's own teardown must not reach the server.
  m_intervals.SetNotifyMask(0);
  AcdConfiguratorPage::OnDestroy();
}

// ---- sheet -------------------------------------------------------------------------------------

namespace {
// Shared by the sheet and both pages. The column layouts are kept apart inside it by the list
// names passed to RestoreColumnLayout.
constexpr char16_t kCalendarSection[] = u"Layout\\CalendarProfileList";
}  // namespace

CalendarProfilesSheet::CalendarProfilesSheet(IDynamicCollection* profiles, IqelObjects* objects, CWnd* parent,
                                             UINT selectPage)
    : AcdConfiguratorSheet(IDS_CAL_PROFILES, parent, selectPage, IDB_CALENDAR_HEADER, kCalendarSection),
      m_collection(profiles),
      m_profilePage(profiles, kCalendarSection),
      m_dayPage(kCalendarSection) {
  // The handlers write each change to the server as it is made, so there is nothing an Apply
  // button could still do.
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  CComPtr<IDynamicCollection> dayProfiles;
  // Both pages get the same collection, so the rule dialog offers the day profiles that the other
  // page edits.
  if (objects && SUCCEEDED(objects->GetDayProfiles(&dayProfiles.p)) && dayProfiles) {
    m_profilePage.SetDayProfiles(dayProfiles);
    m_dayPage.SetDayProfiles(dayProfiles);
  }
  m_dayPage.SetObjects(objects);
  // Lets the day profile page ask which rules use a profile and report deletions, without knowing
  // the other page.
  m_dayPage.SetDeleteEvents(this);
  AddPage(&m_profilePage);
  AddPage(&m_dayPage);
}

CalendarProfilesSheet::~CalendarProfilesSheet() = default;

BOOL CalendarProfilesSheet::OnInitDialog() {
  const BOOL result = AcdConfiguratorSheet::OnInitDialog();
  // Renames OK to Close and disables Cancel, since changes already written can't be cancelled.
  SetCancelToClose();
  return result;
}

// Goes through the rules of each calendar profile and compares objects by identity. Each hit is
// kept with its collection, because Remove and ClearItem are called on the collection, not on the
// rule. Profiles whose rules can't be read are passed over.
std::vector<CalendarProfilesSheet::UsingRule> CalendarProfilesSheet::RulesUsing(IDayProfile* dayProfile) {
  std::vector<UsingRule> found;
  const long profiles = CountOf(m_collection);
  for (long i = 1; i <= profiles; ++i) {
    CComPtr<ICalendarProfile> profile = ItemAs<ICalendarProfile>(m_collection, i);
    CComPtr<IDynamicCollection> rules;
    if (!profile || FAILED(profile->get_CalendarRules(&rules.p))) continue;
    const long count = CountOf(rules);
    for (long j = 1; j <= count; ++j) {
      CComPtr<ICalendarRule> rule = ItemAs<ICalendarRule>(rules, j);
      CComPtr<IDayProfile> day;
      if (rule && SUCCEEDED(rule->get_DayProfile(&day.p)) && SameObject(day, dayProfile))
        found.push_back({rules, rule});
    }
  }
  return found;
}

bool CalendarProfilesSheet::IsDayProfileUsed(IDayProfile* dayProfile) {
  // Kept for the deletion that may follow: once the day profile is gone from the server, the
  // rules that name it can no longer find it.
  m_asked = dayProfile;
  m_using = RulesUsing(dayProfile);
  return !m_using.empty();
}

void CalendarProfilesSheet::OnDayProfileDeleted(IDayProfile* dayProfile, bool deletedOnServer) {
  // The list noted by IsDayProfileUsed is used only if it was made for this same day profile.
  // Otherwise, as when ClearRows reports a profile nobody asked about, the rules are searched now.
  std::vector<UsingRule> rules = SameObject(m_asked, dayProfile) ? std::move(m_using) : RulesUsing(dayProfile);
  m_asked.Release();
  // A vector that has been moved from has no guaranteed content, and one noted for another day
  // profile is out of date, so it is emptied in both cases.
  m_using.clear();
  for (const UsingRule& used : rules) {
    const CComVariant item = ObjectItem(used.rule);
    if (deletedOnServer)
      Accepted(used.rules->Remove(item));
    else
      used.rules->ClearItem(item);
  }
  // The profile page shows the rules as they now are.
  if (deletedOnServer && !rules.empty() && m_profilePage.m_hWnd) m_profilePage.Reload();
}

namespace configurator {

namespace {

// Holds references to the collection and the objects from its creation on, and builds a new sheet
// for each DoModal, so it can be run more than once.
class CalendarProfilesSheetRun : public ConfigurationSheet {
 public:
  CalendarProfilesSheetRun(IDynamicCollection* profiles, IqelObjects* objects, HWND parent, CString login)
      : profiles_(profiles), objects_(objects), parent_(parent), login_(std::move(login)) {}
  int DoModal() override {
    // The parent window may have been closed since CreateSheet, so the handle is tested at the
    // moment of use; the sheet then opens without a given parent.
    CalendarProfilesSheet sheet(profiles_, objects_, ::IsWindow(parent_) ? CWnd::FromHandle(parent_) : nullptr);
    sheet.SetLoginProfile(login_);
    return static_cast<int>(sheet.DoModal());
  }

 private:
  CComPtr<IDynamicCollection> profiles_;
  CComPtr<IqelObjects> objects_;
  HWND parent_;
  CString login_;
};

}  // namespace

HRESULT CalendarProfiles::CreateSheet(HWND parent, ConfigurationSheet** out) {
  // Nothing is created without a place to return it. Otherwise the result is set to null first, so
  // a failure below never leaves an old pointer in it.
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IqelObjects> objects;
  const HRESULT hr = GetqelObjects(&objects.p);
  if (FAILED(hr)) return hr;
  CString login;
  CComPtr<ITpx> tpx;
  CComBSTR name;
  // The profile name is optional. If the interface or the name is missing, the login stays empty
  // and the sheet is created all the same.
  if (SUCCEEDED(QueryInterfaceInto(objects, tpx)) && SUCCEEDED(tpx->GetProfileName(&name)) && name) login = name.m_str;
  *out = new CalendarProfilesSheetRun(static_cast<IDynamicCollection*>(this), objects, parent, login);
  // The new object now belongs to the caller.
  return S_OK;
}

}  // namespace configurator
