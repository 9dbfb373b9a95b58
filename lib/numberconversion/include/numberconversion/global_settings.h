// The engine-wide settings node of the main tree: update poll rate, version, corporate-network
// switch, resource country code and the number cache. The values are leaves of the node and
// are kept in members for reading; setters write both.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/config_node.h"
#include "numberconversion/number_cache.h"

namespace Vo::NumberConversion {

class GlobalSettings : public Vo::Config::ConfigNode {
 public:
  explicit GlobalSettings(const Vo::String& key = Vo::String(u"GlobalSettings"));
  GlobalSettings(const GlobalSettings& other);
  // Not assignable: an assigned object would share the other's link to the cache switch (a copy
  // starts disconnected instead).
  GlobalSettings& operator=(const GlobalSettings&) = delete;
  ~GlobalSettings() override;

  GlobalSettings* Clone() const override;
  bool CanAddChild(const Vo::Config::ConfigObject& update) const override;
  bool CanRemoveChild(const Vo::Config::ConfigObject& child) const override;
  // Takes the settings the source holds with the right type and reloads the members. A leaf
  // of another value type is logged and the setting keeps its value.
  void Update(const Vo::Config::ConfigObject& source) override;
  // Reads the leaves into the members, with their defaults.
  virtual void Reload();

  std::uint32_t GetUpdatePollRate() const { return m_updatePollRate; }
  const Vo::String& GetVersion() const { return m_version; }
  bool IsCorporateNetworkActive() const { return m_corporateNetworkActive; }
  const Vo::String& GetResourceCountryCode() const { return m_resourceCountryCode; }
  bool IsNumberCacheEnabled() const { return m_enableNumberCache; }
  std::uint32_t GetMaxNumberCacheItems() const { return m_maxNumberCacheItems; }
  // Kept outside the leaves; the history log reads them.
  std::uint32_t GetMaxHistoryFileSize() const { return m_maxHistoryFileSizeKB; }
  const Vo::String& GetHistoryRoot() const { return m_historyRoot; }

  void SetUpdatePollRate(std::uint32_t seconds);
  void SetCorporateNetworkActive(bool active);
  void SetResourceCountryCode(const Vo::String& code);
  void SetEnableNumberCache(bool enable);
  void SetMaxNumberCacheItems(std::uint32_t count);
  void SetMaxHistoryFileSize(std::uint32_t kilobytes) { m_maxHistoryFileSizeKB = kilobytes; }
  void SetHistoryRoot(const Vo::String& root) { m_historyRoot = root; }

  // Where the number-cache switch and size go whenever they change (written at once); null
  // disconnects. A copy starts disconnected.
  void ConnectCacheSwitch(std::shared_ptr<NumberCacheSwitch> target);

 private:
  void PublishCacheSettings();

  std::shared_ptr<NumberCacheSwitch> m_cacheSwitch;
  std::uint32_t m_updatePollRate = 60;
  Vo::String m_version;
  bool m_corporateNetworkActive = false;
  Vo::String m_resourceCountryCode;
  bool m_enableNumberCache = true;
  std::uint32_t m_maxNumberCacheItems = 10000;
  std::uint32_t m_maxHistoryFileSizeKB = 1024;
  Vo::String m_historyRoot;
};

}  // namespace Vo::NumberConversion
