/*
 * Keeps a group's agents and its required skills in two collections over one class of database
 * entries, and works out which agents qualify for the group. A refresh reads the entries and keeps
 * those of its own kind, told apart by the skill reference test. Adding writes an entry holding
 * the Id, and removing deletes by that same value. Database and object access come from FirstSink,
 * so a collection without such a sink fails its refresh, add and remove. QualifyAgents takes
 * filled collections, reads the links of the required skills first and then averages the levels
 * agent by agent.
 */
#include "configurator/acd_group_members.h"

#include <map>

namespace configurator {

namespace {

constexpr char kMembersClass[] = "GROUP";

// The skill an item holds.
HRESULT SkillOf(const VARIANT& item, CComPtr<IACDSkill>& skill) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  return item.punkVal->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&skill));
}

}  // namespace

// Drops the old agent first, so the same variable can be passed again. kNotFound from get_Id
// becomes S_OK: an agent without an Id still reaches the caller. Other failures are returned with
// agent already set.
HRESULT AgentItemId(const VARIANT& item, CComPtr<IQueueAgent>& agent, std::string& id) {
  agent.Release();
  if (!IsObjectItem(item)) return E_INVALIDARG;
  HRESULT hr = item.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent));
  if (FAILED(hr)) return hr;
  OwnedBstr text;
  hr = agent->get_Id(&text);
  id = text.Narrow();
  return hr == kNotFound ? S_OK : hr;
}

HRESULT EachAgent(IStaticCollection* agents, const std::function<HRESULT(IQueueAgent*, const std::string&)>& each) {
  long count = 0;
  HRESULT hr = agents->get_Count(&count);
  // Positions count from 1. The test on hr covers a failed get_Count as well, and a failing
  // callback ends the walk and becomes the result.
  for (long i = 1; i <= count && SUCCEEDED(hr); ++i) {
    CComVariant item;
    CComPtr<IQueueAgent> agent;
    std::string id;
    if (SUCCEEDED(hr = ItemAt(agents, i, &item)) && SUCCEEDED(hr = AgentItemId(item, agent, id))) hr = each(agent, id);
  }
  return hr;
}

// The caller receives a reference of its own and must release it. Without an agent, *v is null and
// the result is kNotFound.
HRESULT ACDGroupAgent::get_Agent(IQueueAgent** v) {
  if (!v) return E_POINTER;
  *v = agent_;
  if (!agent_) return kNotFound;
  agent_->AddRef();
  return S_OK;
}

// ---- fixed members -----------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE ACDGroupAgentsDatabase : public CollectionDatabase {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnAdd(VARIANT item) override;
  HRESULT OnRemove(VARIANT item) override;
};

HRESULT ACDGroupAgentsDatabase::DoRefresh() {
  // Loading appends, so it happens only while the collection is empty; a second refresh would
  // otherwise double the members. A group without agents is read again at each refresh.
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> agents;
  hr = objects->GetQueueAgents(&agents.p);
  if (FAILED(hr)) return hr;
  // An agent that no longer exists is left out.
  return FillFromEntries(
      db, kMembersClass, agents,
      [](const std::string& value, std::string& id) {
        // A plain value is the agent Id itself. Skill references share the entry class and are
        // turned down here.
        id = value;
        return !IsSkillReference(value);
      },
      [this](const VARIANT& found) { return IsObjectItem(found) ? Append(found.punkVal) : S_OK; });
}

HRESULT ACDGroupAgentsDatabase::OnAdd(VARIANT item) {
  CComPtr<IQueueAgent> agent;
  std::string id;
  HRESULT hr = AgentItemId(item, agent, id);
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  return FAILED(hr) ? hr : WriteUnderTickKey(db, kMembersClass, id);
}

HRESULT ACDGroupAgentsDatabase::OnRemove(VARIANT item) {
  CComPtr<IQueueAgent> agent;
  std::string id;
  HRESULT hr = AgentItemId(item, agent, id);
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  hr = DeleteEntryByValue(db, kMembersClass, id);
  return FAILED(hr) ? hr : S_OK;
}

// ---- required skills ---------------------------------------------------------------------------

class ATL_NO_VTABLE ACDGroupSkillsDatabase : public CollectionDatabase {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnAdd(VARIANT item) override;
  HRESULT OnRemove(VARIANT item) override;
};

HRESULT ACDGroupSkillsDatabase::DoRefresh() {
  // Same rule as for the agents: filled collections are left alone, as Append would add the skills
  // twice.
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  CComPtr<IqelObjects> objects;
  hr = FirstSink(&objects.p);
  if (FAILED(hr)) return hr;
  CComPtr<IDynamicCollection> skills;
  hr = objects->GetACDSkills(&skills.p);
  if (FAILED(hr)) return hr;
  // A skill that no longer exists is left out; its entry stays.
  return FillFromEntries(
      db, kMembersClass, skills,
      [](const std::string& value, std::string& id) {
        // The reference is a four-character prefix followed by the skill Id, so a nine-character
        // value yields its last five. The length check matters because the Id is cut before the
        // kind is tested, and substr throws when the start lies past the end.
        id = value.size() >= 4 ? value.substr(4) : std::string();
        return IsSkillReference(value);
      },
      [this](const VARIANT& found) { return IsObjectItem(found) ? Append(found.punkVal) : S_OK; });
}

