// ACD skills: `ACDSkill`, a named capability (a "GROUPATTR" object marked "SKILL") whose agents
// hold it at a level, and `ACDSkills`, every skill the logged-in user may see. A skill's agents
// are links (`ACDSkillAgent`) stored in the skill's "GROUP" object: the key carries the level
// ("<tick>,SL=<level>"), the value names the agent.
#pragma once

#include <string>

#include "configurator/acd_directory.h"
#include "configurator/queue_agents.h"

inline constexpr IID IID_IACDSkill = {0xD8BFEB6C, 0x81E5, 0x4457, {0x86, 0x50, 0xED, 0x47, 0x17, 0x6F, 0xA1, 0x39}};
inline constexpr IID IID_IACDSkillAgent = {0xB22259E7, 0xB0CA, 0x4F2F, {0xAE, 0x78, 0x44, 0x92, 0x1B, 0xAB, 0xBF, 0xA4}};
inline constexpr IID IID_IACDSkills = {0x6D0B3C51, 0x2E4A, 0x4C83, {0x9B, 0x1F, 0x5A, 0x27, 0xE0, 0x4D, 0x61, 0x92}};

// The interface is called through its vtable, so the order of the methods is part of the contract:
// a method put between existing ones shifts the slots of those after it and breaks callers built
// against the old layout.
struct IACDSkill : IqelObject {
  virtual HRESULT get_Agents(IDynamicCollection** v) = 0;
  virtual HRESULT get_Mandatory(long* v) = 0;
  virtual HRESULT put_Mandatory(long v) = 0;
};

struct IACDSkillAgent : IqelObject {
  virtual HRESULT get_Agent(IQueueAgent** v) = 0;
  virtual HRESULT put_Agent(IQueueAgent* v) = 0;
  virtual HRESULT get_Level(long* v) = 0;
  virtual HRESULT put_Level(long v) = 0;
};

struct IACDSkills : IDispatch {
  virtual HRESULT FindById(BSTR id, IACDSkill** out) = 0;
};

DECLARE_INTERFACE_IID(IACDSkill);
DECLARE_INTERFACE_IID(IACDSkillAgent);
DECLARE_INTERFACE_IID(IACDSkills);

// Agents has no entry here, so a late-bound caller reaches Ids 1, 2 and 4 only, and the links are
// had through the vtable.
BEGIN_DISP_TABLE(IACDSkill)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(4, u"Mandatory", get_Mandatory)
DISP_PROPPUT(4, u"Mandatory", put_Mandatory)
END_DISP_TABLE();

// Id has a getter alone because both layers of a link answer E_NOTIMPL to put_Id. Agent is left to
// vtable callers.
BEGIN_DISP_TABLE(IACDSkillAgent)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(4, u"Level", get_Level)
DISP_PROPPUT(4, u"Level", put_Level)
END_DISP_TABLE();

BEGIN_DISP_TABLE(IACDSkills)
DISP_METHOD_RET(1, u"FindById", FindById)
END_DISP_TABLE();

namespace configurator {

// The levels a link accepts: every key then stays within the directory's 15 key characters.
inline constexpr long kMinSkillLevel = 0;
// The upper bound is tied to the key's length: ",SL=" takes 4 characters and "100" takes 3, which
// leaves 15 - 4 - 3 = 8 for the tick. A four-digit level would cut that to 7, so don't raise the
// bound without checking the tick's width.
inline constexpr long kMaxSkillLevel = 100;
// Both bounds are inclusive: 0 and 100 pass, -1 and 101 do not.
inline bool IsSkillLevel(long level) { return level >= kMinSkillLevel && level <= kMaxSkillLevel; }

// ---- the link of a skill and an agent ----------------------------------------------------------

// The bottom layer: the agent (set once) and its level, read from the key of its entry.
class ATL_NO_VTABLE ACDSkillAgentDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                            public ServiceContainer,
                                            public IDispatchImpl<IACDSkillAgent>,
                                            public DatabasePart {
 public:
  CONFIGURATOR_DATABASE_PART(ACDSkillAgentDatabase, IACDSkillAgent)

  ACDSkillAgentDatabase();
  void FinalRelease() { agent_.Release(); }
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR) override { return E_NOTIMPL; }
  // The outer ACDSkillAgent overrides both name accessors instead of passing them down, so this
  // layer has no name to give; a caller that goes straight to the layer gets E_NOTIMPL.
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Agent(IQueueAgent** v) override;
  HRESULT put_Agent(IQueueAgent* v) override;
  HRESULT get_Level(long* v) override;
  // The level is part of the entry's key and not of its value, so a changed level means a
  // different key: level 50 sits under a key ending in ",SL=50", level 80 under one ending in
  // ",SL=80".
  HRESULT put_Level(long v) override;

