#pragma once
// The directory as the addressing code reads it through the directory library: the name search's
// prefix lookups and walks, the find-contact walk and what name resolution asks, over the shared
// (correl) and the private database. Every call is a directory request of its own, so one object
// may be used from the search threads and the window's thread alike.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client_addressing/contact_search.h"
#include "client_addressing/name_resolution.h"
#include "client_addressing/name_search.h"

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
};

class DbaDirectory : public SearchDirectory, public ResolutionDirectory, public ContactDirectory {
 public:
  explicit DbaDirectory(DbaDirectoryConfig config) : config_(std::move(config)) {}

  // The values of one object of a class (empty when it has none).
  std::map<std::string, std::string> ReadObject(const std::string& domain, const char* className,
                                                const std::string& id) const;

  // SearchDirectory
  std::vector<SearchHit> PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                        std::size_t limit = SIZE_MAX) override;
  void WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit) override;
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
  DbaDirectoryConfig config_;
};

}  // namespace veldra::addressing
