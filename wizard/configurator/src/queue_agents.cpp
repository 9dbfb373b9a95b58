/*
 * Presents the users with an agent number as agents and keeps the agent's own values as entries of
 * class USER under the user's key. The database part reads and writes those entries directly,
 * while the transaction part holds copies of the fields together with a transaction on the user.
 * QueueAgent checks a new number or device against the database and then passes it to the top
 * part. The collection builds its agents from the ACD_ID entries that the viewing rights let
 * through, and needs both the correlation database and the IqelObjects service for that.
 */
#include "configurator/queue_agents.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "configurator/client_library.h"
#include "configurator/queue_agents_pages.h"
#include "item_database.h"

namespace configurator {

namespace {

std::atomic<int> gAgentsLive{0};

// Built on the first call, so a factory can be set from another file's static initialisation
// without depending on the order.
QueueAgentSheetFactory& AgentSheetFactory() {
  static QueueAgentSheetFactory factory;
  return factory;
}

}  // namespace

void SetQueueAgentSheetFactory(QueueAgentSheetFactory factory) { AgentSheetFactory() = std::move(factory); }

// ---- viewing rights ----------------------------------------------------------------------------

AcdViewingRights::AcdViewingRights() {
  Directory& dir = CurrentDirectory();
  // The names are tested in this order; one that the catalog does not know ends the test.
  for (const char* name : {"SYS_SUPERVISOR", "SYS_ACDSUPER"}) {
    const int held = dir.HasPrivilege(name);
    // Leaves scope_ at its initial value and skips the SYS_ACDRESTRICT test as well.
    if (held < 0) return;
    if (held > 0) {
      scope_ = Scope::kAll;
      return;
    }
  }
  if (dir.HasPrivilege("SYS_ACDRESTRICT") == 1) scope_ = Scope::kRestricted;
}

bool AcdViewingRights::MayView(const std::string& object) const {
  if (scope_ == Scope::kAll) return true;
  return scope_ == Scope::kRestricted && CurrentDirectory().HasObjectRight(object);
}

bool MayCreateAcdObjects() {
  Directory& dir = CurrentDirectory();
  // Unlike in the AcdViewingRights constructor, a name unknown to the catalog (a negative answer)
  // counts as not held and the second name is still tried.
  return dir.HasPrivilege("SYS_SUPERVISOR") == 1 || dir.HasPrivilege("SYS_ACDSUPER") == 1;
}

// ---- Database part -----------------------------------------------------------------------------

QueueAgentDatabase::QueueAgentDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

void QueueAgentDatabase::FinalRelease() { user_.Release(); }

HRESULT QueueAgentDatabase::get_Id(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  // OnRemove relies on kNotFound to recognise an agent without a user.
  return user_ ? user_->get_Id(v) : kNotFound;
}

HRESULT QueueAgentDatabase::put_Id(BSTR v) { return user_ ? user_->put_Id(v) : kNotFound; }

HRESULT QueueAgentDatabase::get_User(IUser** v) {
  if (!v) return E_POINTER;
  *v = user_;
  if (!user_) return kNotFound;
  user_->AddRef();
  return S_OK;
}

HRESULT QueueAgentDatabase::put_User(IUser* v) {
  user_ = v;
  return S_OK;
}

// Reads the entry under class USER, the user's id and the given key. Without a user get_Id fails
// with kNotFound, which is passed on.
HRESULT QueueAgentDatabase::ReadText(const char* key, BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  OwnedBstr id;
  HRESULT hr = get_Id(&id);
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls("USER"), k(key);
  hr = db->ReadEntry(domain, cls, id, k, v);
  // Callers get a real string for an entry without text, and the return below turns other success
  // codes into S_OK.
  if (SUCCEEDED(hr) && !*v) *v = NewBstr("");
  return FAILED(hr) ? hr : S_OK;
}

HRESULT QueueAgentDatabase::ReadFlag(const char* key, long* v) {
  if (!v) return E_POINTER;
  *v = 0;
  OwnedBstr text;
  const HRESULT hr = ReadText(key, &text);
  // Exactly "X" counts as set, which is what WriteFlag stores; empty text or a small "x" reads as
  // 0.
  if (SUCCEEDED(hr)) *v = text.Narrow() == "X" ? 1 : 0;
  return hr;
}

HRESULT QueueAgentDatabase::ReadNumber(const char* key, long* v) {
  if (!v) return E_POINTER;
  *v = 0;
  OwnedBstr text;
  const HRESULT hr = ReadText(key, &text);
  // Takes the leading number and ignores what follows: "12a" gives 12 and empty text gives 0.
  if (SUCCEEDED(hr)) *v = std::strtol(text.Narrow().c_str(), nullptr, 10);
  return hr;
}

HRESULT QueueAgentDatabase::Write(const char* key, const std::string& value) {
  if (!user_) return kNotFound;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls("USER"), k(key), text(value), id;
  hr = user_->get_Id(&id);
  if (FAILED(hr)) return hr;
  if (SysStringLen(id) == 0) {
    // The first entry of a user not stored yet makes its key, named after the value.
    OwnedBstr made;
    hr = db->CreateUniqueValue(domain, cls, text, &made);
    if (FAILED(hr)) return hr;
    // The user has to take the key before the entry is written, or later writes would find it
    // empty again and make another one.
    hr = user_->put_Id(made);
    if (FAILED(hr)) return hr;
    id.Attach(made.Detach());
  }
  return db->WriteEntry(domain, cls, id, k, text);
}

HRESULT QueueAgentDatabase::WriteText(const char* key, BSTR v) { return Write(key, NarrowText(v)); }

HRESULT QueueAgentDatabase::WriteFlag(const char* key, long v) { return Write(key, v ? "X" : ""); }

HRESULT QueueAgentDatabase::WriteNumber(const char* key, long v) {
  // A negative number empties the entry, and ReadNumber then gives 0, not the negative value.
  return Write(key, v < 0 ? std::string() : std::to_string(v));
}

// Passes the user's key along with the value; it is empty for an agent without a user or with one
// not stored yet.
HRESULT QueueAgentDatabase::CheckUnique(const char* key, BSTR value, bool masked) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  if (user_) {
    hr = user_->get_Id(&id);
    if (FAILED(hr)) return hr;
  }
  return CheckUniqueValue(db, "USER", key, value, id.Narrow(), masked);
}