 private:
  // The agent's Id and the key of its entry (empty, S_FALSE, when it has none).
  HRESULT FindEntry(ICorrelationDatabase* db, std::string& agentId, std::string& key);
  // The points are built from *this. That works in a member initializer because the
  // ServiceContainer base is constructed before any member.
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  // Null until put_Agent has supplied an agent, so code that uses it has to allow for a link
  // without one.
  CComPtr<IQueueAgent> agent_;
};

// A working layer: the cached level, and the agent's own transaction held open with it.
class ATL_NO_VTABLE ACDSkillAgentTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                               public IDispatchImpl<IACDSkillAgent>,
                                               public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(ACDSkillAgentTransaction, IACDSkillAgent)

  void FinalRelease();
  // The layer below is asked for IACDSkillAgent, so the parent may be the database part or another
  // working layer. The attach fails when the parent lacks the interface, and parent_ must be set
  // before a method that goes through it is called.
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Agent(IQueueAgent** v) override;
  HRESULT put_Agent(IQueueAgent* v) override;
  HRESULT get_Level(long* v) override;
  HRESULT put_Level(long v) override;

 private:
  HRESULT Hold(IQueueAgent* agent);
  CComPtr<IACDSkillAgent> parent_;
  CComPtr<IQueueAgent> agent_;
  HeldTransaction agentTransaction_;
  // Starts at the top of the accepted range. If kMaxSkillLevel is ever lowered, this value has to
  // follow, or a fresh layer would hold a level that IsSkillLevel refuses.
  long Level_ = 100;
};

// One link: the outer object; its name is its agent's.
class ATL_NO_VTABLE ACDSkillAgent : public LayeredObject<IACDSkillAgent> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(ACDSkillAgent, IACDSkillAgent)

  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR v) override;
  // The agent and level accessors go to the topmost layer, so what a caller reads or sets while a
  // transaction is open is that layer's state and not directly the directory's.
  HRESULT get_Agent(IQueueAgent** v) override { return top_->get_Agent(v); }
  HRESULT put_Agent(IQueueAgent* v) override { return top_->put_Agent(v); }
  HRESULT get_Level(long* v) override { return top_->get_Level(v); }
  HRESULT put_Level(long v) override { return top_->put_Level(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<ACDSkillAgentDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ACDSkillAgentTransaction>(out); }
};

// The links of one skill; a VT_BSTR position is an agent's Id.
class ATL_NO_VTABLE ACDSkillAgents : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(ACDSkillAgents)
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  // Not virtual and not part of a COM interface, so a caller needs the concrete class; ACDSkills
  // publishes its own FindById through IACDSkills instead.
  HRESULT FindById(BSTR id, IACDSkillAgent** out);

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

// ---- the skill ---------------------------------------------------------------------------------

// The bottom layer: the record, and the skill's links, which reach the skill's "GROUP" object
// through this part's database (an empty class value standing for the skill's Id).
class ATL_NO_VTABLE ACDSkillDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                       public ServiceContainer,
                                       public IDispatchImpl<IACDSkill>,
                                       public OwnIdCorrelation,
                                       public IqelObjectsFwd,
                                       public DatabasePart {
 public:
  // Besides the skill, the part answers for ICorrelationDatabase and IqelObjects, the services its
  // links work with. More than one base leads to IDispatch, so its entry has to name the branch
  // through IACDSkill.
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(ACDSkillDatabase)
  COM_INTERFACE_ENTRY(ITransaction)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IACDSkill)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY2(IDispatch, IACDSkill)
  COM_INTERFACE_ENTRY(ICorrelationDatabase)
  COM_INTERFACE_ENTRY(IqelObjects)
  END_COM_MAP()

  ACDSkillDatabase();
  // FinalRelease runs before any destructor, so the part is still whole when the served links are
  // released against it.
  void FinalRelease() { agents_.Release(*this); }
  IUnknown* ContainerUnknown() override { return GetUnknown(); }
  HRESULT OnSinkUnadvised(const IID& iid) override;
  // A request for the object factory made on this part goes on to the factory advised on the part
  // itself, so the links use the same one as their skill.
  HRESULT GetTarget(IqelObjects** out) override { return FirstSink(out); }
  // Supplies the real database behind the Id substitution, while OwnId supplies the Id. For a
  // skill with Id "S1", a link's call with an empty class value reaches the object "S1", so a link
  // needs no knowledge of which skill it belongs to.
  HRESULT OwnDatabase(ICorrelationDatabase** db) override { return FirstSink(db); }
  BSTR OwnId() const override { return id_; }

  // IDispatch is inherited along more than one path. These four overriders serve all of them from
  // the IACDSkill table; without them the path that has no IDispatchImpl would leave the methods
  // pure and the class abstract.
  HRESULT GetTypeInfoCount(UINT* n) override { return IDispatchImpl<IACDSkill>::GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return IDispatchImpl<IACDSkill>::GetTypeInfo(i, l, t); }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
    return IDispatchImpl<IACDSkill>::GetIDsOfNames(riid, names, n, l, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a) override {
    return IDispatchImpl<IACDSkill>::Invoke(id, riid, l, f, p, r, e, a);
  }

  HRESULT get_Id(BSTR* v) override { return id_.Get(v); }
  HRESULT put_Id(BSTR v) override { return id_.Put(v); }
  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR v) override { return Write("NAME", NarrowText(v)); }
  HRESULT get_Agents(IDynamicCollection** v) override;
  HRESULT get_Mandatory(long* v) override;
  // The entry stores the opposite of the property: 0 writes the mark "X", while 1 or any other
  // non-zero value writes an empty text. Keep this inversion in step with get_Mandatory.
  HRESULT put_Mandatory(long v) override { return Write("NOTMANDATORY", v == 0 ? "X" : ""); }

 private:
  HRESULT Read(const char* key, std::string& value);
  // Writes an entry of the record, making the record first when the skill has no Id yet.
  HRESULT Write(const char* key, const std::string& value);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ObjectId id_;
  // Declared last, so it is destroyed first, while the service points and the Id still exist.
  ServedCollection agents_;
};

