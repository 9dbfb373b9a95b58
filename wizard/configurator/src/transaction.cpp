/*
 * Provides the layered transactions behind the configurator's objects and collections. A stack
 * holds the database part at the bottom and one transaction part above it for each Begin; ending
 * the top part commits it into the part below or rolls it back, and then removes it, while a
 * failed end leaves it in place. Services reach the database part through connection points, and
 * collections pass them on to their items. Such advises are taken off the reference count to avoid
 * cycles, so each unadvise first adds the reference back. Configuration sheets are made and shown
 * with the module's own resources.
 */
#include "configurator/transaction.h"

#include <atomic>
#include <cstdint>

#include "afxwin.h"
#include "com/comerror.h"
#include "configurator/app.h"
#include "configurator/resource.h"
#include "win32/resources.h"
#include "win32/window.h"
#include "forward.h"

namespace configurator {

namespace {

std::atomic<int> gCollectionDatabasesLive{0};

// Calls one ITransaction operation on an object item.
HRESULT TransactionOnItem(const VARIANT& item, HRESULT (ITransaction::*op)(), HRESULT notObject) {
  // The caller chooses the error for a variant that holds no object: E_INVALIDARG for an argument,
  // E_UNEXPECTED for an item already in the list.
  if (!IsObjectItem(item)) return notObject;
  CComPtr<ITransaction> t;
  const HRESULT hr = item.punkVal->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
  return FAILED(hr) ? hr : (t.p->*op)();
}

}  // namespace

// Returns a position counted from 0, or -1 when the item is missing or no object. The collection
// interfaces count from 1.
long FindItem(const std::vector<CComVariant>& items, const VARIANT& item) {
  if (!IsObjectItem(item)) return -1;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (SameObject(items[i], item)) return static_cast<long>(i);
  return -1;
}

// ---- service points ----------------------------------------------------------------------------

HRESULT ServicePoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
  *ppv = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

// A point has no count of its own: references go to the container, so a held point keeps its
// container alive.
ULONG ServicePoint::AddRef() { return owner_.ContainerUnknown()->AddRef(); }
ULONG ServicePoint::Release() { return owner_.ContainerUnknown()->Release(); }

HRESULT ServicePoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT ServicePoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = &owner_;
  // The point counts on its container, so this is the reference for the pointer just returned.
  AddRef();
  return S_OK;
}

// Stores the sink under the interface this point stands for and then tells the owner. The cookie
// stays 0 on each failure, which callers use as the mark for "not advised".
HRESULT ServicePoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  CComPtr<IUnknown> sink;
  if (FAILED(pUnkSink->QueryInterface(iid_, reinterpret_cast<void**>(&sink))) || !sink)
    return CONNECT_E_CANNOTCONNECT;
  const DWORD cookie = next_++;
  sinks_.emplace_back(cookie, std::move(sink));
  *pdwCookie = cookie;
  // The sink is already in the list, because the owner's hook may use it at once:
  // CollectionDatabase fills its items here.
  const HRESULT hr = owner_.OnSinkAdvised(iid_);
  if (FAILED(hr)) {
    // If the owner cannot work with the sink, the connection is undone and the caller gets the
    // owner's error.
    Unadvise(cookie);
    *pdwCookie = 0;
  }
  return hr;
}

HRESULT ServicePoint::Unadvise(DWORD dwCookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->first != dwCookie) continue;
    // Moved out before the erase, because releasing a sink can run code that comes back to this
    // list.
    CComPtr<IUnknown> sink = std::move(it->second);
    sinks_.erase(it);
    sink.Release();  // once the list is whole again
    // The owner is told after the removal, so it no longer finds the sink.
    owner_.OnSinkUnadvised(iid_);
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ServicePoint::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

// Returns an uncounted pointer, or null for a service that this container does not offer.
ServicePoint* ServiceContainer::Point(const IID& iid) {
  for (ServicePoint* p : points_)
    if (IsEqualIID(p->Iid(), iid)) return p;
  return nullptr;
}

HRESULT ServiceContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  ServicePoint* p = Point(riid);
  if (!p) return CONNECT_E_NOCONNECTION;
  p->AddRef();
  *ppCP = p;
  return S_OK;
}

