/*
 * Models rules that assign a day profile to a weekday, a day of the month, a day of the year, a
 * single date or the default day. The entry's key encodes the kind and day and its value is the
 * day profile's Id, so changing type or date moves the entry. A CalendarRuleTransaction collects
 * changes and hands them to CalendarRuleDatabase on Commit. A new rule is stored once type and
 * date are both known, or at once for kRuleOtherwise. The collection rebuilds its rules by parsing
 * the stored keys.
 */
#include "configurator/calendar_rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/oleauto.h"
#include "item_database.h"
#include "uicommon/date_time_values.h"
#include "win32/datefmt.h"

namespace configurator {

namespace {

// Indexed by SYSTEMTIME's wDayOfWeek, 0 for Sunday, as RuleKey relies on; another order would
// store rules under the wrong weekday.
constexpr const char* kWeekdayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The weekday (1 Sunday .. 7 Saturday) of a weekday code; 0 for none.
int RulesWeekdayOf(const std::string& key) {
  for (int i = 0; i < 7; ++i)
    if (key == kWeekdayCodes[i]) return i + 1;
  return 0;
}

std::size_t RulesLeadingDigits(const std::string& text, std::size_t from = 0) {
  std::size_t n = 0;
  while (from + n < text.size() && std::isdigit(static_cast<unsigned char>(text[from + n]))) ++n;
  return n;
}

// Today as a DATE of the local clock.
DATE RulesToday() {
  const Vo::date today = Vo::date::todayLocal();
  DATE d = 0;
  // An unusable clock gives 1 January 2000, so callers still get a valid DATE.
  if (!today.valid() || !DateOfDay(today.year(), today.month(), today.day(), d)) DateOfDay(2000, 1, 1, d);
  return d;
}

DATE RulesNow() {
  const Vo::date_time now = Vo::date_time::nowLocal();
  DATE d = RulesToday();
  if (now.getTime().valid()) d += TimeOfDay(now.getTime().hour(), now.getTime().minute(), now.getTime().second());
  return d;
}

std::string RulesFormat(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[64];
  // Arguments the format does not use are ignored, which lets one helper serve one to three
  // numbers. Text beyond 63 characters is cut.
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

void RulesEraseFirst(std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.erase(at, what.size());
}

void RulesEraseAll(std::string& text, const std::string& what) {
  // Each search starts from the front again, so pieces that join up after an erase go as well. The
  // text in what must not be empty, or the loop would not end.
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

std::string RulesLocaleInfo(LCID locale, LCTYPE type) {
  char text[128] = {};
  return GetLocaleInfoA(locale, type, text, sizeof text) > 0 ? text : "";
}

}  // namespace

// ---- keys and texts ----------------------------------------------------------------------------

bool DateOfDay(int year, int month, int day, DATE& out) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  return year >= 100 && year <= 9999 && SystemTimeToVariantTime(&st, &out) != 0;
}

bool DayOfDate(DATE date, int& year, int& month, int& day, int& weekday) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return false;
  year = st.wYear;
  month = st.wMonth;
  day = st.wDay;
  weekday = st.wDayOfWeek;
  return true;
}

// Builds the entry key. Tuesday 24 December 2024 gives "D24" monthly, "TU" weekly, "1224" yearly
// and "20241224" as a date. An unknown type or an invalid date gives an empty key, which
// SetTypeAndDate refuses.
std::string RuleKey(long type, DATE date) {
  if (type == kRuleOtherwise) return kOtherwiseKey;
  int y = 0, m = 0, d = 0, wd = 0;
  if (!DayOfDate(date, y, m, d, wd)) return "";
  switch (type) {
    case kRuleMonthly: return RulesFormat("D%02u", d);
    case kRuleWeekly: return kWeekdayCodes[wd];
    case kRuleYearly: return RulesFormat("%02u%02u", m, d);
    case kRuleDate: return RulesFormat("%04u%02u%02u", y, m, d);
    default: return "";
  }
}

// Inverse of RuleKey. A key may hold less than a full date, so today supplies the missing month or
// year. For kOtherwiseKey, date is left as the caller set it.
bool ParseRuleKey(const std::string& key, long& type, DATE& date, DATE today) {
  int ty = 0, tm = 0, td = 0, twd = 0;
  if (!DayOfDate(today, ty, tm, td, twd)) return false;
  if (const int weekday = RulesWeekdayOf(key)) {
    type = kRuleWeekly;
    // The number from RulesWeekdayOf doubles as a DATE: "MO" gives 2, which is Monday 1 January
    // 1900.
    date = weekday;  // 31 December 1899 was a Sunday
    return true;
  }
  if (key == kOtherwiseKey) {
    type = kRuleOtherwise;
    return true;
  }
  if (!key.empty() && key[0] == 'D') {
    const std::size_t digits = RulesLeadingDigits(key, 1);
    const int day = digits ? std::atoi(key.substr(1, digits).c_str()) : 0;
    // One or two digits count and text after them is ignored, so "D7" and "D07x" both mean day 7.
    if (digits == 0 || digits > 2 || day < 1 || day > 31) return false;
    // The current month carries the day when it has it; January always does.
    if (!DateOfDay(ty, tm, day, date) && !DateOfDay(ty, 1, day, date)) return false;
    type = kRuleMonthly;
    return true;
  }
  if (key.size() == 4 && RulesLeadingDigits(key) == 4) {
    // "1224" becomes 1224, which splits into month 12 and day 24.
    const int n = std::atoi(key.c_str());
    // The current year carries month and day when it has them; 29 February needs a leap year.
    if (!DateOfDay(ty, n / 100, n % 100, date) && !DateOfDay(2000, n / 100, n % 100, date)) return false;
    type = kRuleYearly;
    return true;
  }
  if (key.size() == 8 && RulesLeadingDigits(key) == 8) {
    const long n = std::atol(key.c_str());
    if (!DateOfDay(static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100), static_cast<int>(n % 100), date))
      return false;
    type = kRuleDate;
    return true;
  }
  return false;
}