// ---- Transaction part --------------------------------------------------------------------------

void QueueAgentTransaction::FinalRelease() {
  for (BSTR* b : {&AcdId_, &PhoneDevice_, &CtiJournal_}) {
    SysFreeString(*b);
    *b = nullptr;
  }
  user_.Reset();
  parent_.Release();
}

HRESULT QueueAgentTransaction::AttachParent(IUnknown* parent) { return QueryInterfaceInto(parent, parent_); }

HRESULT QueueAgentTransaction::Begin() {
  if (!parent_) return E_UNEXPECTED;
  CComPtr<IUser> user;
  const HRESULT hr = parent_->get_User(&user);
  if (FAILED(hr)) return hr;
  if (!user) return kNotFound;
  // The user gets a transaction of its own, so changes made through get_User wait for Commit as
  // well. Without a user on the parent, Begin fails before this point.
  return user_.Begin(user);
}

HRESULT QueueAgentTransaction::Commit() {
  // The user first: a new user gets its key, under which the agent's entries then go.
  const HRESULT hr = user_.Commit();
  if (FAILED(hr)) return hr;
  return TransactionPart::Commit();
}

HRESULT QueueAgentTransaction::Rollback() {
  const HRESULT hr = user_.Rollback();
  if (FAILED(hr)) return hr;
  opened_ = modified_ = false;
  return S_OK;
}

// Hands out the user held by the open transaction, so QueueAgent::put_Name changes that one and
// not the parent's.
HRESULT QueueAgentTransaction::get_User(IUser** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!user_.Get()) return kNotFound;
  return user_.Get()->QueryInterface(IID_IUser, reinterpret_cast<void**>(v));
}

// One field list drives both directions: to the parent with put, from it with get. The first
// failure ends the copy, with the fields before it already done.
HRESULT QueueAgentTransaction::CopyState(bool toParent) {
  HRESULT hr = S_OK;
// The getter fills a local first, so the old text is freed after success and survives a failure.
#define CONFIGURATOR_AGENT_COPY_TEXT(name, key)                         \
  if (toParent) {                                                       \
    hr = parent_->put_##name(name##_);                                  \
  } else {                                                              \
    BSTR value = nullptr;                                               \
    hr = parent_->get_##name(&value);                                   \
    if (SUCCEEDED(hr)) {                                                \
      SysFreeString(name##_);                                           \
      name##_ = value;                                                  \
    }                                                                   \
  }                                                                     \
  if (FAILED(hr)) return hr;
#define CONFIGURATOR_AGENT_COPY_LONG(name, key)                                               \
  hr = toParent ? parent_->put_##name(name##_) : parent_->get_##name(&name##_);              \
  if (FAILED(hr)) return hr;
  CONFIGURATOR_AGENT_FIELDS(CONFIGURATOR_AGENT_COPY_TEXT, CONFIGURATOR_AGENT_COPY_LONG, CONFIGURATOR_AGENT_COPY_LONG)
#undef CONFIGURATOR_AGENT_COPY_TEXT
#undef CONFIGURATOR_AGENT_COPY_LONG
  return S_OK;
}

// ---- the agent ---------------------------------------------------------------------------------

QueueAgent::QueueAgent() { ++gAgentsLive; }
QueueAgent::~QueueAgent() { --gAgentsLive; }
int QueueAgent::LiveObjects() { return gAgentsLive.load(); }

void QueueAgent::FinalRelease() {
  LayeredObject<IQueueAgent>::FinalRelease();
  database_ = nullptr;
}

HRESULT QueueAgent::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  CComPtr<IUser> user;
  const HRESULT hr = top_->get_User(&user);
  return FAILED(hr) ? hr : user->get_Name(v);
}