HRESULT ACDGroupSkillsDatabase::OnAdd(VARIANT item) {
  CComPtr<IACDSkill> skill;
  HRESULT hr = SkillOf(item, skill);
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  // Unlike an agent, a skill whose Id cannot be read is not stored.
  if (FAILED(hr = skill->get_Id(&id))) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  return FAILED(hr) ? hr : WriteUnderTickKey(db, kMembersClass, kSkillReferencePrefix + id.Narrow());
}

HRESULT ACDGroupSkillsDatabase::OnRemove(VARIANT item) {
  CComPtr<IACDSkill> skill;
  HRESULT hr = SkillOf(item, skill);
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  if (FAILED(hr = skill->get_Id(&id))) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  // A reference that is not stored leaves nothing to delete.
  hr = DeleteEntryByValue(db, kMembersClass, kSkillReferencePrefix + id.Narrow());
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT ACDGroupAgents::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<ACDGroupAgentsDatabase>(out); }
HRESULT ACDGroupSkills::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<ACDGroupSkillsDatabase>(out); }

HRESULT ACDGroupSkills::FindById(BSTR id, IACDSkill** out) {
  return FindQelObjectById(this, id, IID_IACDSkill, reinterpret_cast<void**>(out));
}

// A string is taken as a skill Id; other variants go to the base class as positions.
HRESULT ACDGroupSkills::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

// ---- qualification -----------------------------------------------------------------------------

namespace {

struct SkillLevels {
  bool mandatory;
  std::map<std::string, long> levels;  // by agent Id: the first link of each agent
};

HRESULT ReadSkillLevels(const VARIANT& item, SkillLevels& out) {
  CComPtr<IACDSkill> skill;
  HRESULT hr = SkillOf(item, skill);
  if (FAILED(hr)) return hr;
  long mandatory = 1;
  if (FAILED(hr = skill->get_Mandatory(&mandatory))) return hr;
  out.mandatory = mandatory != 0;
  CComPtr<IDynamicCollection> links;
  if (FAILED(hr = skill->get_Agents(&links))) return hr;
  long count = 0;
  if (FAILED(hr = links->get_Count(&count))) return hr;
  for (long i = 1; i <= count; ++i) {
    CComVariant v;
    if (FAILED(hr = ItemAt(links, i, &v))) return hr;
    if (!IsObjectItem(v)) return E_UNEXPECTED;
    CComPtr<IACDSkillAgent> link;
    if (FAILED(hr = v.punkVal->QueryInterface(IID_IACDSkillAgent, reinterpret_cast<void**>(&link)))) return hr;
    OwnedBstr id;
    hr = link->get_Id(&id);
    if (hr == kNotFound) continue;  // a link without agent matches no agent
    if (FAILED(hr)) return hr;
    long level = 0;
    if (FAILED(hr = link->get_Level(&level))) return hr;
    // emplace does not overwrite, so a second link to the same agent is ignored.
    out.levels.emplace(id.Narrow(), level);
  }
  return S_OK;
}

}  // namespace

// An agent qualifies when the truncated average of its levels lies strictly above requiredLevel.
// An optional skill it lacks adds 0 but still counts in the divisor: levels 50 and 41 with a
// third, optional skill missing give 91 / 3 = 30, which passes 29 but not 30. If the walk fails
// part way, out keeps the agents found so far.
HRESULT QualifyAgents(IStaticCollection* all, IStaticCollection* skills, long requiredLevel,
                      std::vector<QualifiedAgent>& out) {
  out.clear();
  long skillCount = 0;
  HRESULT hr = skills->get_Count(&skillCount);
  if (FAILED(hr)) return hr;
  // Without required skills nobody qualifies. This return also keeps the division below from
  // dividing by zero.
  if (skillCount == 0) return S_OK;
  std::vector<SkillLevels> required(static_cast<std::size_t>(skillCount));
  for (long s = 1; s <= skillCount; ++s) {
    CComVariant item;
    if (FAILED(hr = ItemAt(skills, s, &item))) return hr;
    if (FAILED(hr = ReadSkillLevels(item, required[static_cast<std::size_t>(s - 1)]))) return hr;
  }
  return EachAgent(all, [&](IQueueAgent* agent, const std::string& id) {
    long sum = 0;
    for (const SkillLevels& skill : required) {
      const auto found = skill.levels.find(id);
      if (found != skill.levels.end())
        sum += found->second;
      else if (skill.mandatory)
        return S_OK;  // a mandatory skill missing: the remaining ones are not looked at
    }
    const long average = sum / skillCount;
    if (average > requiredLevel) out.push_back({agent, id, average});
    return S_OK;
  });
}

}  // namespace configurator
