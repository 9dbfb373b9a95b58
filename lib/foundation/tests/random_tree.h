// Seeded random configuration trees for property tests. A key always maps to the same kind,
// value type and set of limits, so that two random trees differ only where a difference tree
// can carry the change (values, descriptions, object types, presence of items).
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "config_test_util.h"

namespace config_test {

class RandomTrees {
 public:
  explicit RandomTrees(std::uint32_t seed) : m_rng(seed) {}

  RefHolder<ConfigNode> Make(int depth) {
    auto top = RefHolder<ConfigNode>::Adopt(new ConfigNode(u"top", ConfigValue(), ConfigAttrib(u"Top")));
    Fill(*top, depth);
    return top;
  }

  // Floats with at most six decimals survive the archive's text form exactly.
  bool archiveSafe = false;

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

  Vo::String Text() {
    static const char16_t* const pieces[] = {u"a", u"b", u";", u"/", u"<&>\"", u" ", u"\t", u"é", u"\u20ac", u"x\ny"};
    Vo::String text;
    int n = Pick(4);
    for (int i = 0; i < n; ++i) text += Vo::String(pieces[Pick(10)]);
    return text;
  }

  ConfigValue Value(int type) {
    switch (type) {
      case 1: return ConfigValue(static_cast<std::int32_t>(Pick(2000) - 1000));
      case 2: return ConfigValue(Pick(2) == 1);
      case 3: return ConfigValue(Text());
      case 4: return ConfigValue(static_cast<float>(Pick(4000) - 2000) / 8.0f);
      case 5: return ConfigValue(static_cast<std::uint32_t>(4294967295u - static_cast<std::uint32_t>(Pick(3)) * 1000000000u + Pick(5)));
      case 6: {
        Vo::StringList list;
        int n = Pick(4);
        for (int i = 0; i < n; ++i) list.Add(Text());
        if (n > 0 && list.GetAt(n - 1).IsEmpty()) list.ElementAt(n - 1) = u"z";  // a trailing empty element is not kept
        return ConfigValue(list);
      }
      default: return ConfigValue();
    }
  }

  void Fill(ConfigNode& node, int depth) {
    int children = Pick(5);
    for (int i = 0; i < children; ++i) {
      int k = Pick(8);
      std::u16string key = u"k";
      key += static_cast<char16_t>(u'0' + k);
      bool isNode = depth > 0 && k < 3;  // k0-k2 are nodes, k3-k7 leaves
      const char16_t* types[] = {u"", u"", u"T1", u"T2"};
      Vo::String objectType = types[Pick(4)];
      ConfigAttrib attrib(objectType);
      Vo::String description = Pick(3) == 0 ? Text() : Vo::String();
      if (isNode) {
        auto child = RefHolder<ConfigNode>::Adopt(new ConfigNode(key, k == 2 ? Value(1) : ConfigValue(), attrib, description));
        if (node.AddChildObject(child.Get())) Fill(*child, depth - 1);
      } else {
        int type = 1 + (k % 6);
        bool limited = k == 3 || k == 4;  // int-like keys with a fixed set of limits
        ConfigValue value = Value(type);
        ConfigValue none;
        auto leaf = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(
            key, value, attrib, limited ? Value(type) : none, limited ? Value(type) : none,
            limited ? Value(type) : none, description));
        node.AddChildObject(leaf.Get());
      }
    }
  }

  std::mt19937 m_rng;
};

}  // namespace config_test