HRESULT QueueAgent::put_Name(BSTR v) {
  CComPtr<IUser> user;
  const HRESULT hr = top_->get_User(&user);
  return FAILED(hr) ? hr : user->put_Name(v);
}

HRESULT QueueAgent::put_AcdId(BSTR v) {
  // Checked against the database before the value is taken, so a clash shows when the number is
  // set and not at Commit. put_PhoneDevice does the same with masked set.
  const HRESULT hr = database_->CheckUnique("ACD_ID", v, false);
  return FAILED(hr) ? hr : top_->put_AcdId(v);
}

HRESULT QueueAgent::put_PhoneDevice(BSTR v) {
  const HRESULT hr = database_->CheckUnique("ACD_PHONE#", v, true);
  return FAILED(hr) ? hr : top_->put_PhoneDevice(v);
}

HRESULT QueueAgent::CreateSheet(HWND parent, ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IqelObjects> objects;
  const HRESULT hr = database_->FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  if (!AgentSheetFactory()) return E_NOTIMPL;
  return AgentSheetFactory()(static_cast<IQueueAgent*>(this), objects, parent, out);
}

// ---- the collection ----------------------------------------------------------------------------

namespace {

// The agents: the users with an agent number, read once both services are there.
class ATL_NO_VTABLE QueueAgentsDatabase : public ItemDatabase<QueueAgent, IQueueAgent, ItemServices::All> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnRemove(VARIANT item) override;
};

HRESULT QueueAgentsDatabase::DoRefresh() {
  // A filled list is kept as it is; an empty one is read again at the next refresh.
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> users;
  hr = objects->GetUsers(&users.p);
  if (FAILED(hr)) return hr;
  // Taken once before the walk, since the constructor asks the directory for up to three
  // privileges.
  const AcdViewingRights rights;
  return WalkObjects(db, "USER", "ACD_ID", "", [&](const std::string& number, const std::string& key) -> HRESULT {
    // S_OK here passes over the entry without reporting an error. In the restricted scope the
    // right is asked for by user key: key U17 needs the right to AGENT-U17.
    if (number.empty() || !rights.MayView("AGENT-" + key)) return S_OK;
    OwnedBstr id(key);
    CComVariant found;
    HRESULT step = users->Item(CComVariant(id), &found);
    CComPtr<IUser> user;
    if (SUCCEEDED(step) && IsObjectItem(found))
      step = found.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    if (FAILED(step) || !user) return S_OK;  // a user that cannot be found is left out
    CComPtr<CComObject<QueueAgent>> agent;
    step = NewItem(nullptr, &agent);
    if (FAILED(step)) return step;
    // The agent is appended after it has its user, so the list gets none without one.
    step = agent->put_User(user);
    if (SUCCEEDED(step)) Append(agent->GetUnknown());
    return FAILED(step) ? step : S_OK;
  });
}

HRESULT QueueAgentsDatabase::OnRemove(VARIANT item) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<IQueueAgent> agent;
  HRESULT hr = item.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent));
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  hr = agent->get_Id(&id);
  // An agent without a user, or with one never stored, has no entry to delete.
  if (FAILED(hr) && hr != kNotFound) return hr;
  if (SysStringLen(id) != 0) {
    OwnedBstr domain(""), cls("USER"), key("ACD_ID");
    // Deleting ACD_ID alone ends the agent, because DoRefresh finds agents by that entry. The user
    // stays, and this call does not touch the other agent entries under its key.
    hr = db->DeleteEntry(domain, cls, id, key);
    if (FAILED(hr)) return hr;
  }
  return UnadviseServices(agent);
}

}  // namespace

HRESULT QueueAgents::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<QueueAgentsDatabase>(out); }

HRESULT QueueAgents::FindById(BSTR id, IQueueAgent** out) {
  return FindQelObjectById(this, id, IID_IQueueAgent, reinterpret_cast<void**>(out));
}

HRESULT QueueAgents::Item(VARIANT varPos, VARIANT* pvarItem) {
  // Text is taken as an agent's id; other types go to the base class.
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

HRESULT QueueAgents::CreateSheet(HWND parent, ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IqelObjects> objects;
  const HRESULT hr = GetqelObjects(&objects.p);
  if (FAILED(hr)) return hr;
  return MakeQueueAgentsSheet(static_cast<IDynamicCollection*>(this), objects, parent, out);
}

}  // namespace configurator
