/*
 * Keeps ACD skills and the agents linked to them in a correlation database, with transaction
 * layers on top. A skill is a record of class "GROUPATTR"; a link is an entry of class "GROUP"
 * whose value is the agent's Id and whose key carries the level. Getters of a Transaction part
 * read from the part below until the layer is opened, and CopyState carries its state down to a
 * Database part, which writes the entries. The collections fill themselves on refresh and delete
 * entries on removal. A new skill gets its Id on its first write, so its record is committed
 * before its links.
 */
#include "configurator/acd_skills.h"

#include <atomic>

#include "item_database.h"

namespace configurator {

namespace {

std::atomic<int> gSkillsLive{0};

constexpr char kSkillClass[] = "GROUPATTR";
constexpr char kLinkClass[] = "GROUP";

HRESULT AgentId(IQueueAgent* agent, std::string& id) {
  OwnedBstr text;
  const HRESULT hr = agent->get_Id(&text);
  id = text.Narrow();
  return hr == kNotFound ? S_OK : hr;  // an agent without Id compares as the empty text
}

// The link an item holds; E_INVALIDARG for an item that holds no object.
HRESULT LinkOf(const VARIANT& item, CComPtr<IACDSkillAgent>& link) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  return item.punkVal->QueryInterface(IID_IACDSkillAgent, reinterpret_cast<void**>(&link));
}

// Writes a link of the agent at `level` under a free key of the skill's "GROUP" object.
HRESULT WriteLinkEntry(ICorrelationDatabase* db, const std::string& agentId, long level) {
  std::string key;
  HRESULT hr = FindFreeKey(db, kLinkClass, [level] { return SkillLinkKey(TickNow(), level); }, key);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls(kLinkClass), own(""), name(key), value(agentId);
  return db->WriteEntry(domain, cls, own, name, value);
}

}  // namespace

// ---- link: Database part -----------------------------------------------------------------------

ACDSkillAgentDatabase::ACDSkillAgentDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

HRESULT ACDSkillAgentDatabase::get_Id(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  return agent_ ? agent_->get_Id(v) : kNotFound;
}

HRESULT ACDSkillAgentDatabase::get_Agent(IQueueAgent** v) {
  if (!v) return E_POINTER;
  *v = agent_;
  if (!agent_) return kNotFound;
  agent_->AddRef();
  return S_OK;
}

// Looks the held agent up by value among the link entries. S_OK comes with the entry's key;
// S_FALSE means no entry, and key is then empty. agent_ must be set.
HRESULT ACDSkillAgentDatabase::FindEntry(ICorrelationDatabase* db, std::string& agentId, std::string& key) {
  key.clear();
  HRESULT hr = AgentId(agent_, agentId);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls(kLinkClass), own(""), value(agentId), found;
  hr = db->FindByValue(domain, cls, own, value, &found);
  if (hr == S_OK) key = found.Narrow();
  return hr;
}

// An agent can be set once; a second call fails even for the same agent. An attached link without
// an entry gets one at level 100, while an entry already stored, say at level 60, is kept as it
// is.
HRESULT ACDSkillAgentDatabase::put_Agent(IQueueAgent* v) {
  if (agent_) return E_UNEXPECTED;
  if (!v) return E_POINTER;
  agent_ = v;
  CComPtr<ICorrelationDatabase> db;
  if (FAILED(FirstSink(&db))) return S_OK;  // not attached: nothing to store yet
  std::string agentId, key;
  HRESULT hr = FindEntry(db, agentId, key);
  if (hr != S_FALSE) return FAILED(hr) ? hr : S_OK;  // the agent's entry exists
  return WriteLinkEntry(db, agentId, 100);
}

// Answers 100 without an agent or without an entry; otherwise the level is decoded from the
// entry's key. It is not cached, so a link with an agent needs an attached database.
HRESULT ACDSkillAgentDatabase::get_Level(long* v) {
  if (!v) return E_POINTER;
  *v = 100;
  if (!agent_) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  std::string agentId, key;
  hr = FindEntry(db, agentId, key);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) *v = SkillLinkLevel(key);
  return S_OK;
}