// Coarse test by which DoRefresh picks rule entries out of the scan; it does not check that the
// day exists. "D15" passes and "D150" does not. "1224x" passes too, but put_Id refuses it later
// through ParseRuleKey.
bool IsRuleKey(const std::string& key) {
  if (RulesWeekdayOf(key) || key == kOtherwiseKey) return true;
  if (!key.empty() && key[0] == 'D') {
    return key.size() >= 3 && RulesLeadingDigits(key, 1) >= 2 &&
           (key.size() == 3 || !std::isdigit(static_cast<unsigned char>(key[3])));
  }
  const std::size_t digits = RulesLeadingDigits(key);
  return digits == 4 || digits == 8;
}

// kRuleOtherwise works with any date, as its text does not depend on one. An unknown type with a
// valid date returns S_OK and an empty text.
HRESULT RuleDisplayText(LCID locale, long type, DATE date, std::string& text) {
  text.clear();
  int y = 0, m = 0, d = 0, wd = 0;
  if (type != kRuleOtherwise && !DayOfDate(date, y, m, d, wd)) return E_FAIL;
  char out[256] = {};
  SYSTEMTIME st{};
  switch (type) {
    case kRuleOtherwise: return ModuleText(IDS_DEFAULT_DAY, text) ? S_OK : E_FAIL;
    case kRuleMonthly: {
      std::string format;
      if (!ModuleText(IDS_EVERY_DAY_OF_MONTH, format)) return E_FAIL;
      text = RulesFormat(format.c_str(), static_cast<unsigned>(d));
      return S_OK;
    }
    case kRuleWeekly:
      // The locale's day names run from Monday as 1 to Sunday as 7, whereas wd has Sunday as 0:
      // Wednesday, 3, becomes LOCALE_SDAYNAME1 + 2.
      text = RulesLocaleInfo(locale, wd == 0 ? LOCALE_SDAYNAME7 : LOCALE_SDAYNAME1 + (wd - 1));
      return text.empty() ? E_FAIL : S_OK;
    case kRuleYearly: {
      // The locale's long date without weekday, era and year, shown for a leap year.
      std::string picture = RulesLocaleInfo(locale, LOCALE_SLONGDATE);
      // The longer picture goes first: erasing "ddd" from "dddd" would leave a "d" that shows as
      // an extra day number.
      RulesEraseFirst(picture, "dddd");
      RulesEraseFirst(picture, "ddd");
      RulesEraseAll(picture, "gg");
      RulesEraseAll(picture, "y");
      const char* trim = " (),-.;";
      const std::size_t first = picture.find_first_not_of(trim);
      // "dddd, MMMM d, yyyy" is ", MMMM d, " by now and is trimmed to "MMMM d".
      picture = first == std::string::npos ? "" : picture.substr(first, picture.find_last_not_of(trim) - first + 1);
      st.wYear = 2000;
      st.wMonth = static_cast<WORD>(m);
      st.wDay = static_cast<WORD>(d);
      st.wSecond = 1;
      if (GetDateFormatA(locale, 0, &st, picture.c_str(), out, sizeof out) == 0) return E_FAIL;
      text = out;
      return S_OK;
    }
    case kRuleDate:
      if (y < 1900) return E_FAIL;
      st.wYear = static_cast<WORD>(y);
      st.wMonth = static_cast<WORD>(m);
      st.wDay = static_cast<WORD>(d);
      st.wSecond = 1;
      if (GetDateFormatA(locale, DATE_LONGDATE, &st, nullptr, out, sizeof out) == 0) return E_INVALIDARG;
      text = out;
      return S_OK;
    default: return S_OK;
  }
}

