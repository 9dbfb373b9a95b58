// Small helpers for building configuration trees in tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/config_node.h"
#include "foundation/exception.h"
#include "foundation/ref_holder.h"

namespace config_test {

using Vo::RefHolder;
using Vo::Config::ConfigAttrib;
using Vo::Config::ConfigLeaf;
using Vo::Config::ConfigNode;
using Vo::Config::ConfigObject;
using Vo::Config::ConfigValue;

inline RefHolder<ConfigNode> Node(const char16_t* key, const char16_t* objectType = u"") {
  return RefHolder<ConfigNode>::Adopt(new ConfigNode(key, ConfigValue(), ConfigAttrib(objectType)));
}

// Files a new leaf under the node and returns it (the node holds it).
inline ConfigLeaf& AddLeaf(ConfigNode& node, const char16_t* key, const ConfigValue& value,
                           const char16_t* objectType = u"") {
  auto leaf = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(key, value, ConfigAttrib(objectType)));
  EXPECT_TRUE(node.AddChildObject(leaf.Get()));
  return *leaf;
}

inline ConfigNode& AddNode(ConfigNode& node, const char16_t* key, const char16_t* objectType = u"") {
  auto child = Node(key, objectType);
  EXPECT_TRUE(node.AddChildObject(child.Get()));
  return *child;
}

inline Vo::StringList Path(std::initializer_list<const char16_t*> keys) {
  Vo::StringList list;
  for (const char16_t* key : keys) list.Add(key);
  return list;
}

inline std::string Narrow(const Vo::String& text) { return text.ToANSI(); }

// The message of the Vo::Exception (of type E) that f raises; fails when none is raised.
template <class E = Vo::Exception>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return Narrow(e.GetMessage());
  }
  ADD_FAILURE() << "no exception raised";
  return {};
}

}  // namespace config_test
