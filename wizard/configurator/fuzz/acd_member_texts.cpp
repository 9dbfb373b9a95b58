// Reads arbitrary bytes as the stored texts of an ACD group's members: a skill link's key, a
// caller rule's value and a member list's value. A level read from a key is written again as a key
// of at most 15 characters that reads back the same level (for the levels a link accepts); a rule
// that may be written reads back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "configurator/acd_caller_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace configurator;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const long level = SkillLinkLevel(text);
  if (IsSkillLevel(level)) {
    unsigned long tick = 0;
    for (std::size_t i = 0; i < size && i < sizeof tick; ++i) tick = (tick << 8) | data[i];
    const std::string key = SkillLinkKey(tick, level);
    if (key.size() > 15 || SkillLinkLevel(key) != level) std::abort();
  }

  std::string address, skillId;
  SplitRuleValue(text, address, skillId);
  if (SUCCEEDED(CheckRule(address, skillId))) {
    std::string backAddress, backSkill;
    SplitRuleValue(address + "|" + skillId, backAddress, backSkill);
    if (backAddress != address || backSkill != skillId) std::abort();
  }

  // A reference names the skill after its four-character prefix, in any letter case.
  if (IsSkillReference(text) && (size < 4 || !IsSkillReference("grp:" + text.substr(4)))) std::abort();
  return 0;
}