// ---- rule Database part ------------------------------------------------------------------------

CalendarRuleDatabase::CalendarRuleDatabase() : date_(RulesNow()) {
  Offer(correlation_);
  Offer(objects_);
}

void CalendarRuleDatabase::FinalRelease() {
  dayProfile_.Release();
}

HRESULT CalendarRuleDatabase::get_Id(BSTR* v) {
  if (!v) return E_POINTER;
  *v = NewBstr(key_);
  return S_OK;
}

// Makes a fresh rule stand for an existing entry; nothing is written. Parsing works on copies, so
// a refused key leaves type and date as they were. With both flags set, later changes of type or
// date move the entry.
HRESULT CalendarRuleDatabase::put_Id(BSTR v) {
  if (!key_.empty()) return E_UNEXPECTED;
  const std::string key = NarrowText(v);
  long type = type_;
  DATE date = date_;
  if (!ParseRuleKey(key, type, date, RulesToday())) return E_UNEXPECTED;
  key_ = key;
  type_ = type;
  date_ = date;
  typeSet_ = dateSet_ = true;
  return S_OK;
}

HRESULT CalendarRuleDatabase::get_Type(long* v) {
  if (!v) return E_POINTER;
  *v = type_;
  return S_OK;
}

HRESULT CalendarRuleDatabase::get_Date(DATE* v) {
  if (!v) return E_POINTER;
  *v = date_;
  return S_OK;
}

// Until the date is known the type is just remembered, unchecked, and put_Date then stores both.
// kRuleOtherwise needs no chosen date and is stored at once.
HRESULT CalendarRuleDatabase::put_Type(long v) {
  if (dateSet_ || v == kRuleOtherwise) return SetTypeAndDate(v, date_);
  type_ = v;
  typeSet_ = true;
  return S_OK;
}

HRESULT CalendarRuleDatabase::put_Date(DATE v) {
  if (typeSet_) return SetTypeAndDate(type_, v);
  date_ = v;
  dateSet_ = true;
  return S_OK;
}

HRESULT CalendarRuleDatabase::SetTypeAndDate(long type, DATE date) {
  const std::string key = RuleKey(type, date);
  if (key.empty()) return E_INVALIDARG;  // no kind of day, or no calendar day: nothing to store under
  // The members change after the entry has moved, so a failed move leaves the rule's type and date
  // as they were.
  const HRESULT hr = Move(key);
  if (FAILED(hr)) return hr;
  type_ = type;
  date_ = date;
  typeSet_ = dateSet_ = true;
  return S_OK;
}

// Writes the rule's field under newKey and removes the old one. From "MO" to "TU": check that "TU"
// is free, write it, delete "MO". A new rule has no old key and skips the delete; an unchanged key
// is rewritten with the current day profile Id.
HRESULT CalendarRuleDatabase::Move(const std::string& newKey) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  std::string profileId;  // the field's value: the day profile's Id, empty while it has none
  if (dayProfile_) {
    OwnedBstr id;
    hr = dayProfile_->get_Id(&id);
    if (FAILED(hr)) return hr;
    profileId = id.Narrow();
  }
  OwnedBstr value(profileId), domain(kTimeProfileDomain), cls(kTimeProfileClass), none(""), k(newKey);
  if (newKey != key_) {
    // Another rule's field is never overwritten: a rule that would take its key is refused.
    OwnedBstr existing;
    hr = db->ReadEntry(domain, cls, none, k, &existing);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) return kAlreadyExists;
  }
  hr = db->WriteEntry(domain, cls, none, k, value);
  if (FAILED(hr)) return hr;
  if (!key_.empty() && key_ != newKey) {
    OwnedBstr old(key_);
    hr = db->DeleteEntry(domain, cls, none, old);
    if (FAILED(hr)) {
      // Takes the new field back, so that the rule does not stay under two keys; the caller gets
      // the error of the first delete.
      db->DeleteEntry(domain, cls, none, k);
      return hr;
    }
  }
  key_ = newKey;
  return S_OK;
}

