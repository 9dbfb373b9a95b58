/*
 * Stores caller rules as directory entries in which a caller address and a skill Id share one
 * text, "address|skillId". The database part reads and rewrites that text whole, so a change to
 * one half first fetches the other. The transaction part above it keeps a pending address and a
 * transaction on the skill object, and hands both to its parent's setters when its state is copied
 * back. Both layers put a new pair through the same check before they change anything, so an
 * unstorable pair is refused while it is being edited. The collection at the end lists the entries
 * by key, creates a blank rule under a free key and deletes entries.
 */
#include "configurator/acd_caller_rules.h"

#include "item_database.h"

namespace configurator {

namespace {

// Entry class of the rules. A rule's Id is the key name of its entry, not the class value.
constexpr char kRuleClass[] = "AIDROUT";

// A null skill gives an empty Id and S_OK, which is how a rule without a skill gets written. Test
// the result before using the Id.
HRESULT SkillId(IACDSkill* skill, std::string& id) {
  id.clear();
  if (!skill) return S_OK;
  OwnedBstr text;
  const HRESULT hr = skill->get_Id(&text);
  id = text.Narrow();
  return hr;
}

// Two interface pointers to one COM object may differ, but its IUnknown from QueryInterface is the
// same one each time, so that is what gets compared. Two nulls count as the same object, one null
// does not.
bool IsSameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  CComPtr<IUnknown> ia, ib;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib));
  return ia.p == ib.p;
}

}  // namespace

// The length counts the separator: an address of 11 characters and an Id of 5 make 17. A bar
// inside the skill Id is let through, because the split stops at the first bar.
HRESULT CheckRule(const std::string& address, const std::string& skillId) {
  if (address.find('|') != std::string::npos) return E_INVALIDARG;  // it would move the split
  return address.size() + 1 + skillId.size() > kMaxRuleValue ? E_INVALIDARG : S_OK;
}

// "4711|A|B" gives the address "4711" and the Id "A|B". A value without a bar leaves both halves
// empty, and so does the "|" that a new rule starts with.
void SplitRuleValue(const std::string& value, std::string& address, std::string& skillId) {
  address.clear();
  skillId.clear();
  const std::size_t bar = value.find('|');
  if (bar == std::string::npos) return;
  address = value.substr(0, bar);
  skillId = value.substr(bar + 1);
}

// ---- Database part -----------------------------------------------------------------------------

ACDGroupCallerRuleDatabase::ACDGroupCallerRuleDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

HRESULT ACDGroupCallerRuleDatabase::ReadRule(std::string& address, std::string& skillId) {
  address.clear();
  skillId.clear();
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls(kRuleClass), own(""), value;
  hr = db->ReadEntry(domain, cls, own, id_, &value);
  if (FAILED(hr)) return hr;
  SplitRuleValue(value.Narrow(), address, skillId);
  // Success codes of the read are folded into S_OK, so an entry without text looks like a rule
  // with two empty halves and not like an error.
  return S_OK;
}

// The check comes before the database is fetched, so a refused pair leaves the stored entry as it
// was. The caller must also pass the half it does not change, since the whole value is replaced.
HRESULT ACDGroupCallerRuleDatabase::WriteRule(const std::string& address, const std::string& skillId) {
  HRESULT hr = CheckRule(address, skillId);
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  if (FAILED(hr = FirstSink(&db))) return hr;
  OwnedBstr domain(""), cls(kRuleClass), own(""), value(address + "|" + skillId);
  return db->WriteEntry(domain, cls, own, id_, value);
}

HRESULT ACDGroupCallerRuleDatabase::get_CallerAddress(BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string address, skillId;
  const HRESULT hr = ReadRule(address, skillId);
  if (FAILED(hr)) return hr;
  *v = NewBstr(address);
  return S_OK;
}

HRESULT ACDGroupCallerRuleDatabase::get_Skill(IACDSkill** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string address, skillId;
  HRESULT hr = ReadRule(address, skillId);
  if (FAILED(hr)) return hr;
  // No skill is answered with kNotFound. The setters and the transaction's Begin take this code as
  // an ordinary state and go on, while other failures stop them.
  if (skillId.empty()) return kNotFound;
  CComPtr<IqelObjects> objects;
  if (FAILED(hr = FirstSink(&objects.p))) return hr;
  CComPtr<IDynamicCollection> skills;
  if (FAILED(hr = objects->GetACDSkills(&skills.p))) return hr;
  return FindQelObjectById(skills, OwnedBstr(skillId), IID_IACDSkill, reinterpret_cast<void**>(v));
}

