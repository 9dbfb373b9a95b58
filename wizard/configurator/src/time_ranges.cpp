/*
 * Converts a time range between its stored text, such as "OPEN|PLA=a.wav,ROU=CYCLE", and separate
 * fields, and serves it through a database part and transaction parts. The database part keeps the
 * id and both times in memory, while texts and routing are read from the correlation database at
 * each get; a put reads the whole value, changes one field and writes it back. The transaction
 * part copies everything from its parent at the first write and puts it back on commit. The
 * collection's database part walks the stored keys and adds the otherwise range when none is
 * stored.
 */
#include "configurator/time_ranges.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "com/oleauto.h"
#include "configurator/text_value_table.h"
#include "item_database.h"

namespace configurator {

namespace {

// The longest value the directory keeps; a longer one would lose its last actions.
constexpr std::size_t kRangeValueMax = 63;

// Keeps empty pieces, so "a||b" split at '|' gives "a", "" and "b". The result has at least one
// piece even for an empty text, which is why TimeRangeFieldOf may take parts[0] unchecked.
std::vector<std::string> RangesSplit(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = text.find(at, from);
    // At the last piece `found` is npos; the count is then larger than the rest, and substr stops
    // at the end of the text.
    parts.push_back(text.substr(from, found - from));
    if (found == std::string::npos) return parts;
    from = found + 1;
  }
}

// Whether `name` equals, ignoring case, as many leading characters of `word`.
bool RangesNameMatches(const std::string& name, const char* word) {
  // `word` must be in capitals, because only the characters of `name` are raised. "pla" and "PLAY"
  // both match "PLAYBACK"; "PLAYBACKS" is longer than the word and does not.
  const std::string w(word);
  // An empty name would otherwise match each word, since the loop would compare nothing.
  if (name.empty() || name.size() > w.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != w[i]) return false;
  return true;
}

// Returns a reference into `value`, so the same lookup serves reading in GetText and assigning in
// PutText. The reference is good only as long as `value` lives.
std::string& RangesPart(TimeRangeValue& value, TimeRangeField field) {
  switch (field) {
    case TimeRangeField::State: return value.state;
    case TimeRangeField::Playback: return value.playback;
    case TimeRangeField::Forward: return value.forward;
    case TimeRangeField::Routing: break;
  }
  // Routing leaves the switch and returns here, so that every path returns a reference.
  return value.routing;
}

struct RoutingMode {
  UINT text;  // the string of the mode's name
  const char* keyword;
};
// The index is the mode number that get_Routing, put_Routing and RoutingModesTable exchange with
// callers, so the order of the entries must stay. The keyword of entry 0 is read by neither
// conversion.
constexpr RoutingMode kRoutingModes[] = {
    {IDS_ROUTING_DEFAULT, ""},
    {IDS_ROUTING_LONGEST_IDLE, "LONGESTIDLE"},
    {IDS_ROUTING_CYCLE, "CYCLE"},
    {IDS_ROUTING_LINEAR, "LINEAR"}};

}  // namespace

// ---- stored form -------------------------------------------------------------------------------

std::string TimeRangeFieldOf(const std::string& value, TimeRangeField field) {
  // For "OPEN|PLA=a.wav,ROU=CYCLE" the pieces are "OPEN" and "PLA=a.wav,ROU=CYCLE": State gives
  // "OPEN", Playback "a.wav" and Routing "CYCLE". Anything after a second '|' is ignored.
  const std::vector<std::string> parts = RangesSplit(value, '|');
  if (field == TimeRangeField::State) return parts[0];
  if (parts.size() < 2) return "";
  const char* word = field == TimeRangeField::Playback ? "PLAYBACK" : field == TimeRangeField::Forward ? "FORWARD" : "ROUTING";
  const std::vector<std::string> items = RangesSplit(parts[1], ',');
  // At most three items are looked at, one for each action, and the first match wins. An item
  // without '=' is skipped but still counts as one of the three.
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
    const std::size_t eq = items[i].find('=');
    if (eq == std::string::npos) continue;
    if (RangesNameMatches(items[i].substr(0, eq), word)) return items[i].substr(eq + 1);
  }
  return "";
}

TimeRangeValue ParseTimeRangeValue(const std::string& value) {
  return {TimeRangeFieldOf(value, TimeRangeField::State), TimeRangeFieldOf(value, TimeRangeField::Playback),
          TimeRangeFieldOf(value, TimeRangeField::Forward), TimeRangeFieldOf(value, TimeRangeField::Routing)};
}

