// An ACD group: `ACDGroup`, one "GROUPATTR" object of the directory (priority, routing, waiting
// and service-level times, Q&A URLs) with its waiting loop and its mailbox as sub-objects, all
// edited in one transaction with its fixed members, caller rules and required skills.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "configurator/acd_directory.h"
#include "configurator/acd_loop.h"
#include "configurator/acd_mailbox.h"

// The value identifies the interface to QueryInterface, so it must change if the methods below
// ever do. As an inline constexpr variable it can be defined in this header and still be one
// object for every file that includes it.
inline constexpr IID IID_IACDGroup = {0x41371634, 0x520E, 0x4FEE, {0x85, 0xA0, 0x7F, 0x65, 0x57, 0x40, 0x84, 0xAF}};

// The order of these methods is the vtable layout that callers are compiled against. Inserting,
// removing or reordering one shifts the slots after it, so all callers and all three
// implementations (database part, transaction part, outer object) have to be rebuilt together.
struct IACDGroup : IqelObject {
  // By COM's rules an interface handed out here, as with the loop and the mailbox, carries a
  // reference that the caller releases.
  virtual HRESULT get_Agents(IDynamicCollection** v) = 0;
  virtual HRESULT get_CallerRules(IDynamicCollection** v) = 0;
  virtual HRESULT get_EnterWaitTime(long* v) = 0;
  virtual HRESULT put_EnterWaitTime(long v) = 0;
  virtual HRESULT get_AllAgents(IStaticCollection** v) = 0;
  virtual HRESULT get_CallsQaUrlFields(SAFEARRAY** v) = 0;
  virtual HRESULT get_CallsQaUrl(BSTR* v) = 0;
  virtual HRESULT put_CallsQaUrl(BSTR v) = 0;
  virtual HRESULT get_Loop(IACDLoop** v) = 0;
  virtual HRESULT get_LostCallCampaign(BSTR* v) = 0;
  virtual HRESULT put_LostCallCampaign(BSTR v) = 0;
  virtual HRESULT get_Mailbox(IACDMailbox** v) = 0;
  virtual HRESULT CreateMailbox(IACDMailbox** v) = 0;
  virtual HRESULT DeleteMailbox() = 0;
  virtual HRESULT get_CampaignsQaUrlFields(SAFEARRAY** v) = 0;
  virtual HRESULT get_CampaignsQaUrl(BSTR* v) = 0;
  virtual HRESULT put_CampaignsQaUrl(BSTR v) = 0;
  virtual HRESULT get_Priority(long* v) = 0;
  virtual HRESULT put_Priority(long v) = 0;
  virtual HRESULT get_PriorityClass(long* v) = 0;
  virtual HRESULT put_PriorityClass(long v) = 0;
  virtual HRESULT get_PriorityClasses(SAFEARRAY** v) = 0;
  virtual HRESULT get_RangeWaitTime(long* v) = 0;
  virtual HRESULT put_RangeWaitTime(long v) = 0;
  virtual HRESULT get_RequiredSkillLevel(long* v) = 0;
  virtual HRESULT put_RequiredSkillLevel(long v) = 0;
  virtual HRESULT get_RoutingMode(long* v) = 0;
  virtual HRESULT put_RoutingMode(long v) = 0;
  virtual HRESULT get_RoutingModes(SAFEARRAY** v) = 0;
  virtual HRESULT get_ServiceLevelInterval(long* v) = 0;
  virtual HRESULT put_ServiceLevelInterval(long v) = 0;
  virtual HRESULT get_ServiceLevels(SAFEARRAY** v) = 0;
  virtual HRESULT put_ServiceLevels(SAFEARRAY* v) = 0;
  virtual HRESULT get_Skills(IDynamicCollection** v) = 0;
  virtual HRESULT get_WallDevice(long* v) = 0;
  virtual HRESULT put_WallDevice(long v) = 0;
  virtual HRESULT get_WallDevices(SAFEARRAY** v) = 0;
  // A VARIANT_BOOL holds -1 for true, so test it against VARIANT_FALSE rather than comparing it
  // with 1.
  virtual HRESULT get_EnterWaitTimeApplies(VARIANT_BOOL* v) = 0;
  virtual HRESULT AddQualifiedAgents(IDynamicCollection** v) = 0;
};

