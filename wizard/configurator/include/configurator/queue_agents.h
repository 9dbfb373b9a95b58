// ACD agents: `QueueAgent`, the ACD role of one user (its "ACD_..." entries of the user's "USER"
// object, edited in layers with the user's own transaction), and `QueueAgents`, every user with an
// agent number that the logged-in user may see.
#pragma once

#include <functional>
#include <string>

#include "configurator/users.h"

inline constexpr IID IID_IQueueAgent = {0xA22A747E, 0x2B35, 0x4991, {0x9A, 0x6F, 0x06, 0xFC, 0x83, 0x69, 0xC8, 0xC0}};
inline constexpr IID IID_IQueueAgents = {0x0D19E10A, 0x0FD7, 0x444C, {0xA1, 0xB7, 0x05, 0x4B, 0x72, 0x4D, 0x5B, 0x1E}};
inline constexpr CLSID CLSID_QueueAgents = {0xD4CB797E, 0xFCC8, 0x439F, {0x87, 0xF0, 0x9F, 0xFB, 0x2C, 0x1C, 0x85, 0x7B}};

struct IQueueAgent : IqelObject {
  virtual HRESULT get_AcdId(BSTR* v) = 0;
  virtual HRESULT put_AcdId(BSTR v) = 0;
  virtual HRESULT get_AutoAnswer(long* v) = 0;
  virtual HRESULT put_AutoAnswer(long v) = 0;
  virtual HRESULT get_WrapUpTime(long* v) = 0;
  virtual HRESULT put_WrapUpTime(long v) = 0;
  virtual HRESULT get_PhoneDevice(BSTR* v) = 0;
  virtual HRESULT put_PhoneDevice(BSTR v) = 0;
  virtual HRESULT get_Display(long* v) = 0;
  virtual HRESULT put_Display(long v) = 0;
  virtual HRESULT get_PowerDialing(long* v) = 0;
  virtual HRESULT put_PowerDialing(long v) = 0;
  virtual HRESULT get_RemoteAgent(long* v) = 0;
  virtual HRESULT put_RemoteAgent(long v) = 0;
  virtual HRESULT get_User(IUser** v) = 0;
  virtual HRESULT put_User(IUser* v) = 0;
  virtual HRESULT get_CtiJournal(BSTR* v) = 0;
  virtual HRESULT put_CtiJournal(BSTR v) = 0;
};

struct IQueueAgents : IDispatch {
  virtual HRESULT FindById(BSTR id, IQueueAgent** out) = 0;
};

DECLARE_INTERFACE_IID(IQueueAgent);
DECLARE_INTERFACE_IID(IQueueAgents);

BEGIN_DISP_TABLE(IQueueAgent)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPPUT(1, u"Id", put_Id)
DISP_PROPGET(2, u"Name", get_Name)
DISP_PROPPUT(2, u"Name", put_Name)
DISP_PROPGET(3, u"AcdId", get_AcdId)
DISP_PROPPUT(3, u"AcdId", put_AcdId)
DISP_PROPGET(4, u"AutoAnswer", get_AutoAnswer)
DISP_PROPPUT(4, u"AutoAnswer", put_AutoAnswer)
DISP_PROPGET(5, u"WrapUpTime", get_WrapUpTime)
DISP_PROPPUT(5, u"WrapUpTime", put_WrapUpTime)
DISP_PROPGET(6, u"PhoneDevice", get_PhoneDevice)
DISP_PROPPUT(6, u"PhoneDevice", put_PhoneDevice)
DISP_PROPGET(7, u"Display", get_Display)
DISP_PROPPUT(7, u"Display", put_Display)
DISP_PROPGET(8, u"PowerDialing", get_PowerDialing)
DISP_PROPPUT(8, u"PowerDialing", put_PowerDialing)
DISP_PROPGET(9, u"RemoteAgent", get_RemoteAgent)
DISP_PROPPUT(9, u"RemoteAgent", put_RemoteAgent)
DISP_PROPGET(11, u"CtiJournal", get_CtiJournal)
DISP_PROPPUT(11, u"CtiJournal", put_CtiJournal)
END_DISP_TABLE();

BEGIN_DISP_TABLE(IQueueAgents)
DISP_METHOD_RET(1, u"FindById", FindById)
END_DISP_TABLE();

// The agent's entries, in the order a transaction copies them: property, key, kind.
#define CONFIGURATOR_AGENT_FIELDS(T, F, N)      \
  T(AcdId, "ACD_ID")                            \
  F(AutoAnswer, "ACD_AUTOANSWER")               \
  N(WrapUpTime, "ACD_BRAFTERCALL")              \
  T(PhoneDevice, "ACD_PHONE#")                  \
  F(Display, "ACD_DISPLAY")                     \
  F(PowerDialing, "ACD_POWERDIAL")              \
  F(RemoteAgent, "ACD_ISREMOTE")                \
  T(CtiJournal, "CTIJOURNAL")