// The actions are written in a fixed order under three-letter names, which TimeRangeFieldOf
// recognizes as beginnings of the full words. State "OPEN" with routing "CYCLE" gives
// "OPEN|ROU=CYCLE"; a state alone is written without the bar. Without a state the actions are not
// written at all.
std::string FormatTimeRangeValue(const TimeRangeValue& value) {
  if (value.state.empty()) return "";
  std::string actions;
  auto add = [&](const char* name, const std::string& text) {
    if (text.empty()) return;
    if (!actions.empty()) actions += ',';
    actions += name + text;
  };
  add("PLA=", value.playback);
  add("FOR=", value.forward);
  add("ROU=", value.routing);
  return actions.empty() ? value.state : value.state + "|" + actions;
}

// A separator inside a part would change how the text is split when read back: a state "A|B" would
// return as "A". The length is checked on the formatted text, so names and separators count too:
// 63 characters pass, 64 do not.
HRESULT CheckTimeRangeValue(const TimeRangeValue& value) {
  for (const std::string* part : {&value.state, &value.playback, &value.forward, &value.routing})
    if (part->find_first_of("|,=") != std::string::npos) return E_INVALIDARG;
  return FormatTimeRangeValue(value).size() > kRangeValueMax ? E_INVALIDARG : S_OK;
}

// Unlike the action names, the keyword must match exactly, including case. Unknown keywords count
// as mode 0.
long RoutingModeOf(const std::string& keyword) {
  for (long mode = 1; mode < 4; ++mode)
    if (keyword == kRoutingModes[mode].keyword) return mode;
  return 0;
}

// The range test also keeps the index inside the table for numbers passed in by a caller.
std::string RoutingKeywordOf(long mode) { return mode >= 1 && mode <= 3 ? kRoutingModes[mode].keyword : ""; }

// 8, 0, 12 and 30 give "0800-1230". Two digits are a minimum width; even four ten-digit numbers
// with the dash and the terminator take 42 characters and fit the buffer.
std::string TimeRangeKey(int startHour, int startMinute, int endHour, int endMinute) {
  char key[48];
  std::snprintf(key, sizeof key, "%02u%02u-%02u%02u", static_cast<unsigned>(startHour),
                static_cast<unsigned>(startMinute), static_cast<unsigned>(endHour), static_cast<unsigned>(endMinute));
  return key;
}

// Checks the shape only: "9999-9999" passes here, and put_Id then marks its times as invalid.
bool IsTimeRangeKey(const std::string& key) {
  if (key == kOtherwiseKey) return true;
  if (key.size() != 9 || key[4] != '-') return false;
  for (std::size_t i = 0; i < 9; ++i)
    if (i != 4 && (key[i] < '0' || key[i] > '9')) return false;
  return true;
}

// 12:30:59 is 45059 seconds, which gives about 0.5215 of a day.
DATE TimeOfDay(int hour, int minute, int second) { return (hour * 3600 + minute * 60 + second) / 86400.0; }

// Takes the time of day from a DATE and ignores the day: 0.5 gives 43200. In a DATE before day
// zero the fraction still counts forward from midnight, so -1.25 is 06:00 and gives 21600.
int SecondsOfDay(DATE time) {
  const double fraction = std::fabs(time - std::trunc(time));
  // Rounding is needed because most seconds have no exact binary fraction; cutting off could lose
  // one. The remainder turns a fraction that rounds up to a full day into 0 instead of 86400.
  return static_cast<int>(std::lround(fraction * 86400.0)) % 86400;
}

// ---- range Database part -----------------------------------------------------------------------

TimeRangeDatabase::TimeRangeDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

HRESULT TimeRangeDatabase::get_Id(BSTR* v) { return id_.Get(v); }