HRESULT ACDGroupCallerRuleDatabase::put_CallerAddress(BSTR v) {
  std::string address, skillId;
  HRESULT hr = ReadRule(address, skillId);
  if (FAILED(hr)) return hr;
  const std::string wanted = NarrowText(v);
  // An unchanged address ends here without a write, so a stored skill Id also stays as it is, even
  // one that names no skill.
  if (wanted == address) return S_OK;
  // The skill kept is one that exists: an Id naming none is dropped with the rewrite.
  CComPtr<IACDSkill> skill;
  hr = get_Skill(&skill);
  if (FAILED(hr) && hr != kNotFound) return hr;
  // After kNotFound the skill is null and the Id read earlier is overwritten with an empty one.
  // With "100|S9" stored and no skill S9, a new address 200 is written as "200|".
  if (FAILED(hr = SkillId(skill, skillId))) return hr;
  return WriteRule(wanted, skillId);
}

// Null is refused, so a skill can be replaced through this setter but not taken away.
HRESULT ACDGroupCallerRuleDatabase::put_Skill(IACDSkill* v) {
  if (!v) return E_POINTER;
  CComPtr<IACDSkill> current;
  HRESULT hr = get_Skill(&current);
  if (FAILED(hr) && hr != kNotFound) return hr;
  if (IsSameObject(current, v)) return S_OK;
  std::string address, skillId, ignored;
  // The address is read again because WriteRule needs both halves; the old skill Id is fetched
  // along with it and dropped.
  if (FAILED(hr = ReadRule(address, ignored))) return hr;
  if (FAILED(hr = SkillId(v, skillId))) return hr;
  return WriteRule(address, skillId);
}

// ---- Transaction part --------------------------------------------------------------------------

void ACDGroupCallerRuleTransaction::FinalRelease() {
  SysFreeString(CallerAddress_);
  CallerAddress_ = nullptr;
  skill_.Reset();
  parent_.Release();
}

// Starts a transaction on the parent's skill if there is one. The address is not copied yet: reads
// go to the parent until the layer is opened by a first change.
HRESULT ACDGroupCallerRuleTransaction::Begin() {
  if (!parent_) return E_UNEXPECTED;
  modified_ = false;
  CComPtr<IACDSkill> skill;
  const HRESULT hr = parent_->get_Skill(&skill);
  if (hr == kNotFound) return S_OK;
  return FAILED(hr) ? hr : skill_.Begin(skill);
}

HRESULT ACDGroupCallerRuleTransaction::Commit() {
  // The base commit runs first, and when it fails the skill's own transaction is left uncommitted.
  const HRESULT hr = TransactionPart::Commit();
  return FAILED(hr) ? hr : skill_.Commit();
}

HRESULT ACDGroupCallerRuleTransaction::Rollback() { return skill_.Rollback(); }

HRESULT ACDGroupCallerRuleTransaction::get_CallerAddress(BSTR* v) {
  if (!v) return E_POINTER;
  if (!opened_) return parent_->get_CallerAddress(v);
  *v = CopyBstr(CallerAddress_);
  return S_OK;
}

HRESULT ACDGroupCallerRuleTransaction::put_CallerAddress(BSTR v) {
  CComPtr<IACDSkill> skill;
  std::string skillId;
  // The new address is checked together with the pending skill, so a pair that is too long fails
  // here and not at commit. Without a skill the Id counts as empty.
  if (SUCCEEDED(get_Skill(&skill))) SkillId(skill, skillId);
  const HRESULT hr = CheckRule(NarrowText(v), skillId);
  return FAILED(hr) ? hr : SetString(CallerAddress_, v);
}

HRESULT ACDGroupCallerRuleTransaction::get_Skill(IACDSkill** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!skill_.Get()) return kNotFound;
  return skill_.Get()->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(v));
}