// Replaces the entry: going from 100 to 40 writes a new key for 40 with the same agent Id, then
// deletes the key found for 100. An agent without an entry just gets one.
HRESULT ACDSkillAgentDatabase::put_Level(long v) {
  if (!IsSkillLevel(v)) return E_INVALIDARG;
  if (!agent_) return kNotFound;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  std::string agentId, present;
  hr = FindEntry(db, agentId, present);
  if (FAILED(hr)) return hr;
  const bool stored = hr == S_OK;
  if (stored && SkillLinkLevel(present) == v) return S_OK;
  // The new entry first: a failed write leaves the present one in place.
  hr = WriteLinkEntry(db, agentId, v);
  if (FAILED(hr) || !stored) return hr;
  OwnedBstr domain(""), cls(kLinkClass), own(""), key(present);
  // Deleted by key, since two entries now have the agent's Id as value and a lookup by value could
  // hit the new one.
  return db->DeleteEntry(domain, cls, own, key);
}

// ---- link: Transaction part --------------------------------------------------------------------

void ACDSkillAgentTransaction::FinalRelease() {
  agentTransaction_.Reset();
  agent_.Release();
  parent_.Release();
}

// agent_ is set after the nested transaction has begun, so a held agent always has a transaction
// that Commit or Rollback can end.
HRESULT ACDSkillAgentTransaction::Hold(IQueueAgent* agent) {
  const HRESULT hr = agentTransaction_.Begin(agent);
  if (SUCCEEDED(hr)) agent_ = agent;
  return hr;
}

// A link without an agent begins empty and can be given one through put_Agent. The level is not
// copied here.
HRESULT ACDSkillAgentTransaction::Begin() {
  if (!parent_) return E_UNEXPECTED;
  CComPtr<IQueueAgent> agent;
  const HRESULT hr = parent_->get_Agent(&agent);
  if (hr == kNotFound) return S_OK;
  return FAILED(hr) ? hr : Hold(agent);
}

// The agent's own changes go first, then the link's. A failure in either leaves agent_ and the
// flags in place; after success the getters read from the parent again.
HRESULT ACDSkillAgentTransaction::Commit() {
  HRESULT hr = agentTransaction_.Commit();
  if (FAILED(hr)) return hr;
  hr = TransactionPart::Commit();
  if (SUCCEEDED(hr)) {
    agent_.Release();
    opened_ = modified_ = false;
  }
  return hr;
}

HRESULT ACDSkillAgentTransaction::Rollback() {
  const HRESULT hr = agentTransaction_.Rollback();
  if (FAILED(hr)) return hr;
  agent_.Release();
  opened_ = modified_ = false;
  return S_OK;
}

HRESULT ACDSkillAgentTransaction::get_Id(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  return agent_ ? agent_->get_Id(v) : parent_->get_Id(v);
}

HRESULT ACDSkillAgentTransaction::get_Agent(IQueueAgent** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!agent_) return parent_->get_Agent(v);
  *v = agent_;
  agent_->AddRef();
  return S_OK;
}

HRESULT ACDSkillAgentTransaction::put_Agent(IQueueAgent* v) {
  if (agent_) return E_UNEXPECTED;
  if (!v) return S_OK;
  const HRESULT hr = Hold(v);
  if (SUCCEEDED(hr)) {
    // The level the part below holds (100 for a link without an agent) comes with the agent.
    if (!opened_) {
      const HRESULT opened = Open();
      if (FAILED(opened)) return opened;
    }
    // Marks the layer as changed even if the level is the same, since CopyState is what hands the
    // new agent to the parent.
    modified_ = true;
  }
  return hr;
}

HRESULT ACDSkillAgentTransaction::get_Level(long* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_Level(v);
  *v = Level_;
  return S_OK;
}

HRESULT ACDSkillAgentTransaction::put_Level(long v) { return IsSkillLevel(v) ? SetLong(Level_, v) : E_INVALIDARG; }

HRESULT ACDSkillAgentTransaction::CopyState(bool toParent) {
  if (!toParent) return parent_->get_Level(&Level_);
  // The agent precedes the level because put_Level of the Database part answers kNotFound without
  // one. For a new agent at level 60 on an attached link, this writes an entry at 100, which
  // put_Level then replaces by one at 60.
  if (agent_) parent_->put_Agent(agent_);  // a part below that has its agent keeps it
  return parent_->put_Level(Level_);
}