// Stores the id and derives both times from it. A malformed id is kept as well, but its times
// become invalid; the otherwise key leaves the times as they were.
HRESULT TimeRangeDatabase::put_Id(BSTR v) {
  const HRESULT hr = id_.Put(v);
  if (FAILED(hr)) return hr;
  const std::string key = NarrowText(id_);
  if (key != kOtherwiseKey) {
    // Read as numbers, not through a locale: "HHMM-HHMM", the end at its minute's last second.
    unsigned sh = 0, sm = 0, eh = 0, em = 0;
    char dash = 0;
    // "0800-1230" is read as 8, 0, '-', 12 and 30, which makes the times 08:00:00 and 12:30:59.
    // The shape is tested first because sscanf alone would accept blanks and shorter numbers.
    const bool ok = IsTimeRangeKey(key) && std::sscanf(key.c_str(), "%2u%2u%c%2u%2u", &sh, &sm, &dash, &eh, &em) == 5;
    start_ = {TimeOfDay(sh, sm, 0), ok && sh < 24 && sm < 60};
    end_ = {TimeOfDay(eh, em, 59), ok && eh < 24 && em < 60};
    // With both times known, the next PutTime that changes the key moves the stored value at once.
    startKnown_ = endKnown_ = true;
  }
  return S_OK;
}

HRESULT TimeRange::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = NewBstr("XXX");
  return S_OK;
}

HRESULT TimeRangeDatabase::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = NewBstr("XXX");
  return S_OK;
}

HRESULT TimeRangeDatabase::ReadValue(TimeRangeValue& out) {
  out = {};
  // A range that has no key yet reads as an empty value, not as an error.
  if (SysStringLen(id_) == 0) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none(""), text;
  hr = db->ReadEntry(domain, cls, none, id_, &text);
  if (FAILED(hr)) return hr;
  out = ParseTimeRangeValue(text.Narrow());
  return S_OK;
}

// Stores all fields as one entry, so callers read the value first to keep the fields they do not
// change. The key is a parameter because PutTime writes under the new key while `id_` still holds
// the old one.
HRESULT TimeRangeDatabase::WriteValue(const std::string& key, const TimeRangeValue& value) {
  // A range without a key has nowhere to be stored (it would write the entry's empty key).
  if (key.empty()) return E_UNEXPECTED;
  HRESULT hr = CheckTimeRangeValue(value);
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none(""), k(key), text(FormatTimeRangeValue(value));
  return db->WriteEntry(domain, cls, none, k, text);
}

HRESULT TimeRangeDatabase::GetText(TimeRangeField field, BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  TimeRangeValue value;
  const HRESULT hr = ReadValue(value);
  if (FAILED(hr)) return hr;
  *v = NewBstr(RangesPart(value, field));
  return S_OK;
}

HRESULT TimeRangeDatabase::PutText(TimeRangeField field, BSTR v) {
  TimeRangeValue value;
  const HRESULT hr = ReadValue(value);
  if (FAILED(hr)) return hr;
  // The reference from RangesPart makes this change one field of the value just read.
  RangesPart(value, field) = NarrowText(v);
  return WriteValue(NarrowText(id_), value);
}

HRESULT TimeRangeDatabase::get_Routing(long* v) {
  if (!v) return E_POINTER;
  *v = 0;
  TimeRangeValue value;
  const HRESULT hr = ReadValue(value);
  if (SUCCEEDED(hr)) *v = RoutingModeOf(value.routing);
  return hr;
}

HRESULT TimeRangeDatabase::put_Routing(long v) {
  TimeRangeValue value;
  const HRESULT hr = ReadValue(value);
  if (FAILED(hr)) return hr;
  // Mode 2 becomes "CYCLE" and is stored as "ROU=CYCLE".
  value.routing = RoutingKeywordOf(v);
  return WriteValue(NarrowText(id_), value);
}

HRESULT RoutingModesTable(SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::vector<std::pair<std::string, CComVariant>> rows;
  for (int i = 0; i < 4; ++i) {
    std::string name;
    if (!ModuleText(kRoutingModes[i].text, name)) return E_FAIL;
    // The row's value is the number that put_Routing accepts. One missing text fails the whole
    // table.
    rows.emplace_back(name, CComVariant(i));
  }
  return TextValueTable(rows, v);
}

// Success is S_FALSE here and in PutTime, so callers must test with SUCCEEDED or FAILED and not
// compare with S_OK.
HRESULT TimeRangeDatabase::GetTime(const RangeTime& time, DATE* v) {
  if (!v) return E_POINTER;
  *v = time.value;
  return S_FALSE;
}