namespace configurator {

// ---- viewing rights ----------------------------------------------------------------------------

// Which ACD objects ("AGENT-" + key, "SKILL-" + key) the logged-in user may see: with
// "SYS_SUPERVISOR" or "SYS_ACDSUPER" every one, with "SYS_ACDRESTRICT" those whose object right the
// directory grants, else none. A privilege name that the catalog does not know hides every object.
// The privileges are looked up once, when it is made (once per collection fill).
class AcdViewingRights {
 public:
  AcdViewingRights();
  bool MayView(const std::string& object) const;

 private:
  enum class Scope { kNone, kRestricted, kAll };
  Scope scope_ = Scope::kNone;
};
// Whether the logged-in user holds one of the privileges that create ACD objects.
bool MayCreateAcdObjects();

// ---- the agent ---------------------------------------------------------------------------------

// The bottom layer of an agent: every get reads the directory and every put writes it.
class ATL_NO_VTABLE QueueAgentDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                         public ServiceContainer,
                                         public IDispatchImpl<IQueueAgent>,
                                         public DatabasePart {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(QueueAgentDatabase)
  COM_INTERFACE_ENTRY(IQueueAgent)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  QueueAgentDatabase();
  void FinalRelease();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override;
  HRESULT put_Id(BSTR v) override;
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
#define CONFIGURATOR_AGENT_TEXT(name, key)                                  \
  HRESULT get_##name(BSTR* v) override { return ReadText(key, v); }        \
  HRESULT put_##name(BSTR v) override { return WriteText(key, v); }
#define CONFIGURATOR_AGENT_FLAG(name, key)                                  \
  HRESULT get_##name(long* v) override { return ReadFlag(key, v); }        \
  HRESULT put_##name(long v) override { return WriteFlag(key, v); }
#define CONFIGURATOR_AGENT_NUMBER(name, key)                                \
  HRESULT get_##name(long* v) override { return ReadNumber(key, v); }      \
  HRESULT put_##name(long v) override { return WriteNumber(key, v); }
  CONFIGURATOR_AGENT_FIELDS(CONFIGURATOR_AGENT_TEXT, CONFIGURATOR_AGENT_FLAG, CONFIGURATOR_AGENT_NUMBER)
#undef CONFIGURATOR_AGENT_TEXT
#undef CONFIGURATOR_AGENT_FLAG
#undef CONFIGURATOR_AGENT_NUMBER
  HRESULT get_User(IUser** v) override;
  HRESULT put_User(IUser* v) override;

  // Fails with 0x800700B7 when another user holds `value` in `key`; with `masked`, only when the
  // key's field mask says "UNIQUE". Runs against the stored users, whatever layer is on top.
  HRESULT CheckUnique(const char* key, BSTR value, bool masked);
  using ServiceContainer::FirstSink;

 private:
  HRESULT ReadText(const char* key, BSTR* v);
  HRESULT WriteText(const char* key, BSTR v);
  HRESULT ReadFlag(const char* key, long* v);
  HRESULT WriteFlag(const char* key, long v);
  HRESULT ReadNumber(const char* key, long* v);
  HRESULT WriteNumber(const char* key, long v);
  HRESULT Write(const char* key, const std::string& value);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  CComPtr<IUser> user_;
};

// A working layer of an agent: a cache of every entry, and the user's own transaction, begun and
// ended with it (the user is committed first, so a new user's key exists for the agent's entries).
class ATL_NO_VTABLE QueueAgentTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                            public IDispatchImpl<IQueueAgent>,
                                            public TransactionPart {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(QueueAgentTransaction)
  COM_INTERFACE_ENTRY(IQueueAgent)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override;
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR* v) override { return parent_->get_Name(v); }
  HRESULT put_Name(BSTR v) override { return parent_->put_Name(v); }
#define CONFIGURATOR_AGENT_TEXT(name, key)                               \
  HRESULT get_##name(BSTR* v) override {                                \
    if (!v) return E_POINTER;                                           \
    if (!opened_) return parent_->get_##name(v);                        \
    *v = CopyBstr(name##_);                                             \
    return S_OK;                                                        \
  }                                                                     \
  HRESULT put_##name(BSTR v) override { return SetString(name##_, v); }
#define CONFIGURATOR_AGENT_LONG(name, key)                               \
  HRESULT get_##name(long* v) override {                                \
    if (!v) return E_POINTER;                                           \
    if (!opened_) return parent_->get_##name(v);                        \
    *v = name##_;                                                       \
    return S_OK;                                                        \
  }                                                                     \
  HRESULT put_##name(long v) override { return SetLong(name##_, v); }
  CONFIGURATOR_AGENT_FIELDS(CONFIGURATOR_AGENT_TEXT, CONFIGURATOR_AGENT_LONG, CONFIGURATOR_AGENT_LONG)
