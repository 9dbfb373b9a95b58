// Layered configuration objects. An object is a stack of parts: the Database part at the bottom
// reads and writes the server through the services its parent advised on it; each Transaction
// part above it is a working copy that holds edits until they are committed into the part below
// or rolled back. Collections follow the same scheme with item lists, recording what a layer
// added and removed.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "atl/atlcom.h"
#include "com/ocidl.h"
#include "win32/winuser.h"
#include "configurator/dynamic_collection.h"
#include "configurator/interfaces.h"
#include "configurator/tpx.h"

inline constexpr IID IID_ITransaction = {0x3C3328E7, 0x41F2, 0x43D7, {0xBE, 0x2B, 0xE2, 0x8F, 0x6D, 0x94, 0xDC, 0x4C}};

struct ITransaction : IUnknown {
  virtual HRESULT Begin() = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Rollback() = 0;
};

DECLARE_INTERFACE_IID(ITransaction);

namespace configurator {

// ---- service connection points -----------------------------------------------------------------

class ServiceContainer;

// One incoming service (ICorrelationDatabase, IqelObjects, ITpx) of a part. The sinks are held
// as the queried service interface, one reference each; the point counts through its container.
class ServicePoint final : public IConnectionPoint {
 public:
  ServicePoint(ServiceContainer& owner, const IID& iid) : owner_(owner), iid_(iid) {}
  ServicePoint(const ServicePoint&) = delete;
  ServicePoint& operator=(const ServicePoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  const IID& Iid() const { return iid_; }
  // The first sink, uncounted; null when none.
  IUnknown* First() const { return sinks_.empty() ? nullptr : sinks_.front().second.p; }

 private:
  ServiceContainer& owner_;
  const IID& iid_;
  std::vector<std::pair<DWORD, CComPtr<IUnknown>>> sinks_;
  DWORD next_ = 1;
};

// The connection-point container of a Database part, with hooks run after a sink arrives or goes.
class ServiceContainer : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  virtual IUnknown* ContainerUnknown() = 0;
  // A failure undoes the advise that ran it.
  virtual HRESULT OnSinkAdvised(const IID&) { return S_OK; }
  virtual HRESULT OnSinkUnadvised(const IID&) { return S_OK; }
  virtual ~ServiceContainer() = default;

  ServicePoint* Point(const IID& iid);
  std::size_t PointCount() const { return points_.size(); }
  ServicePoint* PointAt(std::size_t i) { return points_[i]; }
  // The first sink of a point, queried for T with one reference; E_UNEXPECTED when none.
  template <class T>
  HRESULT FirstSink(T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ServicePoint* p = Point(IidOf<T>());
    IUnknown* sink = p ? p->First() : nullptr;
    if (!sink) return E_UNEXPECTED;
    return sink->QueryInterface(IidOf<T>(), reinterpret_cast<void**>(out));
  }

 protected:
  void Offer(ServicePoint& point) { points_.push_back(&point); }

 private:
  std::vector<ServicePoint*> points_;
};

// Forwards the object factory to the first sink of the container's IqelObjects point.
class IqelObjectsFwd : public IqelObjects {
 public:
  virtual HRESULT GetTarget(IqelObjects** out) = 0;
  HRESULT GetQueueAgents(IDynamicCollection** ppcol) override;
  HRESULT GetACDGroups(IDynamicCollection** ppcol) override;
  HRESULT GetACDLoopPlaybackFiles(IDynamicCollection** ppcol) override;
  HRESULT GetACDSkills(IDynamicCollection** ppcol) override;
  HRESULT GetUserGroups(IStaticCollection** ppcol) override;
  HRESULT GetUsers(IDynamicCollection** ppcol) override;
  HRESULT GetCalendarProfiles(IDynamicCollection** ppcol) override;
  HRESULT GetDayProfiles(IDynamicCollection** ppcol) override;
  virtual ~IqelObjectsFwd() = default;
};

// Forwards the login record's getters to the first sink of the container's ITpx point.
class ITpxFwd : public IDispatchImpl<ITpx> {
 public:
  virtual HRESULT GetTarget(ITpx** out) = 0;
  HRESULT GetProfileName(BSTR* value) override;
  HRESULT GetServerName(BSTR* value) override;
  HRESULT GetUserName(BSTR* value) override;
  HRESULT GetPasswordValue(long* value) override;
  virtual ~ITpxFwd() = default;
};

// ---- parts -------------------------------------------------------------------------------------

// The bottom layer: it cannot be begun, committed or rolled back.
class DatabasePart : public ITransaction {
 public:
  HRESULT Begin() override { return E_NOTIMPL; }
  HRESULT Commit() override { return E_NOTIMPL; }
  HRESULT Rollback() override { return E_NOTIMPL; }
  virtual ~DatabasePart() = default;
};

// A working layer. Reads pass through to the parent until the first change, which copies every
// property of the parent into the layer; Commit writes the layer into the parent when changed.
class TransactionPart : public ITransaction {
 public:
  HRESULT Begin() override { return S_OK; }
  HRESULT Commit() override;
  HRESULT Rollback() override { return S_OK; }
  virtual ~TransactionPart() = default;
  virtual HRESULT AttachParent(IUnknown*) { return S_OK; }
  virtual HRESULT CopyState(bool /*toParent*/) { return S_OK; }