// A new time renames the range's key once both times are known: the value is written under the
// new key first and the old key deleted afterwards (tried twice). A failure keeps the old key and
// the old time and is returned.
HRESULT TimeRangeDatabase::PutTime(bool start, DATE v) {
  RangeTime& own = start ? start_ : end_;
  bool& ownKnown = start ? startKnown_ : endKnown_;
  const RangeTime given{v, true};
  if (own == given) {
    ownKnown = true;
    return S_FALSE;
  }
  // While the other time is unknown no key can be formed, so the time is only kept below.
  const bool otherKnown = start ? endKnown_ : startKnown_;
  if (otherKnown && NarrowText(id_) != kOtherwiseKey) {
    const int s = SecondsOfDay(start ? v : start_.value), e = SecondsOfDay(start ? end_.value : v);
    const std::string oldKey = NarrowText(id_);
    // 45059 seconds give hour 12 and minute 750 % 60 = 30. Seconds are not part of the key, so an
    // end of 12:30:00 and one of 12:30:59 give the same key and cause no rename.
    const std::string newKey = TimeRangeKey(s / 3600, s / 60 % 60, e / 3600, e / 60 % 60);
    if (newKey != oldKey) {
      TimeRangeValue value;
      HRESULT hr = ReadValue(value);
      // With an empty state there is nothing to move; the range then only changes its id.
      if (SUCCEEDED(hr) && !value.state.empty()) hr = WriteValue(newKey, value);
      if (SUCCEEDED(hr) && !oldKey.empty() && !value.state.empty()) {
        CComPtr<ICorrelationDatabase> db;
        hr = FirstSink(&db);
        if (SUCCEEDED(hr)) {
          OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none(""), k(oldKey);
          hr = db->DeleteEntry(domain, cls, none, k);
          if (FAILED(hr)) hr = db->DeleteEntry(domain, cls, none, k);
          if (FAILED(hr)) {
            OwnedBstr added(newKey);
            db->DeleteEntry(domain, cls, none, added);  // the old key stays the range's key
          }
        }
      }
      if (FAILED(hr)) return hr;
      // The id changes last, because ReadValue above looks up the value under the old key.
      id_.Take(NewBstr(newKey));
    }
  }
  // Reached only when no rename was needed or the rename succeeded.
  own = given;
  ownKnown = true;
  return S_FALSE;
}

// ---- range Transaction part --------------------------------------------------------------------

void TimeRangeTransaction::FinalRelease() {
  for (BSTR* field : {&forward_, &playback_, &state_}) {
    SysFreeString(*field);
    *field = nullptr;
  }
  parent_.Release();
}

HRESULT TimeRangeTransaction::AttachParent(IUnknown* parent) {
  return QueryInterfaceInto(parent, parent_);
}

HRESULT TimeRangeTransaction::GetText(BSTR field, HRESULT (ITimeRange::*get)(BSTR*), BSTR* v) {
  if (!v) return E_POINTER;
  // Until the first write, reads go through to the parent and show its current value. Afterwards
  // the copy answers.
  if (!opened_) return (parent_->*get)(v);
  *v = CopyBstr(field);
  return S_OK;
}

HRESULT TimeRangeTransaction::GetTime(const RangeTime& field, HRESULT (ITimeRange::*get)(DATE*), DATE* v) {
  if (!v) return E_POINTER;
  if (!opened_) return (parent_->*get)(v);
  *v = field.value;
  return S_OK;
}

HRESULT TimeRangeTransaction::PutTime(RangeTime& field, DATE v) {
  // Opening comes before the comparison, because the field holds the parent's time only after
  // that.
  const HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  const RangeTime given{v, true};
  if (!(field == given)) {
    field = given;
    modified_ = true;
  }
  return S_OK;
}

HRESULT TimeRangeTransaction::get_Routing(long* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_Routing(v);
  *v = routing_;
  return S_OK;
}

HRESULT TimeRangeTransaction::put_Routing(long v) {
  const HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  if (routing_ != v) {
    routing_ = v;
    modified_ = true;
  }
  return S_OK;
}

