/*
 * Keeps the settings of a call group in one GROUPATTR record and serves its mailbox, loop and
 * member collections beside it. The database part maps properties to keys of that record and
 * creates the record with the first value that is not empty. The transaction part passes reads to
 * its parent until the first change, then works on copies, and runs transactions on the served
 * parts alongside. A new mailbox exists in the parent at once while a deletion waits for the
 * commit, so two flags record what has to be undone or finished. The group object on top derives
 * priority classes, choice tables and agent lists from these layers.
 */
#include "configurator/acd_group.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <cstdlib>

#include "configurator/acd_caller_rules.h"
#include "configurator/acd_group_members.h"
#include "configurator/acd_group_sheet.h"
#include "configurator/qa_url.h"
#include "configurator/resource.h"
#include "configurator/text_value_table.h"
#include "configurator/time_ranges.h"
#include "item_database.h"

namespace configurator {

namespace {

std::atomic<int> gGroupsLive{0};

// The static inside the function is built on first use, so a factory can be set while other static
// objects are still being constructed.
ACDGroupSheetFactory& GroupSheetFactory() {
  static ACDGroupSheetFactory factory;
  return factory;
}

constexpr int kServiceLevels = 7;
// Fallbacks for variables without a stored duration, indexed by number less 1: variable 3 gives 30
// and variable 7 gives 240.
constexpr long kServiceLevelDurations[kServiceLevels] = {-1, 1, 30, 60, 120, 180, 240};
// This column and the next are fixed output. ReadServiceLevelsArray ignores them, so a caller's
// changes there have no effect.
constexpr long kServiceLevelColumn2[kServiceLevels] = {-1, 1, 0, 0, 0, 0, 0};
constexpr long kServiceLevelColumn3[kServiceLevels] = {-1, 1, -1, -1, -1, -1, -1};
// Variables 1 and 2 keep their fixed durations: only those from 3 on are written.
constexpr int kFirstWrittenDuration = 3;

// One checked row of the caller's table. The number lies within 1 to 7; the duration is not
// limited, and a negative one stands for "no stored value".
struct ServiceLevel {
  long n;
  long duration;
  bool inUse;
};

std::string ServiceLevelKey(long n) { return "SERVICELEVEL" + std::to_string(n); }
std::string ServiceLevelModeKey(long n) { return "SL" + std::to_string(n) + "MODE"; }

// The rows of a caller's table: 5 VARIANT columns by rows, lower bounds 0; column 0 VT_I4 with a
// variable number 1..7, column 1 VT_I4, column 4 VT_BOOL. E_INVALIDARG for anything else.
HRESULT ReadServiceLevelsArray(SAFEARRAY* array, std::vector<ServiceLevel>& rows) {
  VARTYPE vt = VT_EMPTY;
  LONG lower[2] = {}, upper[2] = {};
  if (!array || SafeArrayGetDim(array) != 2 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_VARIANT)
    return E_INVALIDARG;
  // SAFEARRAY dimensions are counted from 1, hence d + 1. Dimension 1 holds the columns and
  // dimension 2 the rows.
  for (UINT d = 0; d < 2; ++d)
    if (FAILED(SafeArrayGetLBound(array, d + 1, &lower[d])) || FAILED(SafeArrayGetUBound(array, d + 1, &upper[d])) ||
        lower[d] != 0)
      return E_INVALIDARG;
  // The column count must fit exactly, but the number of rows is free. Rows may come in any order,
  // and when a variable appears twice the later row wins because it is written last.
  if (upper[0] != 4) return E_INVALIDARG;
  rows.clear();
  for (LONG r = 0; r <= upper[1]; ++r) {
    CComVariant cells[3];
    const LONG columns[3] = {0, 1, 4};
    const VARTYPE types[3] = {VT_I4, VT_I4, VT_BOOL};
    for (int c = 0; c < 3; ++c) {
      LONG at[2] = {columns[c], r};
      // Types must match exactly: a VT_I2 number is refused and not converted. On failure the rows
      // read so far remain in the vector, so callers must not use it then.
      if (FAILED(SafeArrayGetElement(array, at, &cells[c])) || cells[c].vt != types[c]) return E_INVALIDARG;
    }
    if (cells[0].lVal < 1 || cells[0].lVal > kServiceLevels) return E_INVALIDARG;
    rows.push_back({cells[0].lVal, cells[1].lVal, cells[2].boolVal != 0});
  }
  return S_OK;
}

template <class C, class I>
HRESULT GroupNewObject(CComPtr<I>& out) {
  CComObject<C>* made = nullptr;
  const HRESULT hr = CComObject<C>::CreateInstance(&made);
  if (FAILED(hr)) return hr;
  // CreateInstance returns an object with a reference count of 0. This adds the one reference that
  // Attach then takes over without counting again.
  made->AddRef();
  out.Attach(static_cast<I*>(made));
  return S_OK;
}

}  // namespace

// Maps a priority to its band, and PriorityOfClass goes back to the band's upper value. The round
// trip is therefore not exact: 7 is class 2, and writing class 2 stores 10; 21 is class 4 and
// comes back as 100.
long PriorityClassOf(long p) {
  if (p <= 0) return 0;
  if (p <= 5) return 1;
  if (p <= 10) return 2;
  if (p <= 20) return 3;
  return 4;
}

long PriorityOfClass(long c) {
  static constexpr long kPriorities[] = {0, 5, 10, 20, 100};
  // -1 can serve as the error value because no class has a negative priority.
  return c >= 0 && c <= 4 ? kPriorities[c] : -1;
}

// ---- Database part -----------------------------------------------------------------------------

ACDGroupDatabase::ACDGroupDatabase() {
  Offer(correlation_);
  Offer(objects_);
  Offer(tpx_);
}

void ACDGroupDatabase::FinalRelease() {
  mailbox_.Release(*this);
  loop_.Release(*this);
  for (ServedCollection* member : {&agents_, &callerRules_, &skills_}) member->Release(*this);
}

HRESULT ACDGroupDatabase::OnSinkUnadvised(const IID& iid) {
  // These are the two interfaces that the served parts were given, so the loss of another one does
  // not concern them.
  if (!IsEqualIID(iid, IID_ICorrelationDatabase) && !IsEqualIID(iid, IID_IqelObjects)) return S_OK;
  // The mailbox is dropped altogether, as it was found through both interfaces, and FindMailbox
  // looks it up again on the next request. The other parts merely lose the one interface.
  mailbox_.Release(*this);
  loop_.Withdraw(*this, iid);
  for (ServedCollection* member : {&agents_, &callerRules_, &skills_}) member->Withdraw(*this, iid);
  return S_OK;
}

HRESULT ACDGroupDatabase::Database(ICorrelationDatabase** db) { return FirstSink(db); }

HRESULT ACDGroupDatabase::Read(const char* key, std::string& value) {
  value.clear();
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = Database(&db);
  if (FAILED(hr)) return hr;
  // S_FALSE with an empty value passes the callers' FAILED tests, so a new group reads like a
  // record in which nothing has been set.
  if (SysStringLen(id_) == 0) return S_FALSE;  // a new group has no record yet
  OwnedBstr domain(""), cls("GROUPATTR"), k(key), text;
  hr = db->ReadEntry(domain, cls, id_, k, &text);
  if (SUCCEEDED(hr)) value = text.Narrow();
  return hr;
}

HRESULT ACDGroupDatabase::ReadText(const char* key, BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string value;
  const HRESULT hr = Read(key, value);
  if (FAILED(hr)) return hr;
  *v = NewBstr(value);
  return S_OK;
}

// The default applies to a missing or empty entry and is also left in the result when the read
// fails. Stored text that does not start with a number gives 0, not the default.
HRESULT ACDGroupDatabase::ReadNumber(const char* key, long missing, long* v) {
  if (!v) return E_POINTER;
  *v = missing;
  std::string value;
  const HRESULT hr = Read(key, value);
  if (FAILED(hr)) return hr;
  if (!value.empty()) *v = std::strtol(value.c_str(), nullptr, 10);
  return S_OK;
}

// Makes the record of a new group. The hint for its Id comes from the value being written: a first
// value "Sales" gives "#CEA-Sales". Parts handed out earlier are then tied to the new Id.
HRESULT ACDGroupDatabase::CreateRecord(ICorrelationDatabase* db, const std::string& value) {
  OwnedBstr domain(""), cls("GROUPATTR"), hint("#CEA-" + value), made;
  HRESULT hr = db->CreateUniqueValue(domain, cls, hint, &made);
  if (FAILED(hr)) return hr;
  // From here on the group has an Id, which the writes below and the caller's own write use as the
  // class value.
  id_.Take(made.Detach());
  OwnedBstr marker("CEA"), cea("cea");
  hr = db->WriteEntry(domain, cls, id_, marker, cea);
  if (FAILED(hr)) return hr;
  // Asks for a loop that already exists; get_Loop would create one here.
  if (IUnknown* object = loop_.Object()) {
    CComPtr<IACDLoop> loop;
    hr = object->QueryInterface(IID_IACDLoop, reinterpret_cast<void**>(&loop));
    if (FAILED(hr)) return hr;
    OwnedBstr loopId;
    if (SUCCEEDED(loop->get_Id(&loopId)) && SysStringLen(loopId) == 0) {
      loop->put_Id(id_);
      // The text is emptied before it serves as an output again, and the Id is read back because
      // it is the loop's own answer that gets stored.
      loopId.Empty();
      loop->get_Id(&loopId);
    }
    // The loop's actual Id: one that named itself before the group had a record keeps its own.
    OwnedBstr key("ACD_LOOP");
    hr = db->WriteEntry(domain, cls, id_, key, loopId);
    if (FAILED(hr)) return hr;
  }
  // The mailbox takes the group's Id because FindMailbox falls back to that Id when the MAILBOX
  // entry is empty.
  if (IUnknown* object = mailbox_.Object()) {
    CComPtr<IACDMailbox> mailbox;
    if (SUCCEEDED(object->QueryInterface(IID_IACDMailbox, reinterpret_cast<void**>(&mailbox)))) mailbox->put_Id(id_);
  }
  return S_OK;
}

// The route by which plain values reach the record. An empty value for a group without a record
// succeeds without making one; the first other value creates it.
HRESULT ACDGroupDatabase::Write(const std::string& key, const std::string& value) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = Database(&db);
  if (FAILED(hr)) return hr;
  if (SysStringLen(id_) == 0) {
    if (value.empty()) return S_OK;  // nothing stored, nothing to remove
    hr = CreateRecord(db, value);
    if (FAILED(hr)) return hr;
  }
  OwnedBstr domain(""), cls("GROUPATTR"), k(key), text(value);
  return db->WriteEntry(domain, cls, id_, k, text);
}