 protected:
  // Copies the parent's properties into the layer at the first change.
  HRESULT Open();
  // Stores a copy of a new string (compared by buffer, not by contents) and marks the layer.
  HRESULT SetString(BSTR& field, BSTR value);
  // The same for an array: a new one replaces the stored one (destroyed first) by a copy; an
  // error of the destroy or the copy is returned without marking (a failed copy leaves none).
  HRESULT SetArray(SAFEARRAY*& field, SAFEARRAY* value);
  // Stores an integer or a flag, marking the layer only when it differs from the stored one.
  HRESULT SetLong(long& field, long value);
  bool opened_ = false;
  bool modified_ = false;
};

// The transaction a working layer holds on an object it reaches (a field collection, a member
// collection, a day profile): begun with the layer and ended with it.
class HeldTransaction {
 public:
  HeldTransaction() = default;
  HeldTransaction(const HeldTransaction&) = delete;
  HeldTransaction& operator=(const HeldTransaction&) = delete;

  // Begins a transaction on `object` and holds it in place of any held one; a failure
  // leaves what was held.
  HRESULT Begin(IUnknown* object);
  // Ends the held transaction and lets it go; S_OK when none is held. A failure keeps it.
  HRESULT Commit() { return End(&ITransaction::Commit); }
  HRESULT Rollback() { return End(&ITransaction::Rollback); }
  void Reset() { held_.Release(); }
  ITransaction* Get() const { return held_; }

 private:
  HRESULT End(HRESULT (ITransaction::*end)());
  CComPtr<ITransaction> held_;
};

// An object that a Database part makes for its fields, members or sub-objects and serves with its
// own services: the object's references to the part, through those services, do not keep the
// part alive.
class ServedObject {
 public:
  using Root = CComObjectRootEx<CComSingleThreadModel>;
  ServedObject() = default;
  ServedObject(const ServedObject&) = delete;
  ServedObject& operator=(const ServedObject&) = delete;

  // Takes `object` (its one reference) and advises it each of the `services` that `own` (the
  // part, counted by `root`) answers, in order. On a failure it takes back what it advised and
  // releases the object.
  HRESULT Serve(Root& root, IUnknown* own, IUnknown* object, std::vector<const IID*> services);
  // Takes back the advises, the last first, and releases the object.
  void Release(Root& root);
  // Takes back the advise of one service; the object stays held.
  void Withdraw(Root& root, const IID& service);
  IUnknown* Object() const { return object_; }