namespace {

template <std::size_t I>
IConnectionPoint* ServiceContainerPointAt(void* self) {
  // `self` must have been a ServiceContainer pointer when it became void*, since this cast adjusts
  // nothing. EnumConnectionPoints ensures that by passing `this`.
  auto* c = static_cast<ServiceContainer*>(self);
  return I < c->PointCount() ? c->PointAt(I) : nullptr;
}

}  // namespace

HRESULT ServiceContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  // ATL reads a table of functions up to the null entry, so the index of each point is fixed in a
  // function. There is one table for each possible number of points.
  static const _ATL_CONNMAP_ENTRY three[] = {{&ServiceContainerPointAt<0>}, {&ServiceContainerPointAt<1>},
                                             {&ServiceContainerPointAt<2>}, {nullptr}};
  // A fourth point would need another table; this test also keeps the index into `tables` in
  // range.
  if (points_.size() > 3) return E_NOTIMPL;
  // The table ends where this container's points end.
  static const _ATL_CONNMAP_ENTRY two[] = {{&ServiceContainerPointAt<0>}, {&ServiceContainerPointAt<1>}, {nullptr}};
  static const _ATL_CONNMAP_ENTRY one[] = {{&ServiceContainerPointAt<0>}, {nullptr}};
  static const _ATL_CONNMAP_ENTRY none[] = {{nullptr}};
  const _ATL_CONNMAP_ENTRY* tables[] = {none, one, two, three};
  return AtlEnumConnectionPoints(this, tables[points_.size()], ppEnum);
}

// ---- object factory forwarder ------------------------------------------------------------------

HRESULT IqelObjectsFwd::GetQueueAgents(IDynamicCollection** p) { CONFIGURATOR_FORWARD(IqelObjects, GetQueueAgents(p)); }
HRESULT IqelObjectsFwd::GetACDGroups(IDynamicCollection** p) { CONFIGURATOR_FORWARD(IqelObjects, GetACDGroups(p)); }
HRESULT IqelObjectsFwd::GetACDLoopPlaybackFiles(IDynamicCollection** p) {
  CONFIGURATOR_FORWARD(IqelObjects, GetACDLoopPlaybackFiles(p));
}
HRESULT IqelObjectsFwd::GetACDSkills(IDynamicCollection** p) { CONFIGURATOR_FORWARD(IqelObjects, GetACDSkills(p)); }
HRESULT IqelObjectsFwd::GetUserGroups(IStaticCollection** p) { CONFIGURATOR_FORWARD(IqelObjects, GetUserGroups(p)); }
HRESULT IqelObjectsFwd::GetUsers(IDynamicCollection** p) { CONFIGURATOR_FORWARD(IqelObjects, GetUsers(p)); }
HRESULT IqelObjectsFwd::GetCalendarProfiles(IDynamicCollection** p) {
  CONFIGURATOR_FORWARD(IqelObjects, GetCalendarProfiles(p));
}
HRESULT IqelObjectsFwd::GetDayProfiles(IDynamicCollection** p) { CONFIGURATOR_FORWARD(IqelObjects, GetDayProfiles(p)); }


HRESULT ITpxFwd::GetProfileName(BSTR* value) { CONFIGURATOR_FORWARD(ITpx, GetProfileName(value)); }
HRESULT ITpxFwd::GetServerName(BSTR* value) { CONFIGURATOR_FORWARD(ITpx, GetServerName(value)); }
HRESULT ITpxFwd::GetUserName(BSTR* value) { CONFIGURATOR_FORWARD(ITpx, GetUserName(value)); }
HRESULT ITpxFwd::GetPasswordValue(long* value) { CONFIGURATOR_FORWARD(ITpx, GetPasswordValue(value)); }


// ---- parts -------------------------------------------------------------------------------------

HRESULT TransactionPart::Commit() {
  // Without a change nothing is written to the part below.
  if (!modified_) return S_OK;
  const HRESULT hr = CopyState(true);
  // A failed write keeps the changes pending: the part stays on its object's stack, and a second
  // commit must write them rather than succeed with nothing written.
  if (SUCCEEDED(hr)) modified_ = false;
  return hr;
}