// The loop is fetched before the name is written, so that CreateRecord finds it and stores its Id
// with a new record. A group without a mailbox is normal, so that answer does not hold up the
// name.
HRESULT ACDGroupDatabase::put_Name(BSTR v) {
  CComPtr<IACDLoop> loop;
  if (SUCCEEDED(get_Loop(&loop))) loop->put_Name(v);
  CComPtr<IACDMailbox> mailbox;
  if (SUCCEEDED(get_Mailbox(&mailbox))) mailbox->put_Name(v);
  return Write("NAME", NarrowText(v));
}

HRESULT ACDGroupDatabase::get_RangeWaitTime(long* v) {
  if (!v) return E_POINTER;
  long minutes = 0;
  const HRESULT hr = ReadNumber("RANGEWAITTIME", 60, &minutes);
  // The entry counts in units of 60 of the property's value: a missing entry gives 60 * 60 = 3600.
  if (SUCCEEDED(hr)) *v = minutes * 60;
  return hr;
}

// The division drops the remainder, so 150 is stored as 2 and read back as 120.
HRESULT ACDGroupDatabase::put_RangeWaitTime(long v) { return WriteNumber("RANGEWAITTIME", v / 60); }

HRESULT ACDGroupDatabase::get_RoutingMode(long* v) {
  if (!v) return E_POINTER;
  *v = 0;
  std::string keyword;
  const HRESULT hr = Read("ACD_ROUTMODE", keyword);
  // A missing entry reaches RoutingModeOf as an empty keyword, and the S_FALSE of that read is
  // turned into S_OK below.
  if (SUCCEEDED(hr)) *v = RoutingModeOf(keyword);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ACDGroupDatabase::put_RoutingMode(long v) { return Write("ACD_ROUTMODE", RoutingKeywordOf(v)); }

HRESULT ACDGroupDatabase::ReadUrl(int kind, BSTR* v) {
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = Database(&db);
  return FAILED(hr) ? hr : ReadQaUrl(db, kind, id_, v);
}

HRESULT ACDGroupDatabase::WriteUrl(int kind, BSTR v) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = Database(&db);
  if (FAILED(hr)) return hr;
  // Follows the same rule as Write, repeated here because WriteQaUrl takes the Id directly and
  // needs an existing record.
  if (SysStringLen(id_) == 0) {
    if (SysStringLen(v) == 0) return S_OK;
    if (FAILED(hr = CreateRecord(db, NarrowText(v)))) return hr;
  }
  return WriteQaUrl(db, kind, id_, v);
}

