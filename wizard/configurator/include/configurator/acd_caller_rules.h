// The caller rules of an ACD group: callers whose address starts with a prefix additionally
// require a skill. Each rule is one "AIDROUT" entry of the group: key the rule's Id, value the
// prefix, "|" and the skill's Id.
#pragma once

#include <string>

#include "configurator/acd_skills.h"

inline constexpr IID IID_IACDCallerRule = {0x4720D904, 0x5417, 0x4012, {0xAD, 0xE5, 0xDD, 0x5C, 0x40, 0xDD, 0x6B, 0xFE}};

struct IACDCallerRule : IqelObject {
  virtual HRESULT get_CallerAddress(BSTR* v) = 0;
  virtual HRESULT put_CallerAddress(BSTR v) = 0;
  virtual HRESULT get_Skill(IACDSkill** v) = 0;
  virtual HRESULT put_Skill(IACDSkill* v) = 0;
};

DECLARE_INTERFACE_IID(IACDCallerRule);

BEGIN_DISP_TABLE(IACDCallerRule)
DISP_PROPGET(1, u"Id", get_Id)
DISP_PROPGET(3, u"CallerAddress", get_CallerAddress)
DISP_PROPPUT(3, u"CallerAddress", put_CallerAddress)
END_DISP_TABLE();

namespace configurator {

// The longest rule value the directory keeps whole: the prefix, "|" and the skill's Id.
inline constexpr std::size_t kMaxRuleValue = 63;

// A stored rule value split at its first "|": the prefix before it, the skill's Id after it (both
// empty without one).
void SplitRuleValue(const std::string& value, std::string& address, std::string& skillId);
// Whether a prefix and a skill Id make a value that reads back as they are: no "|" in the prefix
// and the whole within the directory's length; E_INVALIDARG otherwise.
HRESULT CheckRule(const std::string& address, const std::string& skillId);

// The bottom layer: the rule's Id; its address and skill are read from the record on demand.
class ATL_NO_VTABLE ACDGroupCallerRuleDatabase : public CComObjectRootEx<CComSingleThreadModel>,
                                                 public ServiceContainer,
                                                 public IDispatchImpl<IACDCallerRule>,
                                                 public DatabasePart {
 public:
  CONFIGURATOR_DATABASE_PART(ACDGroupCallerRuleDatabase, IACDCallerRule)

  ACDGroupCallerRuleDatabase();
  IUnknown* ContainerUnknown() override { return GetUnknown(); }

  HRESULT get_Id(BSTR* v) override { return id_.Get(v); }
  HRESULT put_Id(BSTR v) override { return id_.Put(v); }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_CallerAddress(BSTR* v) override;
  HRESULT put_CallerAddress(BSTR v) override;
  HRESULT get_Skill(IACDSkill** v) override;
  HRESULT put_Skill(IACDSkill* v) override;

 private:
  // The stored value split at its first "|".
  HRESULT ReadRule(std::string& address, std::string& skillId);
  HRESULT WriteRule(const std::string& address, const std::string& skillId);
  ServicePoint correlation_{*this, IID_ICorrelationDatabase};
  ServicePoint objects_{*this, IID_IqelObjects};
  ObjectId id_;
};

// A working layer: the cached address, and the skill assigned here, held in an open transaction
// of its own until this one ends.
class ATL_NO_VTABLE ACDGroupCallerRuleTransaction : public CComObjectRootEx<CComSingleThreadModel>,
                                                    public IDispatchImpl<IACDCallerRule>,
                                                    public TransactionPart {
 public:
  CONFIGURATOR_TRANSACTION_PART(ACDGroupCallerRuleTransaction, IACDCallerRule)

  void FinalRelease();
  HRESULT AttachParent(IUnknown* parent) override { return QueryInterfaceInto(parent, parent_); }
  HRESULT CopyState(bool toParent) override;
  HRESULT Begin() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;

  HRESULT get_Id(BSTR* v) override { return parent_->get_Id(v); }
  HRESULT put_Id(BSTR v) override { return parent_->put_Id(v); }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_CallerAddress(BSTR* v) override;
  HRESULT put_CallerAddress(BSTR v) override;
  HRESULT get_Skill(IACDSkill** v) override;
  HRESULT put_Skill(IACDSkill* v) override;

 private:
  CComPtr<IACDCallerRule> parent_;
  HeldTransaction skill_;
  BSTR CallerAddress_ = nullptr;
};

class ATL_NO_VTABLE ACDGroupCallerRule : public LayeredObject<IACDCallerRule> {
 public:
  CONFIGURATOR_LAYERED_OBJECT(ACDGroupCallerRule, IACDCallerRule)
  HRESULT get_CallerAddress(BSTR* v) override { return top_->get_CallerAddress(v); }
  HRESULT put_CallerAddress(BSTR v) override { return top_->put_CallerAddress(v); }
  HRESULT get_Skill(IACDSkill** v) override { return top_->get_Skill(v); }
  HRESULT put_Skill(IACDSkill* v) override { return top_->put_Skill(v); }

 protected:
  HRESULT CreateDatabase(ITransaction** out) override { return CreatePart<ACDGroupCallerRuleDatabase>(out); }
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ACDGroupCallerRuleTransaction>(out); }
};

// The rules of one group; positions are numbers only.
class ATL_NO_VTABLE ACDGroupCallerRules : public CComObjectRootEx<CComSingleThreadModel>,
                                          public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(ACDGroupCallerRules)

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
  HRESULT CreateTransaction(ITransaction** out) override { return CreatePart<ItemTransactionsCollection>(out); }
};

}  // namespace configurator