// Fills the part's copy from its parent once, at the first write. The setters call it before they
// compare or assign, so that the unchanged fields also hold the parent's values at commit.
HRESULT TransactionPart::Open() {
  if (opened_) return S_OK;
  opened_ = true;
  const HRESULT hr = CopyState(false);
  // Filling the copy is not a change to be written back.
  modified_ = false;
  return hr;
}

HRESULT TransactionPart::SetString(BSTR& field, BSTR value) {
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  // Compares pointers, not texts: an equal text in another string still counts as a change. The
  // test also protects a field that is assigned to itself from being freed.
  if (field == value) return S_OK;
  // Copied by length, so embedded zero characters survive, and before the old string is freed, so
  // that a lack of memory leaves the field unchanged.
  BSTR copy = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
  if (value && !copy) return E_OUTOFMEMORY;
  SysFreeString(field);
  field = copy;
  modified_ = true;
  return S_OK;
}

HRESULT TransactionPart::SetArray(SAFEARRAY*& field, SAFEARRAY* value) {
  HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  // Destroying the old array would destroy the new value as well if both are the same.
  if (field == value) return S_OK;
  if (field) {
    // A locked array cannot be destroyed; the field then keeps it.
    hr = SafeArrayDestroy(field);
    if (FAILED(hr)) return hr;
    field = nullptr;
  }
  if (value) {
    hr = SafeArrayCopy(value, &field);
    if (FAILED(hr)) {
      field = nullptr;
      return hr;
    }
  }
  modified_ = true;
  return S_OK;
}

HRESULT TransactionPart::SetLong(long& field, long value) {
  // The comparison below needs the parent's value, which the field holds only after opening.
  const HRESULT hr = Open();
  if (FAILED(hr)) return hr;
  if (field != value) {
    field = value;
    modified_ = true;
  }
  return S_OK;
}

HRESULT HeldTransaction::Begin(IUnknown* object) {
  CComPtr<ITransaction> t;
  HRESULT hr = object->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
  if (FAILED(hr)) return hr;
  hr = t->Begin();
  if (FAILED(hr)) return hr;
  // Kept only after a successful Begin, so End cannot end a transaction that never began.
  held_ = std::move(t);
  return hr;
}

// `end` is Commit or Rollback. Having nothing held is a success, and after a failure the
// transaction stays held, so the call can be repeated.
HRESULT HeldTransaction::End(HRESULT (ITransaction::*end)()) {
  if (!held_) return S_OK;
  const HRESULT hr = (held_->*end)();
  if (SUCCEEDED(hr)) Reset();
  return hr;
}

// Takes over the caller's reference to `object`, even on failure, and advises it with each service
// that `own` implements. `object_` is set only once all services are connected.
HRESULT ServedObject::Serve(Root& root, IUnknown* own, IUnknown* object, std::vector<const IID*> services) {
  CComPtr<IUnknown> taken;
  // Attach adds no reference; on an early return `taken` releases the one that was handed over.
  taken.Attach(object);
  services_ = std::move(services);
  cookies_.assign(services_.size(), 0);
  for (std::size_t i = 0; i < services_.size(); ++i) {
    CComPtr<IUnknown> service;
    HRESULT hr = own->QueryInterface(*services_[i], reinterpret_cast<void**>(&service));
    if (SUCCEEDED(hr)) hr = AtlAdvise(object, service, *services_[i], &cookies_[i]);
    if (FAILED(hr)) {
      // Takes back the advises at 0 to i - 1; the one at i was not made.
      Unadvise(root, object, i);
      return hr;
    }
    root.InternalRelease();  // the object holds the part without keeping it alive
  }
  object_ = std::move(taken);
  return S_OK;
}

// Unadvises before the object is released. Services already withdrawn have a cookie of 0 and are
// skipped.
void ServedObject::Release(Root& root) {
  if (!object_) return;
  Unadvise(root, object_, cookies_.size());
  object_.Release();
}