HRESULT CalendarRuleDatabase::get_DayProfile(IDayProfile** v) {
  if (!v) return E_POINTER;
  *v = dayProfile_;
  if (!dayProfile_) return kNotFound;
  dayProfile_->AddRef();
  return S_OK;
}

// With a key, the Id is written at once and null is refused. Without one, the reference is just
// kept, and Move writes its Id when type and date are set.
HRESULT CalendarRuleDatabase::put_DayProfile(IDayProfile* v) {
  if (!key_.empty()) {
    if (!v) return E_POINTER;
    CComPtr<ICorrelationDatabase> db;
    HRESULT hr = FirstSink(&db);
    if (FAILED(hr)) return hr;
    OwnedBstr id;
    hr = v->get_Id(&id);
    if (FAILED(hr)) return hr;
    OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none(""), k(key_);
    hr = db->WriteEntry(domain, cls, none, k, id);
    if (FAILED(hr)) return hr;
  }
  dayProfile_ = v;
  return S_OK;
}

// ---- rule Transaction part ---------------------------------------------------------------------

void CalendarRuleTransaction::FinalRelease() {
  dayProfile_.Reset();
  parent_.Release();
}

HRESULT CalendarRuleTransaction::AttachParent(IUnknown* parent) {
  return QueryInterfaceInto(parent, parent_);
}

HRESULT CalendarRuleTransaction::get_Type(long* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_Type(v);
  *v = type_;
  return S_OK;
}

HRESULT CalendarRuleTransaction::get_Date(DATE* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_Date(v);
  *v = date_;
  return S_OK;
}

HRESULT CalendarRuleTransaction::SetTypeAndDate(long type, DATE date) {
  // Open has to come first, since the new values are compared with type_ and date_; equal values
  // do not mark the layer as changed.
  const HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  if (type != type_ || date != date_) {
    type_ = type;
    date_ = date;
    modified_ = true;
  }
  return S_OK;
}

HRESULT CalendarRuleTransaction::put_Type(long v) {
  // Opened before date_ is passed on below, because an unopened layer does not yet hold the
  // parent's date.
  const HRESULT hr = Open();
  return FAILED(hr) ? hr : SetTypeAndDate(v, date_);
}

HRESULT CalendarRuleTransaction::put_Date(DATE v) {
  const HRESULT hr = Open();
  return FAILED(hr) ? hr : SetTypeAndDate(type_, v);
}

HRESULT CalendarRuleTransaction::get_DayProfile(IDayProfile** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!dayProfile_.Get()) return kNotFound;
  return dayProfile_.Get()->QueryInterface(IID_IDayProfile, reinterpret_cast<void**>(v));
}

// A layer whose rule has no day profile (it was deleted, or the rule is new) may be given one; it
// reaches the rule on Commit. A held day profile is not replaced.
HRESULT CalendarRuleTransaction::put_DayProfile(IDayProfile* v) {
  if (dayProfile_.Get()) return E_UNEXPECTED;
  if (!v) return E_POINTER;
  const HRESULT hr = dayProfile_.Begin(v);
  if (FAILED(hr)) return hr;
  // CopyState carries type and date but no day profile; given_ tells Commit to hand it over
  // separately.
  given_ = true;
  return S_OK;
}

// A rule without day profile begins without one, so that one dangling rule does not stop a
// transaction on all of its profile's rules.
HRESULT CalendarRuleTransaction::Begin() {
  HRESULT hr = TransactionPart::Begin();
  if (FAILED(hr)) return hr;
  CComPtr<IDayProfile> profile;
  hr = parent_->get_DayProfile(&profile);
  if (hr == kNotFound) return S_OK;
  if (FAILED(hr)) return hr;
  hr = dayProfile_.Begin(profile);
  return FAILED(hr) ? hr : S_OK;
}

// The day profile first, then the rule's kind and day, then a day profile this layer was given.
HRESULT CalendarRuleTransaction::Commit() {
  CComPtr<IDayProfile> given;
  // Taken before dayProfile_.Commit, so the hand-over below does not depend on what dayProfile_
  // still holds afterwards.
  if (given_ && dayProfile_.Get()) dayProfile_.Get()->QueryInterface(IID_IDayProfile, reinterpret_cast<void**>(&given));
  HRESULT hr = dayProfile_.Commit();
  if (SUCCEEDED(hr)) hr = TransactionPart::Commit();
  // Comes last because the Database part writes the Id under the rule's key, and a new rule has
  // none until its type and date are set.
  if (SUCCEEDED(hr) && given) hr = parent_->put_DayProfile(given);
  if (SUCCEEDED(hr)) given_ = false;
  return hr;
}

