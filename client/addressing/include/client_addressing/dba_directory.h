#pragma once
// The directory as the addressing code reads it through the directory library: the name search's
// prefix lookups and walks, the find-contact walk and what name resolution asks, over the shared
// (correl) and the private database. Ranges (a name prefix, every user's name, every user's
// tenant, every contact) are read in pages of records through result files, one request a page;
// calls share no request, so one object may be used from the search threads and the window's
// thread alike. The tenants of the shared database's users are kept per object for the object's
// lifetime (a session): the first background search reads them all, in pages, and later ones
// read only a user that has appeared since.
//
// The window's thread goes first: a call made without a stop flag (the control's own look-ups
// while it handles a key) holds back the background search's next request until it returns and
// for a short pause after, so a key never queues behind a long walk's stream of requests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "client_addressing/contact_search.h"
#include "client_addressing/name_resolution.h"
#include "client_addressing/name_search.h"
#include "dba/address_solver.h"
#include "dba/record_pages.h"

namespace veldra::addressing {

struct DbaDirectoryConfig {
  std::string sharedDomain = "correl";
  std::string privateDomain;  // the login user's private database; empty: none
  std::string sessionNode;    // the node of the session (its directory registers other nodes)
  std::string key = "NAME";   // the key searched by name
  // The number conversion of the login user (internal and display form); unchanged without.
  std::function<std::string(std::string_view)> normalizeNumber;
  std::function<std::string(std::string_view)> displayNumber;
  std::function<void(int id, const std::vector<std::string>& arguments)> showMessage;
  // The check-names choice among several shared users of one name (their ids): the chosen id,
  // empty when the user chose none. Without it such a name resolves as when not asked.
  std::function<std::string(const std::vector<std::string>& ids)> chooseName;
  // Records per result file of a paged read: bounds the memory of one page and the time until a
  // stop is seen.
  std::uint16_t pageRecords = 1000;
  // How long after the window's last look-up a background request waits (keys typed in a burst
  // go first); zero: no wait.
  std::chrono::milliseconds foregroundPause{30};
};

class DbaDirectory : public SearchDirectory, public ResolutionDirectory, public ContactDirectory {
 public:
  explicit DbaDirectory(DbaDirectoryConfig config);

  // Empties the solver's caches of names, numbers and addresses (after a directory change).
  void RemoveCaches() { solver_.RemoveCaches(); }

  // The values of one object of a class (empty when it has none).
  std::map<std::string, std::string> ReadObject(const std::string& domain, const char* className,
                                                const std::string& id) const;

  // SearchDirectory
  std::vector<SearchHit> PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                        std::size_t limit = SIZE_MAX, const std::atomic<bool>* stop = nullptr) override;
  std::vector<SearchHit> UsersByKeyPrefix(bool privateDb, std::string_view key, std::string_view prefix,
                                          std::string_view tenant, std::size_t limit) override;
  void WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit,
                 const std::atomic<bool>* stop = nullptr) override;
  void BeginForeground() override;
  void EndForeground() override;
  // ContactDirectory
  void WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) override;
  bool IsNumberField(std::string_view key) override;
  std::string DisplayNumber(std::string_view stored) override;
  // ResolutionDirectory
  std::optional<DirectoryUser> FindByName(std::string_view name, bool ask) override;
  std::optional<DirectoryUser> FindUserId(std::string_view id) override;
  std::optional<std::string> FindGroup(std::string_view name, GroupKind kind) override;
  bool IsRegisteredNode(std::string_view system) override;
  std::string NormalizeNumber(std::string_view number) override;
  std::optional<DirectoryUser> UserOfNumber(std::string_view normalized) override;
  std::string SessionNode() override { return config_.sessionNode; }
  void ShowMessage(int id, const std::vector<std::string>& arguments) override;

 private:
  const std::string& Domain(bool privateDb) const { return privateDb ? config_.privateDomain : config_.sharedDomain; }
  // The tenant of a shared-database user: from the cache, else one read (kept when it succeeds or
  // the user has none); nullopt when the user has none that can be read.
  std::optional<std::string> TenantOf(const std::string& id, const std::atomic<bool>* stop);
  // The tenant from the cache alone; `known` is false when the cache does not have the user.
  std::optional<std::string> CachedTenant(const std::string& id, bool& known);
  // Reads every shared user's tenant into the cache, in pages (once a session); true when the
  // cache holds them all.
  bool LoadTenants(const std::atomic<bool>* stop);
  // A paged range over index 7 or 8 of the USER objects' key in one database.
  dba::PagedRange KeyRange(bool privateDb, std::uint16_t index, const char* key, const std::string& valuePrefix) const;
  // A background call's point before each request: waits while a foreground call runs; true
  // when the call is to stop.
  bool Yield(const std::atomic<bool>* stop);
  class ForegroundCall;
  std::mutex priorityMutex_;
  std::condition_variable foregroundDone_;
  int foreground_ = 0;  // foreground calls running
  std::chrono::steady_clock::time_point lastForeground_{};  // when the last one ended
  DbaDirectoryConfig config_;
  // Names and numbers are solved as the main client solves them, over this object's databases.
  dba::AddressSolver solver_;
  std::mutex tenantMutex_;
  // object id -> TENANT; nullopt for a user that has none
  std::unordered_map<std::string, std::optional<std::string>> tenants_;
  bool tenantsWalked_ = false;  // every user's tenant is in the cache (a full read of the key ended)
};

}  // namespace veldra::addressing