// ---- link: outer object ------------------------------------------------------------------------

HRESULT ACDSkillAgent::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  // A link has no name of its own: the agent of the topmost layer supplies it, and without an
  // agent the answer is kNotFound.
  CComPtr<IQueueAgent> agent;
  const HRESULT hr = top_->get_Agent(&agent);
  return FAILED(hr) ? hr : agent->get_Name(v);
}

// Renames the agent itself, so the new name is not confined to this link.
HRESULT ACDSkillAgent::put_Name(BSTR v) {
  CComPtr<IQueueAgent> agent;
  const HRESULT hr = top_->get_Agent(&agent);
  return FAILED(hr) ? hr : agent->put_Name(v);
}

// ---- links collection --------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE ACDSkillAgentsDatabase
    : public ItemDatabase<ACDSkillAgent, IACDSkillAgent, ItemServices::All> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnAdd(VARIANT item) override;
  HRESULT OnRemove(VARIANT item) override;
};

HRESULT ACDSkillAgentsDatabase::DoRefresh() {
  // A filled collection is not read again; otherwise a second refresh would append the links
  // twice.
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
  // Entries whose value is no agent's Id are left out.
  const auto every = [](const std::string& value, std::string& id) {
    id = value;
    return true;
  };
  return FillFromEntries(db, kLinkClass, agents, every, [this](const VARIANT& found) -> HRESULT {
    if (!IsObjectItem(found)) return E_UNEXPECTED;
    CComPtr<IQueueAgent> agent;
    HRESULT step = found.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent));
    if (FAILED(step)) return step;
    CComPtr<CComObject<ACDSkillAgent>> link;
    // The link gets its agent but no level here: get_Level decodes it later from the entry's key.
    step = NewItem(nullptr, &link);
    if (SUCCEEDED(step)) step = link->put_Agent(agent);
    if (SUCCEEDED(step)) Append(link->GetUnknown());
    return step;
  });
}

// Stores a link that was put together before it joined the collection, so the level comes from the
// link. For an agent already stored at 70, adding a link at 40 leaves the entry at 70.
HRESULT ACDSkillAgentsDatabase::OnAdd(VARIANT item) {
  CComPtr<IACDSkillAgent> link;
  HRESULT hr = LinkOf(item, link);
  if (FAILED(hr)) return hr;
  long level = 100;
  hr = link->get_Level(&level);
  if (FAILED(hr)) return hr;
  CComPtr<IQueueAgent> agent;
  hr = link->get_Agent(&agent);
  if (hr == kNotFound) return S_OK;  // nothing to store for a link without agent
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  std::string agentId;
  hr = AgentId(agent, agentId);
  if (FAILED(hr)) return hr;
  // A link whose agent already has an entry (one set on a stored skill) keeps that one.
  OwnedBstr domain(""), cls(kLinkClass), own(""), value(agentId), present;
  hr = db->FindByValue(domain, cls, own, value, &present);
  if (hr != S_FALSE) return FAILED(hr) ? hr : S_OK;
  return WriteLinkEntry(db, agentId, level);
}

// Deletes the entry found by the agent's Id, then detaches the link from the services. If the
// delete fails, the link stays attached. Without an agent there is no entry to delete.
HRESULT ACDSkillAgentsDatabase::OnRemove(VARIANT item) {
  CComPtr<IACDSkillAgent> link;
  HRESULT hr = LinkOf(item, link);
  if (FAILED(hr)) return hr;
  CComPtr<IQueueAgent> agent;
  hr = link->get_Agent(&agent);
  if (SUCCEEDED(hr)) {
    CComPtr<ICorrelationDatabase> db;
    hr = FirstSink(&db);
    std::string agentId;
    if (SUCCEEDED(hr)) hr = AgentId(agent, agentId);
    if (SUCCEEDED(hr)) hr = DeleteEntryByValue(db, kLinkClass, agentId);
    if (FAILED(hr)) return hr;
  } else if (hr != kNotFound) {
    return hr;
  }
  return UnadviseServices(link);
}

}  // namespace

HRESULT ACDSkillAgents::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<ACDSkillAgentsDatabase>(out); }