 private:
  // Unadvises the first `count` services from `object`.
  void Unadvise(Root& root, IUnknown* object, std::size_t count);
  CComPtr<IUnknown> object_;
  std::vector<const IID*> services_;
  std::vector<DWORD> cookies_;
};

// A served collection.
class ServedCollection : public ServedObject {
 public:
  HRESULT Serve(Root& root, IUnknown* own, IDynamicCollection* collection, std::vector<const IID*> services) {
    return ServedObject::Serve(root, own, collection, std::move(services));
  }
  IDynamicCollection* Get() const { return static_cast<IDynamicCollection*>(Object()); }
};

// The module and interfaces of a part class `x` of an object with interface I: a working layer,
// and a bottom layer that holds the object's service connection points.
#define CONFIGURATOR_TRANSACTION_PART(x, I)   \
  DECLARE_OBJECT_MODULE(ConfiguratorModule()) \
  BEGIN_COM_MAP(x)                            \
  COM_INTERFACE_ENTRY(ITransaction)           \
  COM_INTERFACE_ENTRY(I)                      \
  COM_INTERFACE_ENTRY(IqelObject)             \
  COM_INTERFACE_ENTRY(IDispatch)              \
  END_COM_MAP()
#define CONFIGURATOR_DATABASE_PART(x, I)         \
  DECLARE_OBJECT_MODULE(ConfiguratorModule())    \
  BEGIN_COM_MAP(x)                               \
  COM_INTERFACE_ENTRY(ITransaction)              \
  COM_INTERFACE_ENTRY(IConnectionPointContainer) \
  COM_INTERFACE_ENTRY(I)                         \
  COM_INTERFACE_ENTRY(IqelObject)                \
  COM_INTERFACE_ENTRY(IDispatch)                 \
  END_COM_MAP()

// ---- the outer object --------------------------------------------------------------------------

// The layer stack of an outer object; its connection points are those of the Database part.
class TransactionStack : public IConnectionPointContainer, public ITransaction {
 public:
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
  virtual ~TransactionStack() = default;

  HRESULT FinalConstruct();
  void FinalRelease();
  std::size_t Depth() const { return stack_.size(); }

 protected:
  virtual HRESULT CreateDatabase(ITransaction** out) = 0;
  virtual HRESULT CreateTransaction(ITransaction** out) = 0;
  virtual HRESULT OnTopChanged(ITransaction*) { return S_OK; }

 private:
  HRESULT Pop(HRESULT (ITransaction::*end)());
  std::vector<CComPtr<ITransaction>> stack_;
};

// Creates a part as an ATL object and hands out its ITransaction.
template <class Part>
HRESULT CreatePart(ITransaction** out, CComObject<Part>** part = nullptr) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComObject<Part>* p = nullptr;
  const HRESULT hr = CComObject<Part>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  p->AddRef();
  *out = static_cast<ITransaction*>(p);
  if (part) *part = p;
  return S_OK;
}

// The outer object of a configuration object with interface I over its layers: it keeps the
// top layer as I, and every call of I goes there (a class adds its own calls of I the same way).
template <class I>
class ATL_NO_VTABLE LayeredObject : public CComObjectRootEx<CComSingleThreadModel>,
                                    public IDispatchImpl<I>,
                                    public TransactionStack {
 public:
  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); }
  void FinalRelease() {
    top_.Release();
    TransactionStack::FinalRelease();
  }

  HRESULT get_Id(BSTR* v) override { return top_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return top_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override { return top_->get_Name(v); }
  HRESULT put_Name(BSTR v) override { return top_->put_Name(v); }

 protected:
  HRESULT OnTopChanged(ITransaction* top) override { return QueryInterfaceInto(top, top_); }
  CComPtr<I> top_;
};

// The interfaces and construction of a concrete outer object class `x` with interface I.
#define CONFIGURATOR_LAYERED_OBJECT(x, I)        \
  DECLARE_OBJECT_MODULE(ConfiguratorModule())    \
  DECLARE_PROTECT_FINAL_CONSTRUCT()              \
  BEGIN_COM_MAP(x)                               \
  COM_INTERFACE_ENTRY(I)                         \
  COM_INTERFACE_ENTRY(IqelObject)                \
  COM_INTERFACE_ENTRY(IDispatch)                 \
  COM_INTERFACE_ENTRY(IConnectionPointContainer) \
  COM_INTERFACE_ENTRY(ITransaction)              \
  END_COM_MAP()

// ---- collections -------------------------------------------------------------------------------

