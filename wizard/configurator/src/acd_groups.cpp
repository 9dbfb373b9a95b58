#include "configurator/acd_groups.h"

#include "configurator/queue_agents.h"
#include "item_database.h"

namespace configurator {

namespace {

// The classes of a group's objects, deleted in this order: assignments and required skills,
// caller rules, waiting loop, the mailbox user (keyed by the group's Id), the record last.
constexpr const char* kGroupClasses[] = {"GROUP", "AIDROUT", "LOOP", "USER", "GROUPATTR"};

class ATL_NO_VTABLE ACDGroupsDatabase : public ItemDatabase<ACDGroup, IACDGroup, ItemServices::AllWithTpx> {
 public:
  HRESULT DoRefresh() override;
  HRESULT OnRemove(VARIANT item) override {
    return DropItem(item, true, [](ICorrelationDatabase* db, BSTR id) -> HRESULT {
      for (const char* name : kGroupClasses) {
        OwnedBstr domain(""), cls(name);
        const HRESULT hr = db->DeleteObject(domain, cls, id);
        if (FAILED(hr)) return hr;  // the later classes, and the record, stay
      }
      return S_OK;
    });
  }
};

HRESULT ACDGroupsDatabase::DoRefresh() {
  if (!Items().empty()) return S_OK;
  CComPtr<ICorrelationDatabase> db;
  const HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  const AcdViewingRights rights;
  return WalkObjects(db, "GROUPATTR", "CEA", "", [&](const std::string& marker, const std::string& id) -> HRESULT {
    if (marker.empty() || !rights.MayView("CEA-" + id)) return S_OK;
    return AppendStored(id);
  });
}

}  // namespace

HRESULT ACDGroups::CreateDatabase(ITransaction** out) { return CreateDatabaseOf<ACDGroupsDatabase>(out); }

HRESULT ACDGroups::FindById(BSTR id, IACDGroup** out) {
  return FindQelObjectById(this, id, IID_IACDGroup, reinterpret_cast<void**>(out));
}

HRESULT ACDGroups::Item(VARIANT varPos, VARIANT* pvarItem) {
  return varPos.vt == VT_BSTR ? ItemById(this, varPos.bstrVal, pvarItem) : TransactionCollection::Item(varPos, pvarItem);
}

HRESULT ACDGroups::CreateSheet(HWND parent, ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComPtr<IqelObjects> objects;
  const HRESULT hr = GetqelObjects(&objects.p);
  if (FAILED(hr)) return hr;
  return MakeACDGroupsSheet(static_cast<IDynamicCollection*>(this), objects, parent, out);
}

}  // namespace configurator