DECLARE_INTERFACE_IID(IACDGroup);

// The properties reachable by name through IDispatch. The getter and the setter of a property
// share one number, since the caller's flag tells reading from writing. Members that pass objects
// or arrays, such as Loop or ServiceLevels, are not in the table and can be called through the
// interface only.
BEGIN_DISP_TABLE(IACDGroup)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(5, u"EnterWaitTime", get_EnterWaitTime)
DISP_PROPPUT(5, u"EnterWaitTime", put_EnterWaitTime)
DISP_PROPGET(8, u"CallsQaUrl", get_CallsQaUrl)
DISP_PROPPUT(8, u"CallsQaUrl", put_CallsQaUrl)
DISP_PROPGET(10, u"LostCallCampaign", get_LostCallCampaign)
DISP_PROPPUT(10, u"LostCallCampaign", put_LostCallCampaign)
DISP_PROPGET(15, u"CampaignsQaUrl", get_CampaignsQaUrl)
DISP_PROPPUT(15, u"CampaignsQaUrl", put_CampaignsQaUrl)
DISP_PROPGET(16, u"Priority", get_Priority)
DISP_PROPPUT(16, u"Priority", put_Priority)
DISP_PROPGET(17, u"PriorityClass", get_PriorityClass)
DISP_PROPPUT(17, u"PriorityClass", put_PriorityClass)
DISP_PROPGET(19, u"RangeWaitTime", get_RangeWaitTime)
DISP_PROPPUT(19, u"RangeWaitTime", put_RangeWaitTime)
DISP_PROPGET(20, u"RequiredSkillLevel", get_RequiredSkillLevel)
DISP_PROPPUT(20, u"RequiredSkillLevel", put_RequiredSkillLevel)
DISP_PROPGET(21, u"RoutingMode", get_RoutingMode)
DISP_PROPPUT(21, u"RoutingMode", put_RoutingMode)
DISP_PROPGET(23, u"ServiceLevelInterval", get_ServiceLevelInterval)
DISP_PROPPUT(23, u"ServiceLevelInterval", put_ServiceLevelInterval)
DISP_PROPGET(26, u"WallDevice", get_WallDevice)
DISP_PROPPUT(26, u"WallDevice", put_WallDevice)
END_DISP_TABLE();

// The group's integer entries, in the order a transaction copies them (with the texts and the
// service levels between them, see the transaction part): property, key, value when missing.
#define CONFIGURATOR_GROUP_NUMBERS(X)             \
  X(EnterWaitTime, "ENTERWAITTIME", 7)            \
  X(Priority, "PRIO", 0)                          \
  X(RequiredSkillLevel, "REQSKILLLEV", 1)         \
  X(ServiceLevelInterval, "SLEVELINTERVAL", 300)  \
  X(WallDevice, "WALLDEVICE", -1)

