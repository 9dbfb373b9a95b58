// Who serves an ACD group and what it requires: its fixed members (`ACDGroupAgents`, agent Ids in
// the group's "GROUP" object), its required skills (`ACDGroupSkills`, values "GRP:" + skill Id in
// the same object), the overview entries of `AllAgents` (`ACDGroupAgent`) and the rule by which
// agents qualify through their skill levels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "configurator/acd_skills.h"

inline constexpr IID IID_IACDGroupAgent = {0x5956F1E0, 0x07A7, 0x49BF, {0xAE, 0x78, 0x69, 0x55, 0x39, 0x05, 0xF0, 0x6F}};

struct IACDGroupAgent : IACDSkillAgent {
  virtual HRESULT get_Kind(long* v) = 0;
  virtual HRESULT put_Kind(long v) = 0;
};

DECLARE_INTERFACE_IID(IACDGroupAgent);

BEGIN_DISP_TABLE(IACDGroupAgent)
DISP_PROPGET(4, u"Level", get_Level)
DISP_PROPPUT(4, u"Level", put_Level)
DISP_PROPGET(5, u"Kind", get_Kind)
DISP_PROPPUT(5, u"Kind", put_Kind)
END_DISP_TABLE();

namespace configurator {

// The kinds of an overview entry, and the level a fixed member is listed with.
inline constexpr long kFixedMember = 0;
inline constexpr long kQualifiedBySkills = 2;
inline constexpr long kFixedMemberLevel = 75;

// One entry of a group's overview: an agent, its level and how it belongs to the group.
class ATL_NO_VTABLE ACDGroupAgent : public CComObjectRootEx<CComSingleThreadModel>,
                                    public IDispatchImpl<IACDGroupAgent> {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(ACDGroupAgent)
  COM_INTERFACE_ENTRY(IACDGroupAgent)
  COM_INTERFACE_ENTRY(IACDSkillAgent)
  COM_INTERFACE_ENTRY(IqelObject)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  void FinalRelease() { agent_.Release(); }

  HRESULT get_Id(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Id(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Agent(IQueueAgent** v) override;
  HRESULT put_Agent(IQueueAgent* v) override {
    agent_ = v;
    return S_OK;
  }
  HRESULT get_Level(long* v) override { return Get(level_, v); }
  HRESULT put_Level(long v) override {
    level_ = v;
    return S_OK;
  }
  HRESULT get_Kind(long* v) override { return Get(kind_, v); }
  HRESULT put_Kind(long v) override {
    kind_ = v;
    return S_OK;
  }

 private:
  static HRESULT Get(long field, long* v) {
    if (!v) return E_POINTER;
    *v = field;
    return S_OK;
  }
  CComPtr<IQueueAgent> agent_;
  long level_ = 0;
  long kind_ = kFixedMember;
};

// The fixed members of a group: the wizard's agents themselves, assigned here and never made
// here (AddNew and AddNewAt fail with E_NOTIMPL).
class ATL_NO_VTABLE ACDGroupAgents : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(ACDGroupAgents)

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
};

// The skills a group requires: skills of the collection of all skills, referenced here. A VT_BSTR
// position is a skill's Id; AddNew and AddNewAt fail with E_NOTIMPL.
class ATL_NO_VTABLE ACDGroupSkills : public CComObjectRootEx<CComSingleThreadModel>, public TransactionCollection {
 public:
  CONFIGURATOR_COLLECTION_OBJECT(ACDGroupSkills)
  HRESULT Item(VARIANT varPos, VARIANT* pvarItem) override;
  HRESULT FindById(BSTR id, IACDSkill** out);

 protected:
  HRESULT CreateDatabase(ITransaction** out) override;
};

// An agent that qualifies for a group through its skills, with its average level.
struct QualifiedAgent {
  CComPtr<IQueueAgent> agent;
  std::string id;
  long level;
};

// The agents of `all` that qualify for a group requiring `skills` at `requiredLevel`: none missing
// a mandatory skill, and the integer average of their levels over every required skill (0 for a
// skill they lack) strictly above `requiredLevel`. A group without required skills qualifies none.
// Each skill's links are read once per call.
HRESULT QualifyAgents(IStaticCollection* all, IStaticCollection* skills, long requiredLevel,
                      std::vector<QualifiedAgent>& out);

// The Id of an agent item; the empty text for an agent without one.
HRESULT AgentItemId(const VARIANT& item, CComPtr<IQueueAgent>& agent, std::string& id);
// Runs `each`(agent, Id) for every agent of a collection, in order, until the first failure.
HRESULT EachAgent(IStaticCollection* agents, const std::function<HRESULT(IQueueAgent*, const std::string&)>& each);

}  // namespace configurator