// The item list of both parts of a collection; new items are made by the Database part.
class CollectionItems : public IDynamicCollectionImpl {
 public:
  HRESULT CreateItem(VARIANT* newItem) override { return CreateItemInDatabase(newItem); }
  virtual HRESULT CreateItemInDatabase(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT OnDiscardNewItem(VARIANT) { return S_OK; }
  // Appends an item without running OnAdd (a load from the server).
  HRESULT Append(IUnknown* item);
  // Releases every item without the ClearAll override.
  void ReleaseItems() { IDynamicCollectionImpl::ClearAll(); }
};

// The Database part of a collection: the stored list, the services its parent advised (which it
// also offers to its items), and the loading of the list once both main services are there.
class ATL_NO_VTABLE CollectionDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                         public ServiceContainer,
                                         public ICorrelationDatabaseFwd,
                                         public ITpxFwd,
                                         public CollectionItems,
                                         public IqelObjectsFwd,
                                         public DatabasePart {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(CollectionDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY2(IDispatch, IDynamicCollection)
  COM_INTERFACE_ENTRY(IqelObjects)
  COM_INTERFACE_ENTRY(ITpx)
  END_COM_MAP()

  CollectionDatabase();
  ~CollectionDatabase() override;
  void FinalRelease();

  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  HRESULT OnSinkAdvised(const IID&) override;
  HRESULT GetTarget(ICorrelationDatabase** out) override { return FirstSink(out); }
  HRESULT GetTarget(IqelObjects** out) override { return FirstSink(out); }
  HRESULT GetTarget(ITpx** out) override { return FirstSink(out); }

  // Offers this part's service `iid` to an item; the item's reference to this part is not
  // counted, and this part holds the item until it is unadvised.
  HRESULT AdviseItem(IUnknown* item, const IID& iid);
  HRESULT UnadviseItem(IUnknown* item, const IID& iid);
  HRESULT AdviseItemServices(IUnknown* item);
  HRESULT UnadviseItemServices(IUnknown* item);
  HRESULT UnadviseItemVariant(const VARIANT& item);
  HRESULT UnadviseAllItems(const IID& iid);

  static int LiveObjects();

 private:
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ServicePoint tpx_{*this, IID_ITpx};
  struct Advised {
    CComPtr<IUnknown> item;
    DWORD cookie;
  };
  std::map<std::pair<IUnknown*, const IID*>, Advised> advised_;
};

// The Transaction part of a collection: its own list, and what it added and removed.
class ATL_NO_VTABLE CollectionTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                            public CollectionItems,
                                            public TransactionPart {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(CollectionTransaction)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  CollectionTransaction();
  ~CollectionTransaction() override;
  void FinalRelease();

  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;
  HRESULT AttachParent(IUnknown* parent) override;
  HRESULT OnAdd(VARIANT item) override;
  HRESULT OnRemove(VARIANT item) override;
  HRESULT CreateItemInDatabase(VARIANT* newItem) override;
  HRESULT OnDiscardNewItem(VARIANT item) override;

  IDynamicCollection* Added() const { return added_; }
  IDynamicCollection* Removed() const { return removed_; }

 protected:
  bool itemTransactions_ = false;

 private:
  // The parent as a collection part (for the calls that are not in IDynamicCollection).
  CollectionItems* ParentItems() const;
  CComPtr<IDynamicCollection> added_;
  CComPtr<IDynamicCollection> removed_;
  CComPtr<IDynamicCollection> parent_;
};

// A collection transaction that begins a transaction on every item with its own.
class ATL_NO_VTABLE ItemTransactionsCollection : public CollectionTransaction {
 public:
  ItemTransactionsCollection() { itemTransactions_ = true; }
};

// A configuration sheet run modally; tests and the wizard framework supply it.
class ConfigurationSheet {
 public:
  virtual ~ConfigurationSheet() = default;
  // The modal loop's end code.
  virtual int DoModal() = 0;
};

class ATL_NO_VTABLE ConfigSheet : public CComObjectRootEx<CComSingleThreadModel>, public IConfigSheet {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(ConfigSheet)
  COM_INTERFACE_ENTRY(IConfigSheet)
  END_COM_MAP()
  virtual ~ConfigSheet() { delete sheet_; }
  // S_OK for OK or Finish, S_FALSE for any other end; E_UNEXPECTED without a sheet.
  HRESULT Show() override;
  void SetSheet(ConfigurationSheet* sheet) { sheet_ = sheet; }

 private:
  ConfigurationSheet* sheet_ = nullptr;
};

// A collection's configuration sheet; the base offers none.
class ConfigSheetSupportImpl : public IConfigSheetSupport {
 public:
  HRESULT get_ConfigSheet(long lParentWindow, IConfigSheet** ppcfgsheet) override;
  virtual ~ConfigSheetSupportImpl() = default;
  virtual HRESULT CreateSheet(HWND parent, ConfigurationSheet** out);
};

// The outer collection: every collection call goes to the top layer.
class ATL_NO_VTABLE TransactionCollection : public ConfigSheetSupportImpl,
                                            public IDispatchImpl<IDynamicCollection>,
                                            public TransactionStack {
 public:
  HRESULT get_Count(long* plCount) override { return top_->get_Count(plCount); }
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override { return top_->Item(varPos, pvarItem); }
  HRESULT get__NewEnum(IUnknown** ppunkEnum) override { return top_->get__NewEnum(ppunkEnum); }
  HRESULT Refresh() override { return top_->Refresh(); }
  HRESULT GetEntriesUpdateId(unsigned long* pulUpdateId, unsigned int* puiEntriesNumber) override {
    return top_->GetEntriesUpdateId(pulUpdateId, puiEntriesNumber);
  }
  HRESULT ClearItem(VARIANT varItem) override { return top_->ClearItem(varItem); }
  HRESULT Add(VARIANT varItem) override { return top_->Add(varItem); }
  HRESULT AddAt(VARIANT varPos, VARIANT varItem) override { return top_->AddAt(varPos, varItem); }
  HRESULT AddNew(VARIANT* pvarItem) override { return top_->AddNew(pvarItem); }
  HRESULT AddNewAt(VARIANT varPos, VARIANT* pvarItem) override { return top_->AddNewAt(varPos, pvarItem); }
  HRESULT Remove(VARIANT varItem) override { return top_->Remove(varItem); }
  HRESULT RemoveAt(VARIANT varPos) override { return top_->RemoveAt(varPos); }

  // The object factory advised on the Database part.
  virtual HRESULT GetqelObjects(IqelObjects** out);
  void FinalRelease();

 protected:
  // Creates the bottom layer of a concrete collection and keeps it as its Database part.
  template <class Part>
  HRESULT CreateDatabaseOf(ITransaction** out) {
    CComObject<Part>* part = nullptr;
    const HRESULT hr = CreatePart<Part>(out, &part);
    if (SUCCEEDED(hr)) database_ = part;
    return hr;
  }
  HRESULT OnTopChanged(ITransaction* top) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<CollectionTransaction>(out); }
  CollectionDatabase* database_ = nullptr;  // the bottom layer, held by the stack

 private:
  CComPtr<IDynamicCollection> top_;
};

// The interfaces and construction of a concrete layered collection class `x`.
#define CONFIGURATOR_COLLECTION_OBJECT(x)                                 \
  DECLARE_OBJECT_MODULE(ConfiguratorModule())                             \
  DECLARE_PROTECT_FINAL_CONSTRUCT()                                       \
  BEGIN_COM_MAP(x)                                                        \
  COM_INTERFACE_ENTRY(IDynamicCollection)                                 \
  COM_INTERFACE_ENTRY(IStaticCollection)                                  \
  COM_INTERFACE_ENTRY(IDispatch)                                          \
  COM_INTERFACE_ENTRY(IConfigSheetSupport)                                \
  COM_INTERFACE_ENTRY(IConnectionPointContainer)                          \
  COM_INTERFACE_ENTRY(ITransaction)                                       \
  END_COM_MAP()                                                           \
  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); } \
  void FinalRelease() { TransactionCollection::FinalRelease(); }

// The position of a VARIANT item in a list by object identity; -1 when absent.
long FindItem(const std::vector<CComVariant>& items, const VARIANT& item);
// A VARIANT that holds an object.
inline bool IsObjectItem(const VARIANT& v) { return v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH; }

}  // namespace configurator
