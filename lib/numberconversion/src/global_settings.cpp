/*
 * Keeps the global settings twice: as typed leaves below a configuration node, and as plain
 * members for quick reading. The constructor creates the leaves, Update takes new values into them
 * and Reload copies them to the members, while the setters write both sides themselves. The two
 * number cache values are also passed on to a connected NumberCacheSwitch whenever they are set or
 * reloaded.
 */
#include "numberconversion/global_settings.h"

#include "foundation/ref_holder.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/names.h"
#include "node_children.h"

namespace Vo::NumberConversion {

using Vo::Config::ConfigAttrib;
using Vo::Config::ConfigLeaf;
using Vo::Config::ConfigObject;
using Vo::Config::ConfigValue;

namespace {

constexpr char16_t kUpdatePollRate[] = u"UpdatePollRate";
constexpr char16_t kCorporateNetworkActive[] = u"CorporateNetworkActive";
constexpr char16_t kResourceCountryCode[] = u"ResourceCountryCode";
constexpr char16_t kEnableNumberCache[] = u"EnableNumberCache";
constexpr char16_t kMaxNumberCacheItems[] = u"MaxNumberCacheItems";

}  // namespace

GlobalSettings::GlobalSettings(const Vo::String& key)
    : ConfigNode(key, ConfigValue(), ConfigAttrib(Vo::String(ObjectTypes::GlobalSettings))) {
  // The value given here also fixes the leaf's type, which Update compares, so the counts are
  // spelled as std::uint32_t to match the GetDWord calls in Reload.
  const struct {
    const char16_t* key;
    ConfigValue value;
  } leaves[] = {{kUpdatePollRate, ConfigValue(std::uint32_t{60})},
                {kVersion, ConfigValue(u"1.0")},
                {kCorporateNetworkActive, ConfigValue(false)},
                {kResourceCountryCode, ConfigValue(u"")},
                {kEnableNumberCache, ConfigValue(true)},
                {kMaxNumberCacheItems, ConfigValue(std::uint32_t{10000})}};
  for (const auto& leaf : leaves) {
    auto item = Vo::RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(leaf.key, leaf.value, ConfigAttrib()));
    AddChildObject(item.Get());
  }
  // Fills the members from the new leaves. Nothing is published yet, as no cache switch is
  // connected at this point.
  Reload();
}

// The cache switch is deliberately absent from the list: a copy starts unconnected, so changing it
// does not touch the running caches until ConnectCacheSwitch is called on it. The two history
// members have no leaf and must be copied here, since Reload does not supply them.
GlobalSettings::GlobalSettings(const GlobalSettings& other)
    : ConfigNode(other),
      m_updatePollRate(other.m_updatePollRate),
      m_version(other.m_version),
      m_corporateNetworkActive(other.m_corporateNetworkActive),
      m_resourceCountryCode(other.m_resourceCountryCode),
      m_enableNumberCache(other.m_enableNumberCache),
      m_maxNumberCacheItems(other.m_maxNumberCacheItems),
      m_maxHistoryFileSizeKB(other.m_maxHistoryFileSizeKB),
      m_historyRoot(other.m_historyRoot) {}

GlobalSettings::~GlobalSettings() = default;

GlobalSettings* GlobalSettings::Clone() const { return new GlobalSettings(*this); }
// The leaves made by the constructor are the complete set, so adding and removing are both
// refused.
bool GlobalSettings::CanAddChild(const ConfigObject&) const { return false; }
bool GlobalSettings::CanRemoveChild(const ConfigObject&) const { return false; }

void GlobalSettings::Update(const ConfigObject& source) {
  const ConfigNode* node = source.AsNode();
  if (!node) {
    ConfigNode::Update(source);  // refuses a source that is no node
    return;
  }
  // Calls the update of ConfigObject and bypasses that of ConfigNode, because the children are
  // handled by the loop below. It walks the own leaves, so unknown keys in the source are ignored
  // and missing ones keep their value: a source with just MaxNumberCacheItems 500 leaves the poll
  // rate as it was.
  ConfigObject::Update(source);
  for (auto it = GetChildIterator(); !it.IsEnd(); it.Next()) {
    ConfigObject& own = it.Current();
    if (!node->HasChild(own.GetKey())) continue;
    const ConfigObject& update = node->GetChildObject(own.GetKey());
    // A leaf of another type, say a text for UpdatePollRate, is logged and skipped; the remaining
    // settings are still taken.
    if (update.GetType() != own.GetType()) {
      GetLibraryLogger().DbgWrn("GlobalSettings::Update: setting '%S' has the value type '%S', '%S' expected.",
                                own.GetKey().GetBuffer(), update.GetValue().GetValueTypeName().GetBuffer(),
                                own.GetValue().GetValueTypeName().GetBuffer());
      continue;
    }
    own.Update(update);
  }
  // Done once after the loop, so the caches receive both of their values together and not one
  // after the other.
  Reload();
}

// The second arguments apply when a leaf cannot supply a value. A new object therefore has version
// "1.0" from its leaf and not "no version".
void GlobalSettings::Reload() {
  m_updatePollRate = GetDWord(Vo::String(kUpdatePollRate), 60);
  m_version = GetString(Vo::String(kVersion), Vo::String(u"no version"));
  m_corporateNetworkActive = GetBool(Vo::String(kCorporateNetworkActive), false);
  m_resourceCountryCode = GetString(Vo::String(kResourceCountryCode), Vo::String());
  m_enableNumberCache = GetBool(Vo::String(kEnableNumberCache), true);
  m_maxNumberCacheItems = GetDWord(Vo::String(kMaxNumberCacheItems), 10000);
  PublishCacheSettings();
}

// Publishes at once, so the switch has the current values without waiting for the next change.
// Passing null disconnects, and later changes stay local.
void GlobalSettings::ConnectCacheSwitch(std::shared_ptr<NumberCacheSwitch> target) {
  m_cacheSwitch = std::move(target);
  PublishCacheSettings();
}

void GlobalSettings::PublishCacheSettings() {
  if (m_cacheSwitch) m_cacheSwitch->Set(NumberCacheSettings{m_enableNumberCache, m_maxNumberCacheItems});
}

void GlobalSettings::SetUpdatePollRate(std::uint32_t seconds) {
  // The leaf is written first: if that throws, the member keeps the old value and the two still
  // agree. The other setters follow the same order.
  SetChildValue(Vo::String(kUpdatePollRate), ConfigValue(seconds));
  m_updatePollRate = seconds;
}

void GlobalSettings::SetCorporateNetworkActive(bool active) {
  SetChildValue(Vo::String(kCorporateNetworkActive), ConfigValue(active));
  m_corporateNetworkActive = active;
}

void GlobalSettings::SetResourceCountryCode(const Vo::String& code) {
  SetChildValue(Vo::String(kResourceCountryCode), ConfigValue(code));
  m_resourceCountryCode = code;
}

void GlobalSettings::SetEnableNumberCache(bool enable) {
  SetChildValue(Vo::String(kEnableNumberCache), ConfigValue(enable));
  m_enableNumberCache = enable;
  // Needed after the member is set, because publishing reads the members and not the leaves.
  PublishCacheSettings();
}

void GlobalSettings::SetMaxNumberCacheItems(std::uint32_t count) {
  SetChildValue(Vo::String(kMaxNumberCacheItems), ConfigValue(count));
  m_maxNumberCacheItems = count;
  PublishCacheSettings();
}

}  // namespace Vo::NumberConversion
