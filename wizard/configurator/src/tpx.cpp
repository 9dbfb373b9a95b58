/*
 * Implements the connection object, which logs in and hands out the collections, and the login
 * object, which makes a new connection for each login. A connection owns the correlation database,
 * which takes the server from the current login record at each call. A collection is created at
 * its first request, kept in a slot and advised with this object's services; those advises are not
 * counted, so they must be taken back before the database goes. When the library already reports
 * state 2, a login shares the existing session instead of starting another.
 */
#include "configurator/tpx.h"

#include <atomic>
#include <cctype>

#include "com/comerror.h"
#include "configurator/acd_groups.h"
#include "configurator/acd_skills.h"
#include "configurator/calendar_profiles.h"
#include "configurator/day_profiles.h"
#include "configurator/queue_agents.h"
#include "configurator/user_groups.h"
#include "configurator/users.h"
#include "forward.h"

namespace configurator {

namespace {

std::atomic<int> gTpxLive{0};

// The server folder of the ACD waiting-loop files.
constexpr char kLoopFolder[] = "/userdata/Voice/Loop/";

bool TpxStartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  // The casts are needed because tolower is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

HRESULT TpxText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = NewBstr(text);
  return S_OK;
}

}  // namespace

// ---- forwarder ---------------------------------------------------------------------------------

HRESULT ICorrelationDatabaseFwd::GetTarget(ICorrelationDatabase** out) {
  // There is a target only between FinalConstruct and FinalRelease. The caller gets its own
  // reference and must release it.
  if (!target_) return E_UNEXPECTED;
  target_->AddRef();
  *out = target_;
  return S_OK;
}

HRESULT ICorrelationDatabaseFwd::DeleteObject(BSTR name, BSTR classname, BSTR classvalue) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, DeleteObject(name, classname, classvalue));
}
HRESULT ICorrelationDatabaseFwd::DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, DeleteEntry(name, classname, classvalue, keyname));
}
HRESULT ICorrelationDatabaseFwd::CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, CreateUniqueValue(name, classname, text, value));
}
HRESULT ICorrelationDatabaseFwd::ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, ReadEntry(name, classname, classvalue, keyname, value));
}
HRESULT ICorrelationDatabaseFwd::FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, FindByValue(name, classname, classvalue, value, keyname));
}
HRESULT ICorrelationDatabaseFwd::FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname,
                                                BSTR* value, BSTR* nextclassvalue) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, FindNextObject(name, classname, classvalue, keyname, value, nextclassvalue));
}
HRESULT ICorrelationDatabaseFwd::NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname,
                                           BSTR placeholder, BSTR* value) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, NextEntry(name, classname, classvalue, keyname, placeholder, value));
}
HRESULT ICorrelationDatabaseFwd::NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname,
                                             BSTR placeholder, BSTR* value) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, NextEntryEx(name, classname, classvalue, info, keyname, placeholder, value));
}
HRESULT ICorrelationDatabaseFwd::WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) {
  CONFIGURATOR_FORWARD(ICorrelationDatabase, WriteEntry(name, classname, classvalue, keyname, value));
}
HRESULT ICorrelationDatabaseFwd::Sync(BSTR name) { CONFIGURATOR_FORWARD(ICorrelationDatabase, Sync(name)); }


// ---- connection object -------------------------------------------------------------------------

Tpx::Tpx() : library_(CurrentClientLibrary()) { ++gTpxLive; }

Tpx::~Tpx() { --gTpxLive; }

int Tpx::LiveObjects() { return gTpxLive.load(); }

HRESULT Tpx::FinalConstruct() {
  // The correlation database is a part of this object; it reads the login record at each call.
  database_ = std::make_unique<CorrelationDatabase>(nullptr, CurrentDirectory(), [this] { return record_.server; });
  // A plain pointer into `database_`; FinalRelease clears it before the database is destroyed.
  target_ = database_.get();
  const HRESULT hr = Start();
  if (SUCCEEDED(hr)) {
    LoginSession::Acquire();
    // Records that the session was acquired, so FinalRelease gives back exactly what was taken.
    sharing_ = true;
  }
  return hr;
}

// The collections are unwired first, since they hold pointers to this object and reach the
// database through it. Only then can the database be destroyed.
void Tpx::FinalRelease() {
  Unwire(users_);
  Unwire(userGroups_);
  Unwire(calendarProfiles_);  // its rules hold day profiles
  Unwire(dayProfiles_);
  for (WiredCollection* slot : {&acdSkills_, &acdGroups_, &queueAgents_}) Unwire(*slot);
  target_ = nullptr;
  database_.reset();
  if (sharing_) LoginSession::Release();
  sharing_ = false;
}

// Any state other than 0 counts as started, so repeated calls start the library once.
HRESULT Tpx::Start() {
  if (library_.State() != 0) return S_OK;
  return library_.Startup({}) ? S_OK : E_FAIL;
}

// All successful logins end here: the connection object itself is the object factory, returned
// with one reference for the caller.
HRESULT Tpx::Handout(IqelObjects** ppobj) {
  *ppobj = static_cast<IqelObjects*>(this);
  (*ppobj)->AddRef();
  return S_OK;
}