namespace configurator {

// The class of a priority (0 highest ... 4 poor) and the priority a class stands for.
long PriorityClassOf(long priority);
// -1 for a class outside 0..4.
long PriorityOfClass(long priorityClass);

// ---- the parts ---------------------------------------------------------------------------------

// The bottom layer. Its own services (the correlation database, with an empty class value
// standing for the group's Id, and the object factory) are what it offers its loop and mailbox.
class ATL_NO_VTABLE ACDGroupDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                       public ServiceContainer,
                                       public IDispatchImpl<IACDGroup>,
                                       public OwnIdCorrelation,
                                       public IqelObjectsFwd,
                                       public ITpxFwd,
                                       public DatabasePart {
 public:
  // The map is spelled out here, unlike the caller rule's, and adds the three services
  // ICorrelationDatabase, IqelObjects and ITpx. The loop and the mailbox, which get this object as
  // their container, can therefore be served by it as it is served by its own container.
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(ACDGroupDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IACDGroup)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY2(IDispatch, IACDGroup)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY(IqelObjects)
  COM_INTERFACE_ENTRY(ITpx)
  END_COM_MAP()

  ACDGroupDatabase();
  void FinalRelease();
  // The pointer is handed over without an added reference, so whoever wants to keep it must take
  // one.
  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  // The container going takes the mailbox and the loop's use of that service with it.
  HRESULT OnSinkUnadvised(const IID& iid) override;
  // The two GetTarget overloads tell the forwarding bases where to send a call: to the first sink
  // this object's own container has connected for that service. The target is looked up through
  // FirstSink, not kept in a field here, so there is no pointer to go stale when a container
  // leaves.
  HRESULT GetTarget(IqelObjects** out) override { return FirstSink(out); }
  HRESULT GetTarget(ITpx** out) override { return FirstSink(out); }
  using ServiceContainer::FirstSink;

  // IDispatch answers for the group.
  HRESULT GetTypeInfoCount(UINT* n) override { return IDispatchImpl<IACDGroup>::GetTypeInfoCount(n); }
  // Each of these overrides replaces the method in all bases that declare it. Whichever base
  // pointer a call arrives through, it is answered from the group's table.
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return IDispatchImpl<IACDGroup>::GetTypeInfo(i, l, t); }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
    return IDispatchImpl<IACDGroup>::GetIDsOfNames(riid, names, n, l, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a) override {
    return IDispatchImpl<IACDGroup>::Invoke(id, riid, l, f, p, r, e, a);
  }

  // Together with OwnId this completes OwnIdCorrelation. A sub-object passes an empty class value,
  // ValueFor replaces it with OwnId, and the call goes on to the database returned here. For a
  // group with Id "12", a read with class value "" reaches the container's database with "12",
  // while a read that names "7" keeps "7".
  HRESULT OwnDatabase(ICorrelationDatabase** db) override { return FirstSink(db); }
  // The text is lent, not given: ValueFor returns either this or the caller's own argument, so its
  // result must not be freed.
  BSTR OwnId() const override { return id_; }