// Takes back a single service while the object and its other services stay. Clearing the cookie
// keeps Release from unadvising it a second time.
void ServedObject::Withdraw(Root& root, const IID& service) {
  for (std::size_t i = 0; i < services_.size(); ++i) {
    if (!object_ || !cookies_[i] || !IsEqualIID(*services_[i], service)) continue;
    root.InternalAddRef();
    if (FAILED(AtlUnadvise(object_, *services_[i], cookies_[i]))) root.InternalRelease();
    cookies_[i] = 0;
  }
}

// Undoes the first `count` advises, last one first.
void ServedObject::Unadvise(Root& root, IUnknown* object, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) {
    if (!cookies_[i]) continue;
    root.InternalAddRef();  // the sink reference that the unadvise releases
    // After a failure the sink was not released, so the added reference is removed again.
    if (FAILED(AtlUnadvise(object, *services_[i], cookies_[i]))) root.InternalRelease();
    cookies_[i] = 0;
  }
}

// ---- the layer stack ---------------------------------------------------------------------------

HRESULT TransactionStack::FinalConstruct() {
  // The database part becomes the bottom of the stack and stays there until FinalRelease; Pop
  // never removes it.
  CComPtr<ITransaction> database;
  const HRESULT hr = CreateDatabase(&database);
  if (FAILED(hr)) return hr;
  stack_.push_back(database);
  OnTopChanged(database);
  return S_OK;
}

void TransactionStack::FinalRelease() {
  stack_.clear();
}

HRESULT TransactionStack::Begin() {
  CComPtr<ITransaction> part;
  HRESULT hr = CreateTransaction(&part);
  if (FAILED(hr)) return hr;
  // The parent is the present top, so nested transactions end into each other: above a database
  // part and a transaction t1, a new t2 commits into t1. It must be attached before Begin, because
  // a collection's part copies the parent's items there.
  if (auto* t = dynamic_cast<TransactionPart*>(part.p)) t->AttachParent(stack_.back());
  hr = part->Begin();
  if (FAILED(hr)) return hr;
  // The part is pushed after its Begin succeeded, so a failure leaves the stack as it was.
  stack_.push_back(part);
  OnTopChanged(part);
  return hr;
}

HRESULT TransactionStack::Pop(HRESULT (ITransaction::*end)()) {
  // With a single part there is only the database and no transaction to end.
  if (stack_.size() < 2) return E_UNEXPECTED;
  // This reference keeps the part alive until the function returns, even after it has left the
  // stack.
  const CComPtr<ITransaction> top = stack_.back();
  const HRESULT hr = (top.p->*end)();
  if (FAILED(hr)) return hr;
  stack_.pop_back();
  // From here on the part below is the top again.
  OnTopChanged(stack_.back());
  return hr;
}

HRESULT TransactionStack::Commit() { return Pop(&ITransaction::Commit); }
HRESULT TransactionStack::Rollback() { return Pop(&ITransaction::Rollback); }

HRESULT TransactionStack::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  CComPtr<IConnectionPointContainer> c;
  // Services are offered by the database part, so the bottom is asked whatever transactions are
  // open.
  const HRESULT hr = stack_.front()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&c));
  if (FAILED(hr)) return hr;
  return c->EnumConnectionPoints(ppEnum);
}

HRESULT TransactionStack::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  CComPtr<IConnectionPointContainer> c;
  const HRESULT hr = stack_.front()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&c));
  if (FAILED(hr)) {
    if (ppCP) *ppCP = nullptr;
    return hr;
  }
  return c->FindConnectionPoint(riid, ppCP);
}

// ---- collection parts --------------------------------------------------------------------------

HRESULT CollectionItems::Append(IUnknown* item) {
  // Goes straight into the list; OnAdd is not called.
  items_.push_back(ObjectItem(item));
  return S_OK;
}

CollectionDatabase::CollectionDatabase() {
  // Three points are the most that EnumConnectionPoints can list.
  Offer(correlation_);
  Offer(objects_);
  Offer(tpx_);
  ++gCollectionDatabasesLive;
}

CollectionDatabase::~CollectionDatabase() { --gCollectionDatabasesLive; }

int CollectionDatabase::LiveObjects() { return gCollectionDatabasesLive.load(); }