// Prefers the record remembered by an earlier login. Only when there is none does it ask the
// library, and then remembers the answer for the next connection.
HRESULT Tpx::ShareLogin(IqelObjects** ppobj) {
  if (!LoginSession::Recall(record_)) {
    if (!library_.Session(record_)) return E_FAIL;
    LoginSession::Remember(record_);
  }
  return Handout(ppobj);
}

HRESULT Tpx::Login(BSTR bstrProfileName, IqelObjects** ppobj) {
  if (!ppobj) return E_POINTER;
  HRESULT hr = Start();
  if (FAILED(hr)) return hr;
  if (library_.State() == 2) return ShareLogin(ppobj);
  // A local record is filled first, so that a failed login leaves the present one unchanged.
  LoginInfo record;
  if (!library_.Login(NarrowText(bstrProfileName), record)) return E_FAIL;
  record_ = record;
  LoginSession::Remember(record_);
  // The directory is attached to the new server before it is synchronized with it.
  CurrentDirectory().Attach(record_.server);
  CurrentDirectory().Sync(record_.server, true);
  return Handout(ppobj);
}

HRESULT Tpx::AlternativeLogin(BSTR bstrServerName, BSTR bstrUserName, long lPasswordValue, BSTR bstrHashSec,
                              IqelObjects** ppobj) {
  if (!ppobj) return E_POINTER;
  HRESULT hr = Start();
  if (FAILED(hr)) return hr;
  if (library_.State() == 2) return ShareLogin(ppobj);
  LoginInfo record;
  // Longer texts are cut, not refused: the server name keeps its first 15 characters, the user
  // name 63 and the last text 71.
  record.server = NarrowText(bstrServerName).substr(0, 15);
  record.user = NarrowText(bstrUserName).substr(0, 63);
  // The bits are kept, not the sign: -1 is stored as 4294967295.
  record.passwordValue = static_cast<std::uint32_t>(lPasswordValue);
  record.text = NarrowText(bstrHashSec).substr(0, 71);
  if (!library_.Validate(record)) return E_FAIL;
  record_ = record;
  LoginSession::Remember(record_);
  CurrentDirectory().Attach(record_.server);
  CurrentDirectory().Sync(record_.server, false);
  return Handout(ppobj);
}

HRESULT Tpx::GetProfileName(BSTR* value) { return TpxText(record_.profile, value); }
HRESULT Tpx::GetServerName(BSTR* value) { return TpxText(record_.server, value); }
HRESULT Tpx::GetUserName(BSTR* value) { return TpxText(record_.user, value); }
HRESULT Tpx::GetPasswordValue(long* value) {
  if (!value) return E_POINTER;
  *value = static_cast<long>(record_.passwordValue);
  return S_OK;
}

// Lists the files relative to the loop folder: "/userdata/Voice/Loop/wait.wav" becomes "wait.wav".
// The output stays null unless the whole list was built.
HRESULT Tpx::GetACDLoopPlaybackFiles(IDynamicCollection** ppcol) {
  if (!ppcol) return E_POINTER;
  *ppcol = nullptr;
  std::vector<std::string> paths;
  if (!library_.List(kLoopFolder, paths)) paths.clear();  // a failed listing gives an empty collection
  CComPtr<IDynamicCollection> files;
  HRESULT hr = CDynamicCollection::CreateInstance(&files);
  if (FAILED(hr)) return hr;
  const std::string prefix = kLoopFolder;
  for (const std::string& path : paths) {
    // A path that does not begin with the folder is kept whole.
    const std::string rest = TpxStartsWithNoCase(path, prefix) ? path.substr(prefix.size()) : path;
    if (rest.empty() || rest.back() == '/') continue;  // the folder itself and its subfolders
    CComVariant item;
    // With the type set, the variant owns the string and frees it at the end of each pass.
    item.vt = VT_BSTR;
    item.bstrVal = NewBstr(rest);
    hr = files->Add(item);
    if (FAILED(hr)) return hr;
  }
  *ppcol = files.Detach();
  return S_OK;
}

// Creates and connects the collection at the first call; later calls only return another reference
// to the same one. The slot keeps its own reference until Unwire.
HRESULT Tpx::Wired(WiredCollection& slot, HRESULT (*create)(IUnknown**), REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!slot.collection) {
    HRESULT hr = create(&slot.collection);
    if (FAILED(hr)) return hr;
    // A cookie of 0 marks a service that is not advised, so Unwire can undo a wiring that stopped
    // halfway.
    slot.cookies.assign(slot.services.size(), 0);
    for (std::size_t i = 0; i < slot.services.size(); ++i) {
      hr = AtlAdvise(slot.collection, static_cast<IqelObjects*>(this), *slot.services[i], &slot.cookies[i]);
      if (FAILED(hr)) {
        Unwire(slot);  // the advises made so far, then the collection; the next call tries again
        return hr;
      }
      // Gives back the reference that the advise took on this object. Otherwise the connection and
      // its collections would keep each other alive.
      InternalRelease();
    }
  }
  // The caller's reference comes from this query and is independent of the slot's.
  return slot.collection->QueryInterface(iid, out);
}