HRESULT ACDGroupDatabase::get_CallsQaUrl(BSTR* v) { return ReadUrl(CQaUrl::kCall, v); }
HRESULT ACDGroupDatabase::put_CallsQaUrl(BSTR v) { return WriteUrl(CQaUrl::kCall, v); }
HRESULT ACDGroupDatabase::get_CampaignsQaUrl(BSTR* v) { return ReadUrl(CQaUrl::kCampaign, v); }
HRESULT ACDGroupDatabase::put_CampaignsQaUrl(BSTR v) { return WriteUrl(CQaUrl::kCampaign, v); }

HRESULT ACDGroupDatabase::get_ServiceLevels(SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  // The first bound is the column dimension. This is the layout ReadServiceLevelsArray demands, so
  // a table read here can be handed back to put_ServiceLevels.
  SAFEARRAYBOUND bounds[2] = {{5, 0}, {kServiceLevels, 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (!array) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  for (LONG r = 0; r < kServiceLevels && SUCCEEDED(hr); ++r) {
    const long n = r + 1;
    std::string duration, mode;
    hr = Read(ServiceLevelKey(n).c_str(), duration);
    if (SUCCEEDED(hr)) hr = Read(ServiceLevelModeKey(n).c_str(), mode);
    if (FAILED(hr)) break;
    const long seconds = duration.empty() ? kServiceLevelDurations[r]
                                          : static_cast<long>(std::strtoul(duration.c_str(), nullptr, 10));
    // Without a stored mode variable 3 counts as in use and the others do not. Once a mode is
    // stored, "X" alone means in use.
    const bool inUse = mode.empty() ? n == 3 : mode == "X";
    CComVariant use;
    use.vt = VT_BOOL;
    use.boolVal = inUse ? VARIANT_TRUE : VARIANT_FALSE;
    // The casts to int make the number cells VT_I4, the type the reading side insists on.
    const CComVariant cells[5] = {CComVariant(static_cast<int>(n)), CComVariant(static_cast<int>(seconds)),
                                  CComVariant(static_cast<int>(kServiceLevelColumn2[r])),
                                  CComVariant(static_cast<int>(kServiceLevelColumn3[r])), use};
    for (LONG c = 0; c < 5 && SUCCEEDED(hr); ++c) {
      LONG at[2] = {c, r};
      CComVariant cell(cells[c]);
      // SafeArrayPutElement stores a copy of the variant, so the local cell may be cleared at the
      // end of the round.
      hr = SafeArrayPutElement(array, at, &cell);
    }
  }
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  *v = array;
  return S_OK;
}

HRESULT ACDGroupDatabase::put_ServiceLevels(SAFEARRAY* v) {
  std::vector<ServiceLevel> rows;
  // The whole table is checked before the first write, so a malformed one changes nothing.
  HRESULT hr = ReadServiceLevelsArray(v, rows);
  if (FAILED(hr)) return hr;
  for (const ServiceLevel& row : rows) {
    if (row.n >= kFirstWrittenDuration) {
      // A negative duration is written as an empty text, after which the fallback applies: -1 for
      // variable 5 reads back as 120.
      hr = Write(ServiceLevelKey(row.n), row.duration < 0 ? std::string() : std::to_string(row.duration));
      if (FAILED(hr)) return hr;
    }
    // "Not in use" is stored as a blank and not as an empty text. An empty mode would read as
    // unset, and variable 3 would be in use again.
    hr = Write(ServiceLevelModeKey(row.n), row.inUse ? "X" : " ");
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ACDGroupDatabase::get_EnterWaitTimeApplies(VARIANT_BOOL* v) {
  if (!v) return E_POINTER;
  *v = VARIANT_TRUE;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = Database(&db);
  if (FAILED(hr)) return hr;
  bool vogue = false;
  hr = ReadVogueLoopMode(db, vogue);
  if (FAILED(hr)) return hr;
  *v = vogue ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// Creates the collection on the first request and keeps it in the slot, so later callers get the
// same object, each with a reference of its own. The interfaces passed to Serve are the ones
// OnSinkUnadvised takes back.
template <class C>
HRESULT ACDGroupDatabase::Member(ServedCollection& slot, IDynamicCollection** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!slot.Object()) {
    CComObject<C>* made = nullptr;
    HRESULT hr = CComObject<C>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    made->AddRef();
    hr = slot.Serve(*this, GetUnknown(), static_cast<IDynamicCollection*>(made),
                    {&IID_ICorrelationDatabase, &IID_IqelObjects});
    if (FAILED(hr)) return hr;
  }
  *v = slot.Get();
  (*v)->AddRef();
  return S_OK;
}

HRESULT ACDGroupDatabase::get_Agents(IDynamicCollection** v) { return Member<ACDGroupAgents>(agents_, v); }
HRESULT ACDGroupDatabase::get_CallerRules(IDynamicCollection** v) {
  return Member<ACDGroupCallerRules>(callerRules_, v);
}
HRESULT ACDGroupDatabase::get_Skills(IDynamicCollection** v) { return Member<ACDGroupSkills>(skills_, v); }

HRESULT ACDGroupDatabase::get_Loop(IACDLoop** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!loop_.Object()) {
    std::string id;
    HRESULT hr = Read("ACD_LOOP", id);
    if (FAILED(hr)) return hr;
    // Without an ACD_LOOP entry the loop goes by the group's Id. If the group has none either, the
    // loop stays without an Id until CreateRecord gives it one.
    if (id.empty()) id = NarrowText(id_);
    CComPtr<IACDLoop> loop;
    hr = GroupNewObject<ACDLoop>(loop);
    if (SUCCEEDED(hr) && !id.empty()) hr = loop->put_Id(OwnedBstr(id));
    if (FAILED(hr)) return hr;
    hr = loop_.Serve(*this, GetUnknown(), loop.Detach(), {&IID_ICorrelationDatabase, &IID_IqelObjects});
    if (FAILED(hr)) return hr;
  }
  return loop_.Object()->QueryInterface(IID_IACDLoop, reinterpret_cast<void**>(v));
}

// Finds the user behind the mailbox by the MAILBOX entry, or else by the group's Id, and wraps it
// in a mailbox object. With create set, a user is added when none is found; one that exists
// already is taken as it is.
HRESULT ACDGroupDatabase::FindMailbox(bool create, IACDMailbox** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (mailbox_.Object()) {
    // A group has one mailbox, so creating another while one is held is refused.
    if (create) return E_UNEXPECTED;
    return mailbox_.Object()->QueryInterface(IID_IACDMailbox, reinterpret_cast<void**>(v));
  }
  std::string name;
  HRESULT hr = Read("MAILBOX", name);
  if (FAILED(hr)) return hr;
  if (name.empty()) name = NarrowText(id_);
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> users;
  hr = objects->GetUsers(&users.p);
  if (FAILED(hr)) return hr;
  // A group without an Id names no user: its mailbox can only be a new one.
  CComVariant item;
  hr = name.empty() ? kNotFound : users->Item(CComVariant(OwnedBstr(name)), &item);
  // A user is added for the answer kNotFound alone; other failures leave the function below
  // without touching the users.
  const bool adding = hr == kNotFound && create;
  if (adding) hr = users->AddNew(&item);
  if (FAILED(hr)) return hr;
  // An empty item means that no user came back and ends as kNotFound further down. A filled item
  // that is no object is an error.
  if (item.vt != VT_EMPTY && !IsObjectItem(item)) return E_UNEXPECTED;
  CComPtr<IUser> user;
  if (IsObjectItem(item)) hr = item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
  if (SUCCEEDED(hr) && !user) hr = kNotFound;
  // The new user must carry the name just searched for, or the next lookup would miss it. Without
  // a name this is left to CreateRecord.
  if (SUCCEEDED(hr) && adding && !name.empty()) hr = user->put_Id(OwnedBstr(name));
  CComPtr<IACDMailbox> mailbox;
  if (SUCCEEDED(hr)) hr = GroupNewObject<ACDMailbox>(mailbox);
  if (SUCCEEDED(hr)) hr = mailbox->put_User(user);
  if (SUCCEEDED(hr)) {
    IACDMailbox* held = mailbox;
    // The slot takes this extra reference, while the one in the smart pointer goes to the caller
    // at the end.
    held->AddRef();
    hr = mailbox_.Serve(*this, GetUnknown(), held, {&IID_ICorrelationDatabase, &IID_IqelObjects});
  }
  if (FAILED(hr)) {
    if (adding) users->Remove(item);  // the user made for it goes again
    return hr;
  }
  *v = mailbox.Detach();
  return S_OK;
}

HRESULT ACDGroupDatabase::CreateMailbox(IACDMailbox** v) { return FindMailbox(true, v); }

// Removes the user behind the mailbox and then lets the mailbox object go. It works on a mailbox
// that is already held, so get_Mailbox or CreateMailbox must have succeeded before.
HRESULT ACDGroupDatabase::DeleteMailbox() {
  IUnknown* object = mailbox_.Object();
  if (!object) return E_UNEXPECTED;
  CComPtr<IACDMailbox> mailbox;
  HRESULT hr = object->QueryInterface(IID_IACDMailbox, reinterpret_cast<void**>(&mailbox));
  if (FAILED(hr)) return hr;
  CComPtr<IUser> user;
  hr = mailbox->get_User(&user);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> users;
  hr = objects->GetUsers(&users.p);
  if (FAILED(hr)) return hr;
  CComVariant item;
  item.vt = VT_DISPATCH;
  item.pdispVal = user;
  // The variant releases its pointer when it is cleared, so it needs a reference of its own beside
  // the smart pointer's.
  user->AddRef();
  hr = users->Remove(item);
  if (FAILED(hr)) return hr;
  // The local reference goes first, so that it does not keep the mailbox alive beyond the slot's
  // release.
  mailbox.Release();
  mailbox_.Release(*this);
  return S_OK;
}

// ---- Transaction part --------------------------------------------------------------------------

void ACDGroupTransaction::Clear() {
  // Frees the copied fields and closes the layer. With opened_ false the getters go to the parent
  // again, so the emptied fields are not read.
  for (BSTR* b : {&Name_, &CallsQaUrl_, &LostCallCampaign_, &CampaignsQaUrl_}) {
    SysFreeString(*b);
    *b = nullptr;
  }
  if (serviceLevels_) SafeArrayDestroy(serviceLevels_);
  serviceLevels_ = nullptr;
  opened_ = modified_ = false;
}

void ACDGroupTransaction::FinalRelease() {
  Clear();
  for (HeldTransaction* held : {&loop_, &mailbox_, &agents_, &callerRules_, &skills_}) held->Reset();
  parent_.Release();
}

HRESULT ACDGroupTransaction::GetText(BSTR field, HRESULT (IACDGroup::*get)(BSTR*), BSTR* v) {
  if (!v) return E_POINTER;
  // The raw pointer is needed because ->* does not work on the smart pointer. The getter is passed
  // in so that one function serves the text properties.
  if (!opened_) return (parent_.p->*get)(v);
  *v = CopyBstr(field);
  return S_OK;
}

HRESULT ACDGroupTransaction::GetLong(long field, HRESULT (IACDGroup::*get)(long*), long* v) {
  if (!v) return E_POINTER;
  if (!opened_) return (parent_.p->*get)(v);
  *v = field;
  return S_OK;
}

// Begins transactions on the parts but copies no fields of the group. A missing mailbox is
// accepted, whereas a missing loop or collection makes the start fail.
HRESULT ACDGroupTransaction::Begin() {
  if (!parent_) return E_UNEXPECTED;
  CComPtr<IACDMailbox> mailbox;
  HRESULT hr = parent_->get_Mailbox(&mailbox);
  if (hr == kNotFound) hr = S_OK;
  if (SUCCEEDED(hr) && mailbox) hr = mailbox_.Begin(mailbox);
  if (FAILED(hr)) return hr;
  CComPtr<IACDLoop> loop;
  hr = parent_->get_Loop(&loop);
  if (SUCCEEDED(hr)) hr = loop_.Begin(loop);
  if (SUCCEEDED(hr)) hr = BeginMembers();
  if (FAILED(hr)) {  // the transaction does not open: neither do those it began
    loop_.Rollback();
    mailbox_.Rollback();
  }
  return hr;
}

HRESULT ACDGroupTransaction::BeginMembers() {
  const std::pair<HRESULT (IACDGroup::*)(IDynamicCollection**), HeldTransaction*> members[] = {
      {&IACDGroup::get_Skills, &skills_}, {&IACDGroup::get_Agents, &agents_}, {&IACDGroup::get_CallerRules, &callerRules_}};
  for (const auto& [get, held] : members) {
    CComPtr<IDynamicCollection> collection;
    HRESULT hr = (parent_.p->*get)(&collection);
    if (SUCCEEDED(hr)) hr = held->Begin(collection);
    if (FAILED(hr)) {
      // Ends the members begun before the failure; the mailbox and the loop are rolled back by
      // Begin, the caller.
      EndMembers(&HeldTransaction::Rollback);
      return hr;
    }
  }
  return S_OK;
}

// Skills first, as the caller rules name them; the first failure stops.
HRESULT ACDGroupTransaction::EndMembers(HRESULT (HeldTransaction::*end)()) {
  for (HeldTransaction* held : {&skills_, &agents_, &callerRules_}) {
    const HRESULT hr = (held->*end)();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The order matters: the group's fields go first because writing them may create the record whose
// Id the loop and the members need. The mailbox comes last, since its deletion cannot be undone by
// this layer.
HRESULT ACDGroupTransaction::Commit() {
  HRESULT hr = TransactionPart::Commit();
  if (FAILED(hr)) return hr;
  hr = loop_.Commit();
  if (SUCCEEDED(hr)) hr = EndMembers(&HeldTransaction::Commit);  // into the record made above
  if (FAILED(hr)) return hr;
  if (mailboxDeletePending_) {
    // Edits to a mailbox about to be deleted are discarded first, which also ends its transaction
    // before the parent removes it.
    hr = mailbox_.Rollback();
    if (SUCCEEDED(hr)) hr = parent_->DeleteMailbox();
    if (FAILED(hr)) return hr;
    mailboxDeletePending_ = false;
  } else {
    hr = mailbox_.Commit();
    if (FAILED(hr)) return hr;
  }
  // The new mailbox now belongs to the parent for good. Were the flag to stay set, a later
  // Rollback would delete it.
  mailboxCreated_ = false;
  Clear();
  return S_OK;
}

HRESULT ACDGroupTransaction::Rollback() {
  HRESULT hr = loop_.Rollback();
  if (SUCCEEDED(hr)) hr = EndMembers(&HeldTransaction::Rollback);
  if (FAILED(hr)) return hr;
  hr = mailbox_.Rollback();
  // A mailbox created in this transaction already exists in the parent and has to be deleted
  // there. A pending deletion has not reached the parent, so clearing its flag is enough.
  if (SUCCEEDED(hr) && mailboxCreated_) hr = parent_->DeleteMailbox();
  if (FAILED(hr)) return hr;
  mailboxCreated_ = mailboxDeletePending_ = false;
  Clear();
  return S_OK;
}

// The loop and the mailbox are renamed directly. Their own transactions, started in Begin or
// CreateMailbox, take the name back on Rollback, while the group's name stays in this layer.
HRESULT ACDGroupTransaction::put_Name(BSTR v) {
  CComPtr<IACDLoop> loop;
  if (SUCCEEDED(get_Loop(&loop))) loop->put_Name(v);
  CComPtr<IACDMailbox> mailbox;
  if (SUCCEEDED(get_Mailbox(&mailbox))) mailbox->put_Name(v);
  return SetString(Name_, v);
}

HRESULT ACDGroupTransaction::get_Mailbox(IACDMailbox** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  // Until the commit the parent still has the mailbox, so it is hidden here to make the deletion
  // visible to callers.
  return mailboxDeletePending_ ? kNotFound : parent_->get_Mailbox(v);
}

// Creating after a pending deletion merely cancels that deletion, and the old mailbox comes back
// with its content. Otherwise the parent creates one at once and the flag remembers it for
// Rollback.
HRESULT ACDGroupTransaction::CreateMailbox(IACDMailbox** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (mailboxDeletePending_) {
    mailboxDeletePending_ = false;  // the mailbox stays as it is
    return parent_->get_Mailbox(v);
  }
  CComPtr<IACDMailbox> mailbox;
  HRESULT hr = parent_->CreateMailbox(&mailbox);
  if (FAILED(hr)) return hr;
  hr = mailbox_.Begin(mailbox);
  if (FAILED(hr)) {
    // Without a transaction on it the new mailbox could not be rolled back later, so it is removed
    // right away.
    parent_->DeleteMailbox();
    return hr;
  }
  mailboxCreated_ = true;
  *v = mailbox.Detach();
  return S_OK;
}

HRESULT ACDGroupTransaction::DeleteMailbox() {
  // A mailbox made in this transaction is removed from the parent at once, as there is no earlier
  // state to keep for a rollback.
  if (mailboxCreated_) {
    const HRESULT hr = mailbox_.Rollback();
    if (FAILED(hr)) return hr;
    mailboxCreated_ = false;
    return parent_->DeleteMailbox();
  }
  // Refused when the deletion is already pending or when no mailbox is held.
  if (mailboxDeletePending_ || !mailbox_.Get()) return E_UNEXPECTED;
  mailboxDeletePending_ = true;
  return S_OK;
}

HRESULT ACDGroupTransaction::get_ServiceLevels(SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!opened_) return parent_->get_ServiceLevels(v);
  // The caller gets a copy that it must destroy, so its changes cannot reach the pending table.
  return serviceLevels_ ? SafeArrayCopy(serviceLevels_, v) : S_OK;
}

HRESULT ACDGroupTransaction::put_ServiceLevels(SAFEARRAY* v) {
  std::vector<ServiceLevel> rows;
  // The rows are read just for the check: a malformed table is refused here and does not surface
  // later, during the commit.
  const HRESULT hr = ReadServiceLevelsArray(v, rows);
  return FAILED(hr) ? hr : SetArray(serviceLevels_, v);
}

// One list of getter and setter pairs serves both directions, so a new property is entered once.
// The first failure ends the copying, and fields copied before it keep their new values.
HRESULT ACDGroupTransaction::CopyState(bool toParent) {
  IACDGroup* p = parent_;
  HRESULT hr = S_OK;
  const auto text = [&](HRESULT (IACDGroup::*get)(BSTR*), HRESULT (IACDGroup::*put)(BSTR), BSTR& field) {
    if (toParent) return (p->*put)(field);
    BSTR value = nullptr;
    const HRESULT r = (p->*get)(&value);
    // The old text is freed after the read has succeeded, so a failed read leaves the field valid.
    if (SUCCEEDED(r)) {
      SysFreeString(field);
      field = value;
    }
    return r;
  };
  const auto number = [&](HRESULT (IACDGroup::*get)(long*), HRESULT (IACDGroup::*put)(long), long& field) {
    return toParent ? (p->*put)(field) : (p->*get)(&field);
  };
  // The name comes first on purpose: when the commit creates the record, the first value that is
  // not empty shapes the hint for the Id, and a name serves best.
  if (FAILED(hr = text(&IACDGroup::get_Name, &IACDGroup::put_Name, Name_)) ||
      FAILED(hr = number(&IACDGroup::get_EnterWaitTime, &IACDGroup::put_EnterWaitTime, EnterWaitTime_)) ||
      FAILED(hr = text(&IACDGroup::get_CallsQaUrl, &IACDGroup::put_CallsQaUrl, CallsQaUrl_)) ||
      FAILED(hr = text(&IACDGroup::get_LostCallCampaign, &IACDGroup::put_LostCallCampaign, LostCallCampaign_)) ||
      FAILED(hr = text(&IACDGroup::get_CampaignsQaUrl, &IACDGroup::put_CampaignsQaUrl, CampaignsQaUrl_)) ||
      FAILED(hr = number(&IACDGroup::get_Priority, &IACDGroup::put_Priority, Priority_)) ||
      FAILED(hr = number(&IACDGroup::get_RangeWaitTime, &IACDGroup::put_RangeWaitTime, RangeWaitTime_)) ||
      FAILED(hr = number(&IACDGroup::get_RequiredSkillLevel, &IACDGroup::put_RequiredSkillLevel, RequiredSkillLevel_)) ||
      FAILED(hr = number(&IACDGroup::get_RoutingMode, &IACDGroup::put_RoutingMode, RoutingMode_)) ||
      FAILED(hr = number(&IACDGroup::get_ServiceLevelInterval, &IACDGroup::put_ServiceLevelInterval,
                         ServiceLevelInterval_)))
    return hr;
  if (toParent) {
    hr = p->put_ServiceLevels(serviceLevels_);
  } else {
    if (serviceLevels_) SafeArrayDestroy(serviceLevels_);
    // The pointer is cleared before the next read, so a failure there leaves no pointer to the
    // destroyed array.
    serviceLevels_ = nullptr;
    hr = p->get_ServiceLevels(&serviceLevels_);
  }
  if (FAILED(hr)) return hr;
  return number(&IACDGroup::get_WallDevice, &IACDGroup::put_WallDevice, WallDevice_);
}

// ---- the group ---------------------------------------------------------------------------------

ACDGroup::ACDGroup() { ++gGroupsLive; }
ACDGroup::~ACDGroup() { --gGroupsLive; }
int ACDGroup::LiveObjects() { return gGroupsLive.load(); }

// The class is not stored but worked out from the priority, so it follows a change made through
// either property.
HRESULT ACDGroup::get_PriorityClass(long* v) {
  if (!v) return E_POINTER;
  long priority = 0;
  const HRESULT hr = top_->get_Priority(&priority);
  if (FAILED(hr)) return hr;
  *v = PriorityClassOf(priority);
  return S_OK;
}

HRESULT ACDGroup::put_PriorityClass(long v) {
  const long priority = PriorityOfClass(v);
  return priority < 0 ? E_INVALIDARG : top_->put_Priority(priority);
}

HRESULT ACDGroup::get_PriorityClasses(SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::vector<std::pair<std::string, CComVariant>> rows;
  for (int i = 0; i < 5; ++i) {
    std::string text;
    // The five texts must have consecutive resource numbers in the order of the classes 0 to 4,
    // since the index is both the offset and the value.
    if (!ModuleText(IDS_PRIORITY_CLASSES + static_cast<UINT>(i), text)) return E_FAIL;
    rows.emplace_back(text, CComVariant(i));
  }
  return TextValueTable(rows, v);
}

HRESULT ACDGroup::get_RoutingModes(SAFEARRAY** v) { return RoutingModesTable(v); }

HRESULT ACDGroup::get_WallDevices(SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string none;
  if (!ModuleText(IDS_WALL_DEVICE_NONE, none)) return E_FAIL;
  // The table has 17 rows: the text for "none" with -1, then the devices 0 to 15 under their own
  // numbers.
  std::vector<std::pair<std::string, CComVariant>> rows{{none, CComVariant(-1)}};
  for (int device = 0; device < 16; ++device) rows.emplace_back(std::to_string(device), CComVariant(device));
  return TextValueTable(rows, v);
}

HRESULT ACDGroup::get_CallsQaUrlFields(SAFEARRAY** v) {
  return QaUrlFieldsTable(CQaUrl::kCall, IDS_CALLS_QA_FIELDS, 13, false, v);
}

HRESULT ACDGroup::get_CampaignsQaUrlFields(SAFEARRAY** v) {
  return QaUrlFieldsTable(CQaUrl::kCampaign, IDS_CAMPAIGNS_QA_FIELDS, 14, false, v);
}

// Agents come from the directory objects, but the required level and the skills are read through
// top_, the same way the other properties of this object are.
HRESULT ACDGroup::Qualified(std::vector<QualifiedAgent>& out) {
  CComPtr<IqelObjects> objects;
  HRESULT hr = database_->FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> all, skills;
  long required = 0;
  if (FAILED(hr = objects->GetQueueAgents(&all.p)) || FAILED(hr = top_->get_RequiredSkillLevel(&required)) ||
      FAILED(hr = top_->get_Skills(&skills)))
    return hr;
  return QualifyAgents(all, skills, required, out);
}

HRESULT ACDGroup::get_AllAgents(IStaticCollection** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  CComPtr<IDynamicCollection> members;
  HRESULT hr = top_->get_Agents(&members);
  if (FAILED(hr)) return hr;
  std::vector<QualifiedAgent> qualified;
  if (FAILED(hr = Qualified(qualified))) return hr;
  // The fixed members at their level, then every qualified agent: a member whose average is
  // higher is listed once, as qualified with that average.
  std::vector<std::pair<std::string, CComPtr<IACDGroupAgent>>> entries;
  const auto add = [&](IQueueAgent* agent, const std::string& id, long level, long kind) -> HRESULT {
    CComObject<ACDGroupAgent>* made = nullptr;
    HRESULT step = CComObject<ACDGroupAgent>::CreateInstance(&made);
    if (FAILED(step)) return step;
    CComPtr<IACDGroupAgent> entry(made);
    entry->put_Agent(agent);
    entry->put_Level(level);
    entry->put_Kind(kind);
    entries.emplace_back(id, entry);
    return S_OK;
  };
  hr = EachAgent(members, [&](IQueueAgent* agent, const std::string& id) {
    return add(agent, id, kFixedMemberLevel, kFixedMember);
  });
  if (FAILED(hr)) return hr;
  for (const QualifiedAgent& q : qualified) {
    // Entries are matched by agent Id, so an agent who is both a fixed member and qualified
    // appears once.
    const auto listed = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == q.id; });
    if (listed == entries.end()) {
      if (FAILED(hr = add(q.agent, q.id, q.level, kQualifiedBySkills))) return hr;
      continue;
    }
    long level = 0;
    listed->second->get_Level(&level);
    // At an equal level the entry stays a fixed member; only a higher average turns it into a
    // qualified one.
    if (level < q.level) {
      listed->second->put_Level(q.level);
      listed->second->put_Kind(kQualifiedBySkills);
    }
  }
  CComObject<CStaticCollection>* overview = nullptr;
  if (FAILED(hr = CComObject<CStaticCollection>::CreateInstance(&overview))) return hr;
  // Takes the first reference, so the collection is freed when a later Add fails. The raw pointer
  // is kept because Add is called on the class itself.
  CComPtr<IStaticCollection> held(overview);
  for (const auto& entry : entries) {
    if (FAILED(hr = overview->Add(ObjectItem(entry.second)))) return hr;
  }
  *v = held.Detach();
  return S_OK;
}

HRESULT ACDGroup::AddQualifiedAgents(IDynamicCollection** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  CComPtr<IDynamicCollection> members;
  HRESULT hr = top_->get_Agents(&members);
  if (FAILED(hr)) return hr;
  std::vector<QualifiedAgent> qualified;
  if (FAILED(hr = Qualified(qualified))) return hr;
  // An agent already assigned is not assigned again: a second entry would name it twice.
  std::set<std::string> assigned;
  hr = EachAgent(members, [&](IQueueAgent*, const std::string& id) {
    assigned.insert(id);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  for (const QualifiedAgent& q : qualified) {
    // The insert tests and records in one step, so an agent occurring twice among the qualified
    // ones is also added once.
    if (!assigned.insert(q.id).second) continue;
    if (FAILED(hr = members->Add(ObjectItem(q.agent)))) return hr;
  }
  *v = members.Detach();
  return S_OK;
}

// Setting an empty factory brings back MakeACDGroupSheet, as CreateSheet tests for that.
void SetACDGroupSheetFactory(ACDGroupSheetFactory factory) { GroupSheetFactory() = std::move(factory); }

void ACDGroup::FinalRelease() {
  LayeredObject<IACDGroup>::FinalRelease();
  database_ = nullptr;
}

HRESULT ACDGroup::CreateSheet(HWND parent, ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IqelObjects> objects;
  HRESULT hr = database_->FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  // The first text the connection's login record gives.
  CComPtr<ITpx> tpx;
  OwnedBstr login;
  // The login text is optional: without the connection interface it stays empty and the sheet is
  // still made, whereas missing directory objects end the call above.
  if (SUCCEEDED(database_->FirstSink(&tpx.p))) tpx->GetProfileName(&login);
  if (!GroupSheetFactory()) return MakeACDGroupSheet(static_cast<IACDGroup*>(this), objects, login.Narrow(), parent, out);
  return GroupSheetFactory()(static_cast<IACDGroup*>(this), objects, login.Narrow(), parent, out);
}

HRESULT CreateACDGroup(IACDGroup** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IACDGroup> group;
  const HRESULT hr = GroupNewObject<ACDGroup>(group);
  // Detach passes the single reference to the caller; on failure the output stays null.
  if (SUCCEEDED(hr)) *out = group.Detach();
  return hr;
}

}  // namespace configurator