  // IACDGroup
  HRESULT get_Id(BSTR* v) override { return id_.Get(v); }
  HRESULT put_Id(BSTR v) override { return id_.Put(v); }
  HRESULT get_Name(BSTR* v) override { return ReadText("NAME", v); }
  HRESULT put_Name(BSTR v) override;
  // The three collections come from Member, each from its own slot, so a group whose agents are
  // never asked for never makes that collection.
  HRESULT get_Agents(IDynamicCollection** v) override;
  HRESULT get_CallerRules(IDynamicCollection** v) override;
  HRESULT get_Skills(IDynamicCollection** v) override;
// Turns each row of the number list into a getter and a setter on the record. The WallDevice row,
// for example, reads through ReadNumber("WALLDEVICE", -1, v) and writes through
// WriteNumber("WALLDEVICE", v). The missing value matters in this layer only; the later expansions
// ignore it.
#define CONFIGURATOR_GROUP_NUMBER(name, key, missing)                            \
  HRESULT get_##name(long* v) override { return ReadNumber(key, missing, v); }  \
  HRESULT put_##name(long v) override { return WriteNumber(key, v); }
  CONFIGURATOR_GROUP_NUMBERS(CONFIGURATOR_GROUP_NUMBER)
#undef CONFIGURATOR_GROUP_NUMBER
  HRESULT get_AllAgents(IStaticCollection**) override { return E_UNEXPECTED; }
  // This and the other members answering E_UNEXPECTED are tables or derived values that the outer
  // ACDGroup makes itself. Its overrides do not pass them to a layer, so a call that gets here has
  // bypassed the outer object.
  HRESULT get_CallsQaUrlFields(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_CallsQaUrl(BSTR* v) override;
  HRESULT put_CallsQaUrl(BSTR v) override;
  HRESULT get_Loop(IACDLoop** v) override;
  HRESULT get_LostCallCampaign(BSTR* v) override { return ReadText("LOSTCALLCAMP", v); }
  HRESULT put_LostCallCampaign(BSTR v) override { return Write("LOSTCALLCAMP", NarrowText(v)); }
  // False asks FindMailbox only to look, so reading the property does not create a mailbox.
  HRESULT get_Mailbox(IACDMailbox** v) override { return FindMailbox(false, v); }
  HRESULT CreateMailbox(IACDMailbox** v) override;
  HRESULT DeleteMailbox() override;
  HRESULT get_CampaignsQaUrlFields(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_CampaignsQaUrl(BSTR* v) override;
  HRESULT put_CampaignsQaUrl(BSTR v) override;
  HRESULT get_PriorityClass(long*) override { return E_UNEXPECTED; }
  HRESULT put_PriorityClass(long) override { return E_UNEXPECTED; }
  HRESULT get_PriorityClasses(SAFEARRAY**) override { return E_UNEXPECTED; }
  // The range wait time and the routing mode are not rows of the number list, because their access
  // to the record is written by hand. The two layers above treat them like any other number.
  HRESULT get_RangeWaitTime(long* v) override;
  HRESULT put_RangeWaitTime(long v) override;
  HRESULT get_RoutingMode(long* v) override;
  HRESULT put_RoutingMode(long v) override;
  HRESULT get_RoutingModes(SAFEARRAY**) override { return E_UNEXPECTED; }
  // By COM's rules the returned array belongs to the caller, who destroys it, and an array passed
  // to the setter stays the caller's.
  HRESULT get_ServiceLevels(SAFEARRAY** v) override;
  HRESULT put_ServiceLevels(SAFEARRAY* v) override;
  HRESULT get_WallDevices(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_EnterWaitTimeApplies(VARIANT_BOOL* v) override;
  HRESULT AddQualifiedAgents(IDynamicCollection**) override { return E_UNEXPECTED; }

 private:
  HRESULT Database(ICorrelationDatabase** db);
  HRESULT Read(const char* key, std::string& value);
  HRESULT ReadText(const char* key, BSTR* v);
  HRESULT ReadNumber(const char* key, long missing, long* v);
  // Writes an entry of the record, making the record first when the group has no Id yet.
  HRESULT Write(const std::string& key, const std::string& value);
  // A negative number is stored as an empty value, not as digits: 3 becomes "3" and 0 becomes "0",
  // but -1 becomes "". That lets WallDevice, whose value when missing is -1, be put back to none.
  // No number in the list can therefore be stored as a negative one.
  HRESULT WriteNumber(const char* key, long v) { return Write(key, v < 0 ? std::string() : std::to_string(v)); }
  HRESULT CreateRecord(ICorrelationDatabase* db, const std::string& value);
  // A Q&A URL of the kind (CQaUrl kinds) in the record.
  HRESULT ReadUrl(int kind, BSTR* v);
  // Reading and writing must name the same kind, or a template saved for calls would not be the
  // one read back for them.
  HRESULT WriteUrl(int kind, BSTR v);
  HRESULT FindMailbox(bool create, IACDMailbox** v);
  // The member collection of class C in `slot`, made and served the group's services on first use.
  template <class C>
  HRESULT Member(ServedCollection& slot, IDynamicCollection** v);
  // The service points are constructed after the base classes, so the container part they are
  // given through *this is already complete.
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ServicePoint tpx_{*this, IID_ITpx};
  ObjectId id_;
  // Members are destroyed in reverse order, so the collections go first, then the mailbox and the
  // loop, and only then the Id and the service points they rely on. Keep the service points
  // declared above them.
  ServedObject loop_, mailbox_;
  ServedCollection agents_, callerRules_, skills_;
};

// A working layer: a cache of the record's properties, the loop's and the mailbox's transactions,
// and the mailbox's creation or deletion until the commit.
class ATL_NO_VTABLE ACDGroupTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                          public IDispatchImpl<IACDGroup>,
                                          public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(ACDGroupTransaction, IACDGroup)

  void FinalRelease();
  // The layer below may be the database part or another transaction part, as both offer IACDGroup;
  // this is what lets transactions nest. The query fails for anything else, and parent_ holds a
  // reference for as long as it is set.
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  // One routine serves both directions: toParent tells whether the cached properties go down to
  // parent_ or come up from it. A new cached property has to be handled here, or its edits end
  // with this layer.
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  // The Id is not cached: it goes through every working layer to the bottom one, which alone keeps
  // it. Setting it therefore takes effect at once and is not held back until the commit.
  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override { return GetText(Name_, &IACDGroup::get_Name, v); }
  HRESULT put_Name(BSTR v) override;
  // All layers hand out the same collection, the one made at the bottom. Its pending changes are
  // kept apart by the transaction held on it (agents_, callerRules_, skills_), not by a copy in
  // this layer.
  HRESULT get_Agents(IDynamicCollection** v) override { return parent_->get_Agents(v); }
  HRESULT get_CallerRules(IDynamicCollection** v) override { return parent_->get_CallerRules(v); }
  HRESULT get_Skills(IDynamicCollection** v) override { return parent_->get_Skills(v); }
// Here a row becomes a cached field: the getter goes through GetLong with the matching IACDGroup
// getter, the setter changes only the field. The key and the missing value are unused, which is
// why the two extra rows below can pass "" and 0.
#define CONFIGURATOR_GROUP_NUMBER(name, key, missing)                                     \
  HRESULT get_##name(long* v) override { return GetLong(name##_, &IACDGroup::get_##name, v); } \
  HRESULT put_##name(long v) override { return SetLong(name##_, v); }
  CONFIGURATOR_GROUP_NUMBERS(CONFIGURATOR_GROUP_NUMBER)
  CONFIGURATOR_GROUP_NUMBER(RangeWaitTime, "", 0)
  CONFIGURATOR_GROUP_NUMBER(RoutingMode, "", 0)
#undef CONFIGURATOR_GROUP_NUMBER
  HRESULT get_AllAgents(IStaticCollection**) override { return E_UNEXPECTED; }
  HRESULT get_CallsQaUrlFields(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_CallsQaUrl(BSTR* v) override { return GetText(CallsQaUrl_, &IACDGroup::get_CallsQaUrl, v); }
  HRESULT put_CallsQaUrl(BSTR v) override { return SetString(CallsQaUrl_, v); }
  // The loop is always the database part's own object, so this layer has nothing to decide; edits
  // to it are held by the transaction in loop_.
  HRESULT get_Loop(IACDLoop** v) override { return parent_->get_Loop(v); }
  HRESULT get_LostCallCampaign(BSTR* v) override {
    return GetText(LostCallCampaign_, &IACDGroup::get_LostCallCampaign, v);
  }
  HRESULT put_LostCallCampaign(BSTR v) override { return SetString(LostCallCampaign_, v); }
  // Unlike the loop, the mailbox can come and go within a transaction. This layer has to take its
  // own pending creation or deletion into account before it asks the one below, so this cannot be
  // a plain pass-through.
  HRESULT get_Mailbox(IACDMailbox** v) override;
  HRESULT CreateMailbox(IACDMailbox** v) override;
  HRESULT DeleteMailbox() override;
  HRESULT get_CampaignsQaUrlFields(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_CampaignsQaUrl(BSTR* v) override { return GetText(CampaignsQaUrl_, &IACDGroup::get_CampaignsQaUrl, v); }
  HRESULT put_CampaignsQaUrl(BSTR v) override { return SetString(CampaignsQaUrl_, v); }
  HRESULT get_PriorityClass(long*) override { return E_UNEXPECTED; }
  HRESULT put_PriorityClass(long) override { return E_UNEXPECTED; }
  HRESULT get_PriorityClasses(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_RoutingModes(SAFEARRAY**) override { return E_UNEXPECTED; }
  HRESULT get_ServiceLevels(SAFEARRAY** v) override;
  HRESULT put_ServiceLevels(SAFEARRAY* v) override;
  HRESULT get_WallDevices(SAFEARRAY**) override { return E_UNEXPECTED; }
  // The question is passed down without any of this layer's cached values, so an edit that is
  // still pending here does not influence the answer.
  HRESULT get_EnterWaitTimeApplies(VARIANT_BOOL* v) override { return parent_->get_EnterWaitTimeApplies(v); }
  HRESULT AddQualifiedAgents(IDynamicCollection**) override { return E_UNEXPECTED; }

 private:
  // The member pointer names the getter that belongs to the field, so one helper serves all text
  // properties. Field and getter must match, or one property would answer with the text of
  // another.
  HRESULT GetText(BSTR field, HRESULT (IACDGroup::*get)(BSTR*), BSTR* v);
  HRESULT GetLong(long field, HRESULT (IACDGroup::*get)(long*), long* v);
  void Clear();
  CComPtr<IACDGroup> parent_;
  // The member collections' transactions, begun and ended with this one.
  HRESULT BeginMembers();
  // The closing step is a parameter, so commit and rollback can share one walk over the three
  // collections, and a collection added there is covered by both.
  HRESULT EndMembers(HRESULT (HeldTransaction::*end)());
  // Declared after parent_ and so destroyed before it: the layer below is still there while the
  // held transactions go.
  HeldTransaction loop_, mailbox_, agents_, callerRules_, skills_;
  bool mailboxCreated_ = false;
  // Kept apart from mailboxCreated_ because the two undo differently: a creation must be taken
  // back on rollback, while a deletion that is only pending has not touched anything yet.
  bool mailboxDeletePending_ = false;
  // These are plain pointers that free nothing by themselves. Each text must be released before it
  // is replaced and when the layer ends; the same goes for the array in serviceLevels_.
  BSTR Name_ = nullptr, CallsQaUrl_ = nullptr, LostCallCampaign_ = nullptr, CampaignsQaUrl_ = nullptr;
  // The zeros are only starting contents, not defaults. The value for a missing entry, such as 300
  // for ServiceLevelInterval, comes from the database part's ReadNumber.
  long EnterWaitTime_ = 0, Priority_ = 0, RangeWaitTime_ = 0, RequiredSkillLevel_ = 0, RoutingMode_ = 0,
       ServiceLevelInterval_ = 0, WallDevice_ = 0;
  SAFEARRAY* serviceLevels_ = nullptr;
};

// The configuration sheet of one group, given the group, the object factory, the login text of
// the connection (for the wave player of its waiting-loop page) and the parent window: the group
// sheet unless another is installed (tests install their own; null restores the group sheet).
using ACDGroupSheetFactory =
    std::function<HRESULT(IACDGroup*, IqelObjects*, const std::string&, HWND, ConfigurationSheet**)>;
// The factory belongs to no single group, so it applies to all of them. A test that installs its
// own has to pass null afterwards, or later sheets are still made by it.
void SetACDGroupSheetFactory(ACDGroupSheetFactory factory);

// The declaration is enough here, as Qualified only takes a reference to a vector of it. Code that
// creates or fills such a vector needs the full type.
struct QualifiedAgent;

// One group: the outer object over its layers, with the derived tables it makes itself.
class ATL_NO_VTABLE ACDGroup : public LayeredObject<IACDGroup>, public ConfigSheetSupportImpl {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(ACDGroup)
  COM_INTERFACE_ENTRY(IACDGroup)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()

  ACDGroup();
  ~ACDGroup() override;
  static int LiveObjects();

  // Stored properties are passed to top_, the uppermost layer, so a read sees the edits of an open
  // transaction before they reach the record.
  HRESULT get_Agents(IDynamicCollection** v) override { return top_->get_Agents(v); }
  HRESULT get_CallerRules(IDynamicCollection** v) override { return top_->get_CallerRules(v); }
  HRESULT get_Skills(IDynamicCollection** v) override { return top_->get_Skills(v); }
#define CONFIGURATOR_GROUP_NUMBER(name, key, missing)                    \
  HRESULT get_##name(long* v) override { return top_->get_##name(v); } \
  HRESULT put_##name(long v) override { return top_->put_##name(v); }
  CONFIGURATOR_GROUP_NUMBERS(CONFIGURATOR_GROUP_NUMBER)
  CONFIGURATOR_GROUP_NUMBER(RangeWaitTime, "", 0)
  CONFIGURATOR_GROUP_NUMBER(RoutingMode, "", 0)
#undef CONFIGURATOR_GROUP_NUMBER
  HRESULT get_AllAgents(IStaticCollection** v) override;
  HRESULT get_CallsQaUrlFields(SAFEARRAY** v) override;
  HRESULT get_CallsQaUrl(BSTR* v) override { return top_->get_CallsQaUrl(v); }
  HRESULT put_CallsQaUrl(BSTR v) override { return top_->put_CallsQaUrl(v); }
  HRESULT get_Loop(IACDLoop** v) override { return top_->get_Loop(v); }
  HRESULT get_LostCallCampaign(BSTR* v) override { return top_->get_LostCallCampaign(v); }
  HRESULT put_LostCallCampaign(BSTR v) override { return top_->put_LostCallCampaign(v); }
  HRESULT get_Mailbox(IACDMailbox** v) override { return top_->get_Mailbox(v); }
  HRESULT CreateMailbox(IACDMailbox** v) override { return top_->CreateMailbox(v); }
  HRESULT DeleteMailbox() override { return top_->DeleteMailbox(); }
  HRESULT get_CampaignsQaUrlFields(SAFEARRAY** v) override;
  HRESULT get_CampaignsQaUrl(BSTR* v) override { return top_->get_CampaignsQaUrl(v); }
  HRESULT put_CampaignsQaUrl(BSTR v) override { return top_->put_CampaignsQaUrl(v); }
  HRESULT get_PriorityClass(long* v) override;
  // Five classes stand for many priorities, so the conversion loses detail: setting the class that
  // was just read can replace a finer priority with the one PriorityOfClass gives for it. A class
  // outside 0 to 4 has no priority, and PriorityOfClass marks it with -1.
  HRESULT put_PriorityClass(long v) override;
  HRESULT get_PriorityClasses(SAFEARRAY** v) override;
  HRESULT get_RoutingModes(SAFEARRAY** v) override;
  HRESULT get_ServiceLevels(SAFEARRAY** v) override { return top_->get_ServiceLevels(v); }
  HRESULT put_ServiceLevels(SAFEARRAY* v) override { return top_->put_ServiceLevels(v); }
  HRESULT get_WallDevices(SAFEARRAY** v) override;
  HRESULT get_EnterWaitTimeApplies(VARIANT_BOOL* v) override { return top_->get_EnterWaitTimeApplies(v); }
  HRESULT AddQualifiedAgents(IDynamicCollection** v) override;
  void FinalRelease();

  HRESULT CreateSheet(HWND parent, ConfigurationSheet** out) override;

 protected:
  // The part is returned as a layer for the stack and also noted in database_, which gives this
  // object the concrete class and not just its interfaces.
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<ACDGroupDatabase>(out, &database_); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ACDGroupTransaction>(out); }

 private:
  // The agents that qualify through the group's required skills, in the order of all agents.
  HRESULT Qualified(std::vector<QualifiedAgent>& out);
  // No reference is counted here, so the pointer is good only while the stack still holds its
  // bottom layer, and it is null until CreateDatabase has run.
  CComObject<ACDGroupDatabase>* database_ = nullptr;  // the bottom layer, held by the stack
};

// A new group without an Id, not attached; one reference.
HRESULT CreateACDGroup(IACDGroup** out);

}  // namespace configurator