// Undoes Wired in reverse order. An empty slot is left alone, so calling it for a collection that
// was never requested is allowed.
void Tpx::Unwire(WiredCollection& slot) {
  if (!slot.collection) return;
  for (std::size_t i = slot.cookies.size(); i-- > 0;) {
    if (!slot.cookies[i]) continue;
    // The unadvise releases a reference that Wired had already given back, so one is added
    // beforehand. If the unadvise fails, nothing was released and the addition is undone.
    InternalAddRef();
    if (FAILED(AtlUnadvise(slot.collection, *slot.services[i], slot.cookies[i]))) InternalRelease();
    slot.cookies[i] = 0;
  }
  slot.collection.Release();
}

namespace {

template <class C>
HRESULT TpxCreateCollection(IUnknown** out) {
  CComObject<C>* object = nullptr;
  const HRESULT hr = CComObject<C>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // A new CComObject starts with a count of zero; this is the reference that the caller receives,
  // as GetUnknown adds none.
  object->AddRef();
  *out = object->GetUnknown();
  return S_OK;
}

}  // namespace

HRESULT Tpx::GetQueueAgents(IDynamicCollection** ppcol) {
  // The list is set again at each call and must stay the same, because Unwire pairs it with the
  // cookies by index.
  queueAgents_.services = {&IID_ICorrelationDatabase, &IID_IqelObjects};
  return Wired(queueAgents_, &TpxCreateCollection<QueueAgents>, IID_IDynamicCollection,
               reinterpret_cast<void**>(ppcol));
}
HRESULT Tpx::GetACDGroups(IDynamicCollection** ppcol) {
  // ITpx is advised as well, which gives the collection the getters of the login record.
  acdGroups_.services = {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx};
  return Wired(acdGroups_, &TpxCreateCollection<ACDGroups>, IID_IDynamicCollection,
               reinterpret_cast<void**>(ppcol));
}
HRESULT Tpx::GetACDSkills(IDynamicCollection** ppcol) {
  acdSkills_.services = {&IID_ICorrelationDatabase, &IID_IqelObjects};
  return Wired(acdSkills_, &TpxCreateCollection<ACDSkills>, IID_IDynamicCollection,
               reinterpret_cast<void**>(ppcol));
}

HRESULT Tpx::GetUsers(IDynamicCollection** ppcol) {
  users_.services = {&IID_ICorrelationDatabase};
  return Wired(users_, &TpxCreateCollection<Users>, IID_IDynamicCollection, reinterpret_cast<void**>(ppcol));
}

HRESULT Tpx::GetUserGroups(IStaticCollection** ppcol) {
  // Same wiring as the other collections, but handed out as a static collection.
  userGroups_.services = {&IID_ICorrelationDatabase, &IID_IqelObjects};
  return Wired(userGroups_, &TpxCreateCollection<UserGroups>, IID_IStaticCollection, reinterpret_cast<void**>(ppcol));
}

// Calendar rules find their day profiles through the object factory.
HRESULT Tpx::GetCalendarProfiles(IDynamicCollection** ppcol) {
  calendarProfiles_.services = {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx};
  return Wired(calendarProfiles_, &TpxCreateCollection<CalendarProfiles>, IID_IDynamicCollection,
               reinterpret_cast<void**>(ppcol));
}
HRESULT Tpx::GetDayProfiles(IDynamicCollection** ppcol) {
  dayProfiles_.services = {&IID_ICorrelationDatabase, &IID_IqelObjects};
  return Wired(dayProfiles_, &TpxCreateCollection<DayProfiles>, IID_IDynamicCollection, reinterpret_cast<void**>(ppcol));
}

// ---- login object ------------------------------------------------------------------------------

namespace {

// A new connection object runs the login; it lives as long as the host keeps what it returned.
template <class Run>
HRESULT TpxLoginThrough(IqelObjects** ppobj, Run run) {
  // Checked before a connection object is created for nothing.
  if (!ppobj) return E_POINTER;
  CComPtr<ITpxLogin> login;
  const HRESULT created = Tpx::_CreatorClass::CreateInstance(nullptr, IID_ITpxLogin, reinterpret_cast<void**>(&login));
  if (FAILED(created)) return created;
  // `login` drops its reference on return. After a failed login that was the only one, so the
  // connection object is destroyed; after a successful one the caller's reference keeps it.
  return run(login.p);
}

}  // namespace

HRESULT TpxLogin::Login(BSTR bstrProfileName, IqelObjects** ppobj) {
  return TpxLoginThrough(ppobj, [&](ITpxLogin* l) { return l->Login(bstrProfileName, ppobj); });
}

HRESULT TpxLogin::AlternativeLogin(BSTR bstrServerName, BSTR bstrUserName, long lPasswordValue, BSTR bstrHashSec,
                                   IqelObjects** ppobj) {
  // Capturing by reference works because the function runs before this call returns.
  return TpxLoginThrough(ppobj, [&](ITpxLogin* l) {
    return l->AlternativeLogin(bstrServerName, bstrUserName, lPasswordValue, bstrHashSec, ppobj);
  });
}

}  // namespace configurator