void CollectionDatabase::FinalRelease() {
  // Items that outlive the collection (held by the host or a group) must not keep an uncounted
  // reference to this part: every advise still standing is taken back first.
  while (!advised_.empty()) {
    // The key is copied out, because UnadviseItem erases the entry that it belongs to.
    auto [item, iid] = advised_.begin()->first;
    UnadviseItem(item, *iid);
  }
  ReleaseItems();
}

HRESULT CollectionDatabase::OnSinkAdvised(const IID&) {
  // The items are loaded once both services are there: the first advise does nothing and the
  // second one refreshes. An error travels back through ServicePoint::Advise, which then drops the
  // sink.
  if (correlation_.First() && objects_.First()) return DoRefresh();
  return S_OK;
}

HRESULT CollectionDatabase::AdviseItem(IUnknown* given, const IID& iid) {
  if (!given) return E_POINTER;
  // The item is recorded by its IUnknown, the one pointer that is the same for an object whichever
  // interface the caller holds.
  CComPtr<IUnknown> identity;
  HRESULT hr = given->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  if (FAILED(hr)) return hr;
  IUnknown* item = identity;
  CComPtr<IUnknown> own;
  hr = GetUnknown()->QueryInterface(iid, reinterpret_cast<void**>(&own));
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = AtlAdvise(item, own, iid, &cookie);
  own.Release();
  if (FAILED(hr)) return hr;
  // The key stores the address of the interface id, and FinalRelease reads through it later.
  // Callers must therefore pass an id that outlives the advise, such as the global constants.
  const auto key = std::make_pair(item, &iid);
  auto it = advised_.find(key);
  if (it != advised_.end()) {  // advised twice: keep the newer cookie, the item's reference once
    it->second.cookie = cookie;
  } else {
    advised_[key] = {item, cookie};  // the item's reference
  }
  InternalRelease();  // the item's point holds this part without keeping it alive
  return S_OK;
}