HRESULT ACDSkillAgents::FindById(BSTR id, IACDSkillAgent** out) {
  return FindQelObjectById(this, id, IID_IACDSkillAgent, reinterpret_cast<void**>(out));
}

HRESULT ACDSkillAgents::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

// ---- skill: Database part ----------------------------------------------------------------------

ACDSkillDatabase::ACDSkillDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

// get_Agents served these two interfaces to the link collection; when the skill loses one, it has
// to be withdrawn there too. Keep both lists the same.
HRESULT ACDSkillDatabase::OnSinkUnadvised(const IID& iid) {
  if (IsEqualIID(iid, IID_ICorrelationDatabase) || IsEqualIID(iid, IID_IqelObjects)) agents_.Withdraw(*this, iid);
  return S_OK;
}

// Reads one field of the skill's record. A new skill yields S_FALSE and an empty value, which the
// getters treat as success; an unattached skill fails even when it is new.
HRESULT ACDSkillDatabase::Read(const char* key, std::string& value) {
  value.clear();
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  if (SysStringLen(id_) == 0) return S_FALSE;  // a new skill has no record yet
  OwnedBstr domain(""), cls(kSkillClass), k(key), text;
  hr = db->ReadEntry(domain, cls, id_, k, &text);
  if (SUCCEEDED(hr)) value = text.Narrow();
  return hr;
}

// Creates the record on the first write. The value being written, whichever field it belongs to,
// is the hint for a unique Id, which id_ then holds for later writes.
HRESULT ACDSkillDatabase::Write(const char* key, const std::string& value) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls(kSkillClass);
  if (SysStringLen(id_) == 0) {
    OwnedBstr hint(value), made;
    hr = db->CreateUniqueValue(domain, cls, hint, &made);
    if (FAILED(hr)) return hr;
    id_.Take(made.Detach());
    // ACDSkillsDatabase::DoRefresh walks the records by their SKILL entry and skips an empty one,
    // so this marker is what gets the skill listed.
    OwnedBstr skill("SKILL"), marker("skill"), address("ADDRESS"), empty("");
    if (FAILED(hr = db->WriteEntry(domain, cls, id_, skill, marker))) return hr;
    if (FAILED(hr = db->WriteEntry(domain, cls, id_, address, empty))) return hr;
  }
  OwnedBstr k(key), text(value);
  return db->WriteEntry(domain, cls, id_, k, text);
}

HRESULT ACDSkillDatabase::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string name;
  const HRESULT hr = Read("NAME", name);
  if (FAILED(hr)) return hr;
  *v = NewBstr(name);
  return S_OK;
}

HRESULT ACDSkillDatabase::get_Mandatory(long* v) {
  if (!v) return E_POINTER;
  std::string flag;
  // The record stores the negation: "X" gives 0, while any other text, an empty field or a new
  // skill gives 1.
  const HRESULT hr = Read("NOTMANDATORY", flag);
  *v = flag == "X" ? 0 : 1;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ACDSkillDatabase::get_Agents(IDynamicCollection** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!agents_.Object()) {
    CComObject<ACDSkillAgents>* made = nullptr;
    HRESULT hr = CComObject<ACDSkillAgents>::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    // CreateInstance returns an object with a count of zero, so this takes the first reference
    // before Serve uses it.
    made->AddRef();
    hr = agents_.Serve(*this, GetUnknown(), static_cast<IDynamicCollection*>(made),
                       {&IID_ICorrelationDatabase, &IID_IqelObjects});
    if (FAILED(hr)) return hr;
  }
  *v = agents_.Get();
  (*v)->AddRef();
  return S_OK;
}

// ---- skill: Transaction part -------------------------------------------------------------------

void ACDSkillTransaction::Clear() {
  SysFreeString(Name_);
  // Null lets Clear run again, as FinalRelease does after a Commit, without freeing the text
  // twice.
  Name_ = nullptr;
  opened_ = modified_ = false;
}

void ACDSkillTransaction::FinalRelease() {
  Clear();
  agents_.Reset();
  parent_.Release();
}

HRESULT ACDSkillTransaction::Begin() {
  if (!parent_) return E_UNEXPECTED;
  CComPtr<IDynamicCollection> agents;
  const HRESULT hr = parent_->get_Agents(&agents);
  return FAILED(hr) ? hr : agents_.Begin(agents);
}