// A working layer: cached name and flag, and the transaction of the skill's links.
class ATL_NO_VTABLE ACDSkillTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                          public IDispatchImpl<IACDSkill>,
                                          public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(ACDSkillTransaction, IACDSkill)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  // The Id is not cached in this layer: a put goes straight to the parent and is not held back
  // until Commit as the name and the flag are.
  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR v) override { return SetString(Name_, v); }
  // Each working layer passes the request down, so all layers hand out the bottom part's
  // collection. Changes to the links are kept apart by the transaction on that collection, held in
  // agents_, and not by a second collection.
  HRESULT get_Agents(IDynamicCollection** v) override { return parent_->get_Agents(v); }
  HRESULT get_Mandatory(long* v) override;
  // Folds every non-zero value to 1, so both 5 and the automation True (-1) are cached as 1.
  HRESULT put_Mandatory(long v) override { return SetLong(Mandatory_, v == 0 ? 0 : 1); }

 private:
  void Clear();
  CComPtr<IACDSkill> parent_;
  HeldTransaction agents_;
  // A raw BSTR is not freed on destruction as the CComPtr member is released, so the layer has to
  // free it itself. Null is also a valid empty string.
  BSTR Name_ = nullptr;
  // Mandatory until told otherwise, which matches the stored form, where the mark "X" stands for a
  // skill that is not.
  long Mandatory_ = 1;
};

class ATL_NO_VTABLE ACDSkill : public LayeredObject<IACDSkill>, public ConfigSheetSupportImpl {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(ACDSkill)
  COM_INTERFACE_ENTRY(IACDSkill)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()

  ACDSkill();
  ~ACDSkill() override;
  static int LiveObjects();

  HRESULT get_Agents(IDynamicCollection** v) override { return top_->get_Agents(v); }
  HRESULT get_Mandatory(long* v) override { return top_->get_Mandatory(v); }
  HRESULT put_Mandatory(long v) override { return top_->put_Mandatory(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<ACDSkillDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ACDSkillTransaction>(out); }
};

// Every skill the logged-in user may see; a VT_BSTR position is a skill's Id. Removing a skill
// deletes its record, its links and every group's reference to it.
class ATL_NO_VTABLE ACDSkills : public CComObjectRootEx<CComSingleThreadModel>,
                                public TransactionCollection,
                                public IDispatchImpl<IACDSkills> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(ACDSkills)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY2(IDispatch, IDynamicCollection)
  COM_INTERFACE_ENTRY(IACDSkills)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()
  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); }
  // Several bases bring a FinalRelease; naming the collection's here settles which one ATL runs
  // when the last reference goes.
  void FinalRelease() { TransactionCollection::FinalRelease(); }

  // Both IDynamicCollection and IACDSkills lead to IDispatch, and these overriders answer for both
  // with the collection's table, so a dispatch Id always means a collection member. FindById is
  // called through the IACDSkills vtable.
  HRESULT GetTypeInfoCount(UINT* n) override { return IDispatchImpl<IDynamicCollection>::GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
    return IDispatchImpl<IDynamicCollection>::GetTypeInfo(i, l, t);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
    return IDispatchImpl<IDynamicCollection>::GetIDsOfNames(riid, names, n, l, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e, UINT* a) override {
    return IDispatchImpl<IDynamicCollection>::Invoke(id, riid, l, f, p, r, e, a);
  }

  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  HRESULT FindById(BSTR id, IACDSkill** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

}  // namespace configurator