HRESULT CollectionDatabase::UnadviseItem(IUnknown* given, const IID& iid) {
  if (!given) return E_POINTER;
  CComPtr<IUnknown> identity;
  if (FAILED(given->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return E_UNEXPECTED;
  auto it = advised_.find(std::make_pair(static_cast<IUnknown*>(identity), &iid));
  if (it == advised_.end()) return E_UNEXPECTED;
  // Moved out of the map, so the entry is gone before foreign code runs, while this copy keeps the
  // item alive during the unadvise.
  const Advised advised = std::move(it->second);
  advised_.erase(it);
  InternalAddRef();  // the sink reference that the unadvise releases
  const HRESULT hr = AtlUnadvise(advised.item, iid, advised.cookie);
  if (FAILED(hr)) InternalRelease();
  return hr;
}

// Connects both services or neither: if the second one fails, the first is taken back.
HRESULT CollectionDatabase::AdviseItemServices(IUnknown* item) {
  HRESULT hr = AdviseItem(item, IID_ICorrelationDatabase);
  if (FAILED(hr)) return hr;
  hr = AdviseItem(item, IID_IqelObjects);
  if (FAILED(hr)) UnadviseItem(item, IID_ICorrelationDatabase);
  return hr;
}

HRESULT CollectionDatabase::UnadviseItemServices(IUnknown* item) {
  const HRESULT hr = UnadviseItem(item, IID_ICorrelationDatabase);
  return FAILED(hr) ? hr : UnadviseItem(item, IID_IqelObjects);
}

HRESULT CollectionDatabase::UnadviseItemVariant(const VARIANT& item) {
  return IsObjectItem(item) ? UnadviseItemServices(item.punkVal) : E_INVALIDARG;
}

HRESULT CollectionDatabase::UnadviseAllItems(const IID& iid) {
  HRESULT hr = S_OK;
  // The list's items by identity: the advise map is keyed by the pointer that was advised.
  for (const VARIANT& v : Items())
    if (IsObjectItem(v)) hr = UnadviseItem(v.punkVal, iid);
  return hr;
}

CollectionTransaction::CollectionTransaction() = default;
CollectionTransaction::~CollectionTransaction() = default;

void CollectionTransaction::FinalRelease() {
  ReleaseItems();
  added_.Release();
  removed_.Release();
  parent_.Release();
}

HRESULT CollectionTransaction::AttachParent(IUnknown* parent) {
  return QueryInterfaceInto(parent, parent_);
}

// Gives access to the items' methods that the collection interface lacks. Null when there is no
// parent or when it is not one of these parts; callers turn that into E_UNEXPECTED.
CollectionItems* CollectionTransaction::ParentItems() const { return dynamic_cast<CollectionItems*>(parent_.p); }

HRESULT CollectionTransaction::Begin() {
  long count = 0;
  if (parent_ && SUCCEEDED(parent_->get_Count(&count))) {
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      HRESULT hr = ItemAt(parent_, i, &item);
      if (SUCCEEDED(hr)) hr = Add(item);
      if (FAILED(hr)) break;  // a failure only shortens the copy
    }
  }
  // The lists of changes are created after the copying. OnAdd records an item only when `added_`
  // exists, so the parent's items are not taken for new ones.
  HRESULT hr = CDynamicCollection::_CreatorClass::CreateInstance(nullptr, IID_IDynamicCollection,
                                                                 reinterpret_cast<void**>(&added_));
  if (FAILED(hr)) return hr;
  return CDynamicCollection::_CreatorClass::CreateInstance(nullptr, IID_IDynamicCollection,
                                                           reinterpret_cast<void**>(&removed_));
}

HRESULT CollectionTransaction::OnAdd(VARIANT item) {
  // Each item gets a transaction of its own, which Commit or Rollback ends together with the
  // collection's.
  if (itemTransactions_) {
    const HRESULT hr = TransactionOnItem(item, &ITransaction::Begin, E_INVALIDARG);
    if (FAILED(hr)) return hr;
  }
  return added_ ? added_->Add(item) : S_OK;
}

HRESULT CollectionTransaction::OnRemove(VARIANT item) {
  // Edits to an item that is being removed are given up first.
  if (itemTransactions_) {
    const HRESULT hr = TransactionOnItem(item, &ITransaction::Rollback, E_INVALIDARG);
    if (FAILED(hr)) return hr;
  }
  if (!added_ || !removed_) return S_OK;
  auto* added = dynamic_cast<IDynamicCollectionImpl*>(added_.p);
  // Tells apart two cases. An item that was added in this transaction is discarded and leaves
  // `added_`, so the parent never sees it; an item from the parent goes into `removed_` and is
  // taken out there at commit.
  const long at = added ? FindItem(added->Items(), item) : -1;
  if (at < 0) return removed_->Add(item);
  const HRESULT hr = OnDiscardNewItem(item);
  if (SUCCEEDED(hr)) added_->Remove(item);
  return hr;
}

HRESULT CollectionTransaction::Commit() {
  // Removals reach the parent before additions.
  for (IDynamicCollection* list : {removed_, added_}) {
    long count = 0;
    if (!list || FAILED(list->get_Count(&count))) continue;
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      HRESULT hr = ItemAt(list, i, &item);
      if (SUCCEEDED(hr)) hr = list == removed_ ? parent_->Remove(item) : parent_->Add(item);
      if (FAILED(hr)) return hr;
    }
  }
  // Only the items still in the list are committed; the removed ones were rolled back in OnRemove.
  if (itemTransactions_)
    for (const VARIANT& v : Items()) {
      const HRESULT hr = TransactionOnItem(v, &ITransaction::Commit, E_UNEXPECTED);
      if (FAILED(hr)) return hr;
    }
  return S_OK;
}