HRESULT ACDSkillTransaction::Commit() {
  // The record first: the links of a new skill are written into an object that then has its Id.
  HRESULT hr = TransactionPart::Commit();
  if (SUCCEEDED(hr)) hr = agents_.Commit();
  if (SUCCEEDED(hr)) Clear();
  return hr;
}

HRESULT ACDSkillTransaction::Rollback() {
  const HRESULT hr = agents_.Rollback();
  if (SUCCEEDED(hr)) Clear();
  return hr;
}

HRESULT ACDSkillTransaction::get_Name(BSTR* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_Name(v);
  *v = CopyBstr(Name_);
  return S_OK;
}

HRESULT ACDSkillTransaction::get_Mandatory(long* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_Mandatory(v);
  *v = Mandatory_;
  return S_OK;
}

HRESULT ACDSkillTransaction::CopyState(bool toParent) {
  if (toParent) {
    const HRESULT hr = parent_->put_Name(Name_);
    return FAILED(hr) ? hr : parent_->put_Mandatory(Mandatory_);
  }
  BSTR name = nullptr;
  // Read into a local first: a failed read leaves the present Name_ intact, and a good one belongs
  // to this layer from then on.
  HRESULT hr = parent_->get_Name(&name);
  if (FAILED(hr)) return hr;
  SysFreeString(Name_);
  Name_ = name;
  return parent_->get_Mandatory(&Mandatory_);
}

// ---- skill: outer object -----------------------------------------------------------------------

ACDSkill::ACDSkill() { ++gSkillsLive; }
ACDSkill::~ACDSkill() { --gSkillsLive; }
int ACDSkill::LiveObjects() { return gSkillsLive.load(); }

// ---- skills collection -------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE ACDSkillsDatabase : public ItemDatabase<ACDSkill, IACDSkill, ItemServices::All> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnRemove(VARIANT item) override;
};

HRESULT ACDSkillsDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  const AcdViewingRights rights;
  return WalkObjects(db, kSkillClass, "SKILL", "", [&](const std::string& marker, const std::string& id) -> HRESULT {
    // Records without a marker or without the viewing right are passed over with S_OK, so the walk
    // goes on. For Id "Sales" the right asked for is "SKILL-Sales".
    if (marker.empty() || !rights.MayView("SKILL-" + id)) return S_OK;
    return AppendStored(id);
  });
}

// Removes a stored skill in three steps: its link object, its record, then the references that
// groups hold to it. A failure returns before UnadviseServices, so the skill stays attached.
HRESULT ACDSkillsDatabase::OnRemove(VARIANT item) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<IACDSkill> skill;
  HRESULT hr = item.punkVal->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&skill));
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr id;
  hr = skill->get_Id(&id);
  if (FAILED(hr)) return hr;
  if (SysStringLen(id) != 0) {  // a skill never stored has nothing to delete
    OwnedBstr domain(""), links(kLinkClass), record(kSkillClass);
    if (FAILED(hr = db->DeleteObject(domain, links, id))) return hr;
    if (FAILED(hr = db->DeleteObject(domain, record, id))) return hr;
    // A group refers to a skill by prefix and Id as the value of a "GROUP" entry, so the lookup
    // needs exactly this text.
    const std::string reference = kSkillReferencePrefix + id.Narrow();
    hr = WalkObjects(db, "GROUPATTR", "CEA", "", [&](const std::string&, const std::string& group) -> HRESULT {
      OwnedBstr cv(group), value(reference), key;
      HRESULT step = db->FindByValue(domain, links, cv, value, &key);
      // S_FALSE means this group does not refer to the skill; the walk goes on with the next.
      if (step != S_OK) return FAILED(step) ? step : S_OK;
      step = db->DeleteEntry(domain, links, cv, key);
      return FAILED(step) ? step : S_OK;
    });
    if (FAILED(hr)) return hr;
  }
  return UnadviseServices(skill);
}

}  // namespace

HRESULT ACDSkills::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<ACDSkillsDatabase>(out); }

HRESULT ACDSkills::FindById(BSTR id, IACDSkill** out) {
  return FindQelObjectById(this, id, IID_IACDSkill, reinterpret_cast<void**>(out));
}

HRESULT ACDSkills::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

}  // namespace configurator
