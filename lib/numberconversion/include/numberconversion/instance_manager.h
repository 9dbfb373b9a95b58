// Working copies of rule sets and checkers, bound to a location and with their references
// resolved as far as the configuration allows, kept for reuse under the rule-set name, client,
// connect point and location. The manager also keeps its own copy of each location it used.
// Both are bounded: past `maxInstances` entries the least recently used go. A conversion gets
// the cached location as a read-only entry "Location" of its reference set; a rule that assigns
// to it writes a copy of its own (see Assignment).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "foundation/lockreadwrite.h"
#include "foundation/ref_holder.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/number_cache.h"
#include "numberconversion/prop_reference_set.h"

namespace Vo::NumberConversion {

// OwnerT offers HasItem(name), GetItem(name) and ResolveItemName(name); InstanceT has Clone and
// TryToResolveRefs.
template <class OwnerT, class InstanceT>
class InstanceManager : public Vo::NonCopyable {
 public:
  InstanceManager(const OwnerT* owner, const Vo::String& name, const char16_t* itemWord,
                  std::size_t maxInstances = 1000)
      : m_owner(owner), m_name(name), m_itemWord(itemWord), m_max(maxInstances ? maxInstances : 1) {}

  Vo::RefHolder<InstanceT> GetInstance(const Vo::String& ruleName, const Vo::String& client,
                                       const Vo::String& connectPoint, const Vo::String& locationName,
                                       PropReferenceSet& refs) {
    const Vo::String key = BuildInstanceKey(ruleName, client, connectPoint, locationName);
    Vo::RefHolder<InstanceT> instance;
    {
      Vo::GuardRead guard(m_instanceLock);
      auto it = m_instances.find(key);
      if (it != m_instances.end()) {
        instance = it->second.item;
        it->second.lastUse = ++m_useCounter;
      }
    }
    if (instance) {
      GetLibraryLogger().DbgInfo2("InstanceManager: item '%S' found, using existing instance", key.GetBuffer());
      AddLocationEntry(refs, CachedLocation(locationName, false));
      return instance;
    }
    GetLibraryLogger().DbgInfo2("InstanceManager %S: item '%S' not found, creating new instance", m_name.GetBuffer(),
                                key.GetBuffer());
    Vo::RefHolder<Location> location = CachedLocation(locationName, true);
    const Vo::String itemName = m_owner->ResolveItemName(ruleName);
    if (!m_owner->HasItem(itemName))
      throw MissingPropertyException(Vo::String().Format(u"could not resolve reference to %s '%s' ", m_itemWord,
                                                         ruleName.GetBuffer()));
    instance = Vo::RefHolder<InstanceT>::Adopt(m_owner->GetItem(itemName).Clone());
    AddLocationEntry(refs, location);
    instance->TryToResolveRefs(refs);
    Vo::GuardWrite guard(m_instanceLock);
    StoreEntry(m_instances, key, instance, ++m_useCounter);
    TrimLeastRecentlyUsed(m_instances);
    return instance;
  }

  // Callers run it while no conversion is inside the manager; it takes both locks anyway.
  void Clear() {
    {
      Vo::GuardWrite guard(m_instanceLock);
      m_instances.clear();
    }
    Vo::GuardWrite guard(m_locationLock);
    m_locations.clear();
  }

  std::size_t GetInstanceCount() {
    Vo::GuardRead guard(m_instanceLock);
    return m_instances.size();
  }
  std::size_t GetLocationCount() {
    Vo::GuardRead guard(m_locationLock);
    return m_locations.size();
  }

 private:
  template <class T>
  struct Entry {
    Entry(Vo::RefHolder<T> i, std::uint64_t use) : item(std::move(i)), lastUse(use) {}
    Vo::RefHolder<T> item;
    std::atomic<std::uint64_t> lastUse;  // stamped by lookups under the shared lock
  };
  template <class MapT, class T>
  static void StoreEntry(MapT& map, const Vo::String& key, Vo::RefHolder<T> item, std::uint64_t use) {
    map.erase(key);
    map.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::move(item), use));
  }

  // The cache key's quoting keeps names holding ":" apart.
  static Vo::String BuildInstanceKey(const Vo::String& rule, const Vo::String& client, const Vo::String& connectPoint,
                                     const Vo::String& location) {
    return JoinQuotedKey({rule, client, connectPoint, location});
  }

  // The manager's copy of the location; fetched from the engine's location administration and
  // copied when it has none. `creating` only chooses the log line of a missing location.
  Vo::RefHolder<Location> CachedLocation(const Vo::String& name, bool creating) {
    {
      Vo::GuardRead guard(m_locationLock);
      auto it = m_locations.find(name);
      if (it != m_locations.end()) {
        it->second.lastUse = ++m_useCounter;
        return it->second.item;
      }
    }
    if (!creating)
      GetLibraryLogger().DbgWrn(
          "InstanceManager %S: location '%S' not found in local cache, try to get location from global location admin",
          m_name.GetBuffer(), name.GetBuffer());
    const LocationAdmin* locations = GetEngineLocationAdmin();
    if (!locations || !locations->HasLocation(name)) {
      if (creating)
        GetLibraryLogger().DbgWrn("InstanceManager %S: could not resolve reference to location '%S' -> aborting conversion",
                                  m_name.GetBuffer(), name.GetBuffer());
      throw MissingPropertyException(
          Vo::String().Format(u"could not resolve reference to location '%s' ", name.GetBuffer()));
    }
    Vo::RefHolder<Location> copy = locations->CloneLocation(name);
    Vo::GuardWrite guard(m_locationLock);
    StoreEntry(m_locations, name, copy, ++m_useCounter);
    TrimLeastRecentlyUsed(m_locations);
    return copy;
  }

  // The shared copy goes in read-only: conversions must not change it for each other.
  static void AddLocationEntry(PropReferenceSet& refs, const Vo::RefHolder<Location>& location) {
    const Vo::String entry(u"Location");
    if (refs.HasEntry(entry)) refs.RemoveProperty(entry);
    refs.AddConstProperty(*location, entry);
  }

  // Runs with the writer side of the map's lock held.
  template <class MapT>
  void TrimLeastRecentlyUsed(MapT& map) {
    if (map.size() <= m_max) return;
    std::vector<std::pair<std::uint64_t, Vo::String>> byUse;
    byUse.reserve(map.size());
    for (const auto& [key, entry] : map) byUse.emplace_back(entry.lastUse, key);
    std::sort(byUse.begin(), byUse.end());
    for (std::size_t i = 0; i + m_max < byUse.size(); ++i) map.erase(byUse[i].second);
  }

  const OwnerT* m_owner;
  Vo::String m_name;
  const char16_t* m_itemWord;
  std::size_t m_max;
  std::atomic<std::uint64_t> m_useCounter{0};
  std::map<Vo::String, Entry<InstanceT>> m_instances;
  std::map<Vo::String, Entry<Location>> m_locations;
  Vo::LockReadWrite m_instanceLock;
  Vo::LockReadWrite m_locationLock;
};

}  // namespace Vo::NumberConversion