HRESULT CalendarRuleTransaction::Rollback() {
  const HRESULT hr = dayProfile_.Rollback();
  if (SUCCEEDED(hr)) given_ = false;
  return hr;
}

HRESULT CalendarRuleTransaction::CopyState(bool toParent) {
  // Both values go down in one call. Set one by one, a change from "MO" to "1224" would first move
  // the entry to "0101", the yearly key of that Monday's DATE, and could collide with another rule
  // there.
  if (toParent) return parent_->SetTypeAndDate(type_, date_);
  HRESULT hr = parent_->get_Type(&type_);
  if (SUCCEEDED(hr)) hr = parent_->get_Date(&date_);
  return hr;
}

// ---- the rule ----------------------------------------------------------------------------------

HRESULT CalendarRule::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  DATE date = 0;
  long type = 0;
  // Read through the top layer, so the name follows a type or date not yet committed.
  HRESULT hr = top_->get_Date(&date);
  if (SUCCEEDED(hr)) hr = top_->get_Type(&type);
  if (FAILED(hr)) return hr;
  std::string text;
  hr = RuleDisplayText(LOCALE_USER_DEFAULT, type, date, text);
  if (FAILED(hr)) return hr;
  *v = NewBstr(text);
  return S_OK;
}

// ---- the collection ----------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE CalendarRulesDatabase : public ItemDatabase<CalendarRule, ICalendarRule, ItemServices::All> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnRemove(VARIANT item) override { return Drop(item, true); }
  HRESULT OnClearItem(VARIANT item) override { return Drop(item, false); }

 private:
  HRESULT Drop(VARIANT item, bool deleteStored) {
    // A rule's Id is its key, so deleting this one entry removes the stored rule.
    return DropItem(item, deleteStored, [](ICorrelationDatabase* db, BSTR id) {
      OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none("");
      return db->DeleteEntry(domain, cls, none, id);
    });
  }
};

HRESULT CalendarRulesDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> dayProfiles;
  hr = objects->GetDayProfiles(&dayProfiles);
  if (FAILED(hr)) return hr;
  auto add = [&](const std::string& key, const std::string& value) {
    CComObject<CalendarRule>* made = nullptr;
    if (FAILED(CComObject<CalendarRule>::CreateInstance(&made))) return;
    const CComPtr<CComObject<CalendarRule>> rule(made);
    CComVariant pos, item;
    pos.vt = VT_BSTR;
    pos.bstrVal = NewBstr(value);
    // A day profile that is not found leaves the rule without one; the rule can still be listed.
    if (SUCCEEDED(dayProfiles->Item(pos, &item)) && IsObjectItem(item)) {
      CComPtr<IDayProfile> profile;
      if (SUCCEEDED(item.punkVal->QueryInterface(IID_IDayProfile, reinterpret_cast<void**>(&profile))))
        rule->put_DayProfile(profile);  // a rule without a key only takes the reference
    }
    OwnedBstr id(key);
    // put_Id has to follow put_DayProfile, which would try to write if the rule already had a key.
    // A rule whose key is refused is left out.
    if (SUCCEEDED(rule->put_Id(id)) && SUCCEEDED(AdviseServices(rule->GetUnknown())))
      Append(rule->GetUnknown());
  };
  // Weekly rules come last, Monday to Sunday.
  static constexpr const char* kWeekOrder[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::string weekly[7];
  // A weekday entry may have an empty value, so its presence is tracked apart from the text.
  bool held[7] = {};
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none("");
  BSTR key = NewBstr("");
  for (;;) {
    OwnedBstr value;
    // key is both input and output: each call goes on from the key the last one returned, and the
    // final text is freed after the loop.
    hr = db->NextEntry(domain, cls, none, &key, nullptr, &value);
    if (FAILED(hr)) break;
    const std::string k = NarrowText(key);
    if (!IsRuleKey(k)) continue;
    bool isWeekday = false;
    for (int i = 0; i < 7; ++i)
      if (k == kWeekOrder[i]) {
        weekly[i] = value.Narrow();
        held[i] = isWeekday = true;
      }
    if (!isWeekday) add(k, value.Narrow());
  }
  SysFreeString(key);
  for (int i = 0; i < 7; ++i)
    if (held[i]) add(kWeekOrder[i], weekly[i]);
  // kNoMoreItems is the normal end of the scan; another failure is returned after the weekday
  // rules found so far have been added.
  return hr == kNoMoreItems ? S_OK : hr;
}

}  // namespace

HRESULT CalendarRules::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<CalendarRulesDatabase>(out); }

HRESULT CalendarRules::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

}  // namespace configurator