HRESULT CollectionTransaction::Rollback() {
  if (itemTransactions_)
    for (const VARIANT& v : Items()) {
      const HRESULT hr = TransactionOnItem(v, &ITransaction::Rollback, E_UNEXPECTED);
      if (FAILED(hr)) return hr;
    }
  long count = 0;
  if (!added_ || FAILED(added_->get_Count(&count))) return S_OK;
  // Runs backwards because each pass removes its item: going up from 1, the second item would move
  // to place 1 and be skipped.
  for (long i = count; i >= 1; --i) {
    CComVariant item;
    HRESULT hr = ItemAt(added_, i, &item);
    // The database part first lets go of the item that was created for this transaction.
    if (SUCCEEDED(hr)) hr = OnDiscardNewItem(item);
    if (SUCCEEDED(hr)) hr = added_->Remove(item);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CollectionTransaction::CreateItemInDatabase(VARIANT* newItem) {
  // With nested transactions the request passes down from layer to layer until a part that creates
  // the item itself answers it.
  CollectionItems* parent = ParentItems();
  return parent ? parent->CreateItemInDatabase(newItem) : E_UNEXPECTED;
}

HRESULT CollectionTransaction::OnDiscardNewItem(VARIANT item) {
  CollectionItems* parent = ParentItems();
  return parent ? parent->OnDiscardNewItem(item) : E_UNEXPECTED;
}

// ---- configuration sheets ----------------------------------------------------------------------

namespace {

// While a host makes or shows a sheet, dialogs and texts come from the module's own resources,
// where the module carries them (a shared object loaded by class id); a program that links the
// module with its resources keeps its own.
class ModuleResourceScope {
 public:
  ModuleResourceScope() {
    const AcdConfiguratorApp* app = ConfiguratorApp();
    const HINSTANCE own = app ? app->m_hInstance : nullptr;
    // The presence of one known dialog shows whether the module carries resources.
    if (own && ::FindResourceW(own, MAKEINTRESOURCEW(IDD_OBJECTS_LIST), RT_DIALOG)) {
      previous_ = AfxGetResourceHandle();
      AfxSetResourceHandle(own);
    }
  }
  ~ModuleResourceScope() {
    // Null means that nothing was switched, so there is nothing to restore.
    if (previous_) AfxSetResourceHandle(previous_);
  }
  // A copy would restore the previous handle a second time.
  ModuleResourceScope(const ModuleResourceScope&) = delete;
  ModuleResourceScope& operator=(const ModuleResourceScope&) = delete;

 private:
  HINSTANCE previous_ = nullptr;
};

}  // namespace

HRESULT ConfigSheet::Show() {
  if (!sheet_) return E_UNEXPECTED;
  // Must last through DoModal, since pages and texts may be loaded while the sheet is open.
  const ModuleResourceScope resources;
  const int result = sheet_->DoModal();
  constexpr int kOk = 1, kWizardFinish = 12325;
  // Closing the sheet in another way is still a success code, so callers must compare with S_OK to
  // learn whether it was accepted.
  return result == kOk || result == kWizardFinish ? S_OK : S_FALSE;
}

// The default for objects without a sheet; get_ConfigSheet passes this result on.
HRESULT ConfigSheetSupportImpl::CreateSheet(HWND, ConfigurationSheet** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT ConfigSheetSupportImpl::get_ConfigSheet(long lParentWindow, IConfigSheet** ppcfgsheet) {
  if (!ppcfgsheet) return E_POINTER;
  *ppcfgsheet = nullptr;
  CComObject<ConfigSheet>* made = nullptr;
  HRESULT hr = CComObject<ConfigSheet>::CreateInstance(&made);
  if (FAILED(hr)) return hr;
  // Holds the first reference, so the wrapper is destroyed when making the sheet fails.
  CComPtr<CComObject<ConfigSheet>> sheetObject(made);
  const HWND parent = reinterpret_cast<HWND>(static_cast<intptr_t>(lParentWindow));
  const ModuleResourceScope resources;
  ConfigurationSheet* sheet = nullptr;
  // A handle that is no window is replaced by null, and the sheet is made without a parent.
  hr = CreateSheet(IsWindow(parent) ? parent : nullptr, &sheet);
  if (FAILED(hr)) return hr;
  sheetObject->SetSheet(sheet);
  *ppcfgsheet = sheetObject.Detach();
  return S_OK;
}

// ---- the outer collection ----------------------------------------------------------------------

HRESULT TransactionCollection::OnTopChanged(ITransaction* top) {
  // Keeps `top_` on the newest layer after each Begin, Commit and Rollback.
  return QueryInterfaceInto(top, top_);
}

void TransactionCollection::FinalRelease() {
  // `top_` refers to a part on the stack, so it lets go before the stack is cleared.
  top_.Release();
  TransactionStack::FinalRelease();
  database_ = nullptr;
}

HRESULT TransactionCollection::GetqelObjects(IqelObjects** out) {
  return database_ ? database_->GetTarget(out) : E_UNEXPECTED;
}

}  // namespace configurator