#undef CONFIGURATOR_AGENT_TEXT
#undef CONFIGURATOR_AGENT_LONG
  HRESULT get_User(IUser** v) override;
  // The user's transaction is this layer's: the user cannot change under it.
  HRESULT put_User(IUser*) override { return E_UNEXPECTED; }

 private:
  CComPtr<IQueueAgent> parent_;
  HeldTransaction user_;
  BSTR AcdId_ = nullptr, PhoneDevice_ = nullptr, CtiJournal_ = nullptr;
  long AutoAnswer_ = 0, WrapUpTime_ = 0, Display_ = 0, PowerDialing_ = 0, RemoteAgent_ = 0;
};

// The configuration sheet of one agent: made by the agent sheet's module once it is linked in;
// until then none (CreateSheet answers E_NOTIMPL). Tests install their own.
using QueueAgentSheetFactory = std::function<HRESULT(IQueueAgent*, IqelObjects*, HWND, ConfigurationSheet**)>;
void SetQueueAgentSheetFactory(QueueAgentSheetFactory factory);

// One agent: the outer object over its layers.
class ATL_NO_VTABLE QueueAgent : public LayeredObject<IQueueAgent>, public ConfigSheetSupportImpl {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(QueueAgent)
  COM_INTERFACE_ENTRY(IQueueAgent)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()

  QueueAgent();
  ~QueueAgent() override;
  void FinalRelease();
  static int LiveObjects();

  // The name is the user's.
  HRESULT get_Name(BSTR* v) override;
  HRESULT put_Name(BSTR v) override;
  HRESULT get_AcdId(BSTR* v) override { return top_->get_AcdId(v); }
  HRESULT put_AcdId(BSTR v) override;
  HRESULT get_AutoAnswer(long* v) override { return top_->get_AutoAnswer(v); }
  HRESULT put_AutoAnswer(long v) override { return top_->put_AutoAnswer(v); }
  HRESULT get_WrapUpTime(long* v) override { return top_->get_WrapUpTime(v); }
  HRESULT put_WrapUpTime(long v) override { return top_->put_WrapUpTime(v); }
  HRESULT get_PhoneDevice(BSTR* v) override { return top_->get_PhoneDevice(v); }
  HRESULT put_PhoneDevice(BSTR v) override;
  HRESULT get_Display(long* v) override { return top_->get_Display(v); }
  HRESULT put_Display(long v) override { return top_->put_Display(v); }
  HRESULT get_PowerDialing(long* v) override { return top_->get_PowerDialing(v); }
  HRESULT put_PowerDialing(long v) override { return top_->put_PowerDialing(v); }
  HRESULT get_RemoteAgent(long* v) override { return top_->get_RemoteAgent(v); }
  HRESULT put_RemoteAgent(long v) override { return top_->put_RemoteAgent(v); }
  HRESULT get_User(IUser** v) override { return top_->get_User(v); }
  HRESULT put_User(IUser* v) override { return top_->put_User(v); }
  HRESULT get_CtiJournal(BSTR* v) override { return top_->get_CtiJournal(v); }
  HRESULT put_CtiJournal(BSTR v) override { return top_->put_CtiJournal(v); }

  HRESULT CreateSheet(HWND parent, ConfigurationSheet** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<QueueAgentDatabase>(out, &database_); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<QueueAgentTransaction>(out); }

 private:
  CComObject<QueueAgentDatabase>* database_ = nullptr;
};

// ---- the agents --------------------------------------------------------------------------------

// Every user with an agent number that the logged-in user may see.
class ATL_NO_VTABLE QueueAgents : public CComObjectRootEx<CComSingleThreadModel>,
                                  public TransactionCollection,
                                  public IDispatchImpl<IQueueAgents> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_COM_MAP(QueueAgents)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY2(IDispatch, IDynamicCollection)
  COM_INTERFACE_ENTRY(IQueueAgents)
  COM_INTERFACE_ENTRY(IConfigSheetSupport)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ITransaction)
  END_COM_MAP()
  HRESULT FinalConstruct() { return TransactionStack::FinalConstruct(); }
  void FinalRelease() { TransactionCollection::FinalRelease(); }

  // IDispatch answers for the collection interface.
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

  // A VT_BSTR position is an agent's Id.
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  // The agent with this Id; 0x80070490 when none.
  HRESULT FindById(BSTR id, IQueueAgent** out) override;
  HRESULT CreateSheet(HWND parent, ConfigurationSheet** out) override;

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

}  // namespace configurator