HRESULT ACDGroupCallerRuleTransaction::put_Skill(IACDSkill* v) {
  if (!v) return E_POINTER;
  CComPtr<IACDSkill> pending;
  HRESULT hr = get_Skill(&pending);
  if (FAILED(hr) && hr != kNotFound) return hr;
  if (IsSameObject(pending, v)) return S_OK;
  OwnedBstr address;
  std::string skillId;
  // Everything that can refuse the new skill is done before the layer opens and the old skill's
  // transaction is touched.
  if (FAILED(hr = get_CallerAddress(&address)) || FAILED(hr = SkillId(v, skillId))) return hr;
  if (FAILED(hr = CheckRule(address.Narrow(), skillId))) return hr;
  // The address is taken into this layer before the skill changes under it.
  if (FAILED(hr = Open())) return hr;
  // Pending edits to the previous skill are undone before the new skill takes its place in the
  // same holder.
  if (FAILED(hr = skill_.Rollback())) return hr;
  if (FAILED(hr = skill_.Begin(v))) return hr;
  // The skill lives outside the copied fields, so the change has to be marked by hand.
  modified_ = true;
  return S_OK;
}

// Loading replaces the old address after the read has succeeded. Storing sets the address first,
// then the skill, and a database parent rewrites the entry both times: "100|5" becomes "200|5" and
// then "200|7".
HRESULT ACDGroupCallerRuleTransaction::CopyState(bool toParent) {
  if (!toParent) {
    BSTR address = nullptr;
    const HRESULT hr = parent_->get_CallerAddress(&address);
    if (FAILED(hr)) return hr;
    SysFreeString(CallerAddress_);
    CallerAddress_ = address;
    return S_OK;
  }
  HRESULT hr = parent_->put_CallerAddress(CallerAddress_);
  if (FAILED(hr)) return hr;
  CComPtr<IACDSkill> skill;
  hr = get_Skill(&skill);
  if (hr == kNotFound) return S_OK;
  return FAILED(hr) ? hr : parent_->put_Skill(skill);
}

// ---- the rules ---------------------------------------------------------------------------------

namespace {

class ATL_NO_VTABLE ACDGroupCallerRulesDatabase
    : public ItemDatabase<ACDGroupCallerRule, IACDCallerRule, ItemServices::All> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnAdd(VARIANT item) override;
  HRESULT OnRemove(VARIANT item) override {
    return DropItem(item, true, [](ICorrelationDatabase* db, BSTR id) {
      OwnedBstr domain(""), cls(kRuleClass), own("");
      return db->DeleteEntry(domain, cls, own, id);
    });
  }
};

HRESULT ACDGroupCallerRulesDatabase::DoRefresh() {
  // A filled list is not read again, so items already handed out stay in place. An empty list is
  // walked anew on a refresh.
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  // The key alone is taken over; the rule object reads its address and skill from the entry when
  // asked.
  return WalkOwnEntries(db, kRuleClass, [&](const std::string& key, const std::string&) { return AppendStored(key); });
}

HRESULT ACDGroupCallerRulesDatabase::OnAdd(VARIANT item) {
  if (!IsObjectItem(item)) return E_INVALIDARG;
  CComPtr<IACDCallerRule> rule;
  HRESULT hr = item.punkVal->QueryInterface(IID_IACDCallerRule, reinterpret_cast<void**>(&rule));
  if (FAILED(hr)) return hr;
  CComPtr<ICorrelationDatabase> db;
  if (FAILED(hr = FirstSink(&db))) return hr;
  // Keys follow the tick count; one taken moves on to the next number.
  unsigned long n = TickNow();
  std::string key;
  // The counter goes up with each try: if 5000 and 5001 are taken, the key is 5002.
  hr = FindFreeKey(db, kRuleClass, [&n] { return std::to_string(n++); }, key);
  if (FAILED(hr)) return hr;
  OwnedBstr id(key);
  if (FAILED(hr = rule->put_Id(id))) return hr;
  // Writing the bare separator occupies the key, so the next search for a free key passes over it,
  // and the rule reads as two empty halves.
  OwnedBstr domain(""), cls(kRuleClass), own(""), fresh("|");
  return db->WriteEntry(domain, cls, own, id, fresh);
}

}  // namespace

HRESULT ACDGroupCallerRules::CreateDatabase(ITransaction** out) {
  return CreateDatabaseOf<ACDGroupCallerRulesDatabase>(out);
}

}  // namespace configurator