// With `toParent` the copy is written down at commit; otherwise Open fills the copy from the
// parent.
HRESULT TimeRangeTransaction::CopyState(bool toParent) {
  HRESULT hr = S_OK;
  if (toParent) {
    // The times first, so that the range has its key before its value is written.
    if (end_.valid) hr = parent_->put_EndTime(end_.value);
    if (SUCCEEDED(hr) && start_.valid) hr = parent_->put_StartTime(start_.value);
    // The state goes before the other texts, because the database part stores no action for a
    // range without a state.
    if (SUCCEEDED(hr)) hr = parent_->put_State(state_);
    if (SUCCEEDED(hr)) hr = parent_->put_Forward(forward_);
    if (SUCCEEDED(hr)) hr = parent_->put_Playback(playback_);
    if (SUCCEEDED(hr)) hr = parent_->put_Routing(routing_);
    return FAILED(hr) ? hr : S_OK;
  }
  DATE end = 0, start = 0;
  hr = parent_->get_EndTime(&end);
  if (SUCCEEDED(hr)) hr = parent_->get_StartTime(&start);
  if (FAILED(hr)) return hr;
  // A time the layer below has not been given stays invalid here, so it is not written back.
  OwnedBstr id;
  hr = parent_->get_Id(&id);
  if (FAILED(hr)) return hr;
  // An empty id means no times were given, and the otherwise range has none; both get invalid
  // times.
  const bool timed = !id.Narrow().empty() && id.Narrow() != kOtherwiseKey;
  end_ = {end, timed};
  start_ = {start, timed};
  // The texts are read into locals first, so that a failure in between leaves the previous strings
  // in place and leaks none.
  BSTR state = nullptr, forward = nullptr, playback = nullptr;
  hr = parent_->get_State(&state);
  if (SUCCEEDED(hr)) hr = parent_->get_Forward(&forward);
  if (SUCCEEDED(hr)) hr = parent_->get_Playback(&playback);
  if (SUCCEEDED(hr)) hr = parent_->get_Routing(&routing_);
  if (FAILED(hr)) {
    SysFreeString(state);
    SysFreeString(forward);
    SysFreeString(playback);
    return hr;
  }
  SysFreeString(state_);
  SysFreeString(forward_);
  SysFreeString(playback_);
  state_ = state;
  forward_ = forward;
  playback_ = playback;
  return S_OK;
}

// ---- the collection ----------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE TimeRangesDatabase : public ItemDatabase<TimeRange, ITimeRange, ItemServices::Correlation> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnRemove(VARIANT item) override;
};

// Fills an empty list only; a second call leaves the ranges that are already there. Without a
// correlation database the list still gets the otherwise range.
HRESULT TimeRangesDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  bool otherwise = false;
  auto add = [&](const std::string& key) { AppendStored(key); };  // a failure skips the range silently
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (SUCCEEDED(hr)) {
    OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none("");
    BSTR key = NewBstr("");
    for (;;) {
      OwnedBstr value;
      // The walk replaces `key` with the key it found and continues from there at the next call,
      // so the string is freed once, after the loop.
      hr = db->NextEntry(domain, cls, none, &key, nullptr, &value);
      if (FAILED(hr)) break;
      const std::string k = NarrowText(key);
      // The entry holds other keys besides ranges; these are passed over.
      if (!IsTimeRangeKey(k)) continue;
      otherwise = otherwise || k == kOtherwiseKey;
      add(k);
    }
    SysFreeString(key);
    // Running out of entries is the normal end of the walk. Another error is returned, but the
    // ranges found until then stay.
    if (hr == kNoMoreItems) hr = S_OK;
  } else {
    hr = S_OK;
  }
  if (!otherwise) add(kOtherwiseKey);
  return hr;
}

// The stored key is deleted before the range loses its database. If the deletion fails, the range
// stays connected.
HRESULT TimeRangesDatabase::OnRemove(VARIANT item) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<ITimeRange> range;
  HRESULT hr = item.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&range));
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  hr = range->get_Id(&id);
  if (FAILED(hr)) return hr;
  if (SysStringLen(id) != 0) {  // a range never stored has no key to delete
    CComPtr<ICorrelationDatabase> db;
    hr = FirstSink(&db);
    if (FAILED(hr)) return hr;
    OwnedBstr domain(kTimeProfileDomain), cls(kTimeProfileClass), none("");
    hr = db->DeleteEntry(domain, cls, none, id);
    if (FAILED(hr)) return hr;
  }
  return UnadviseItem(range, IID_ICorrelationDatabase);
}

}  // namespace

HRESULT TimeRanges::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<TimeRangesDatabase>(out); }
HRESULT TimeRanges::CreateTransaction(ITransaction** out) { return CreatePart<ItemTransactionsCollection>(out); }

}  // namespace configurator
