// The main tree: its children from a file, the caches it clears, the settings its caches read.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/main_tree.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

TEST(MainTreeTest, UpdatesClearTheCachesAndKeepWhatIsMissing) {
  NCMainTree tree;
  tree.GetRuleOutAdmin().AddResult(u"k", Vo::String(u"0891"), nullptr);
  tree.GetCallTypeCheckAdmin().SetMasterCallTypeCheck(u"German");
  LogCapture capture;
  tree.Update(*nc_test::ReadXml(R"(<?xml version="1.0"?><ConfigArchive version="1.2">
    <NCMainTree name="NCMainTree" value=""><NCOAdmin name="NCOAdmin" value="">
     <NCOSet name="NCOSet" value=""><NumberConversionObject name="Munich" value=""/></NCOSet>
    </NCOAdmin></NCMainTree></ConfigArchive>)"));
  std::vector<std::string> missing;
  int cleared = 0;
  for (const auto& line : capture.Take()) {
    if (line.find("NCMainTree::Update: missing node") != std::string::npos) missing.push_back(line);
    cleared += line.find("ClearCache: all cache data cleared (instance and number cache)") != std::string::npos;
  }
  ASSERT_EQ(missing.size(), 6u);
  EXPECT_NE(missing.back().find("'GlobalSettingsName'"), std::string::npos);
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(tree.GetNCOAdmin().HasNCO(u"Munich"));
  EXPECT_EQ(Narrow(tree.GetCallTypeCheckAdmin().GetMasterCallTypeCheck()), "German");  // unchanged
  Vo::String result;
  EXPECT_FALSE(tree.GetRuleOutAdmin().GetResult(u"k", result, nullptr));

  // A node of another kind is refused; the caches were cleared before.
  tree.GetRuleOutAdmin().AddResult(u"k", Vo::String(u"0891"), nullptr);
  EXPECT_ANY_THROW(tree.Update(*nc_test::ReadXml(R"(<?xml version="1.0"?><ConfigArchive version="1.2">
    <LocationAdmin name="NCMainTree" value=""/></ConfigArchive>)")));
  EXPECT_FALSE(tree.GetRuleOutAdmin().GetResult(u"k", result, nullptr));
  EXPECT_TRUE(tree.GetNCOAdmin().HasNCO(u"Munich"));
}

TEST(MainTreeTest, CachesFollowTheirOwnTreesSettings) {
  NCMainTree tree;
  PhoneNumber number;
  tree.GetRuleInAdmin().AddResult(u"k", PhoneNumber(u"+49891"), nullptr);
  EXPECT_TRUE(tree.GetRuleInAdmin().GetResult(u"k", number, nullptr));

  RefHolder<NCMainTree> copy = RefHolder<NCMainTree>::Adopt(tree.Clone());
  copy->GetGlobalSettings().SetEnableNumberCache(false);
  copy->GetRuleInAdmin().AddResult(u"k", PhoneNumber(u"+49891"), nullptr);
  EXPECT_FALSE(copy->GetRuleInAdmin().GetResult(u"k", number, nullptr));  // switched off in the copy
  EXPECT_TRUE(tree.GetRuleInAdmin().GetResult(u"k", number, nullptr));    // not in the original

  tree.GetGlobalSettings().SetEnableNumberCache(false);
  EXPECT_FALSE(tree.GetRuleInAdmin().GetResult(u"k", number, nullptr));
  tree.GetGlobalSettings().SetEnableNumberCache(true);
  copy->GetGlobalSettings().SetEnableNumberCache(true);
  ASSERT_TRUE(tree.GetRuleInAdmin().GetResult(u"k", number, nullptr));
  tree = *copy;  // an assignment clears the caches and takes the source's settings
  EXPECT_FALSE(tree.GetRuleInAdmin().GetResult(u"k", number, nullptr));
  tree.GetRuleInAdmin().AddResult(u"k2", PhoneNumber(u"+49891"), nullptr);
  EXPECT_TRUE(tree.GetRuleInAdmin().GetResult(u"k2", number, nullptr));
  EXPECT_FALSE(copy->GetRuleInAdmin().GetResult(u"k2", number, nullptr));
}

// The tree finds the children conversions use once; every way of replacing or removing them must
// make the getters answer with the tree's current children (a stale one would be freed memory).
TEST(MainTreeTest, GettersFollowReplacedAndRemovedChildren) {
  NCMainTree tree;
  auto current = [&tree](const char16_t* key) { return &tree.GetChildObject(Vo::String(key)); };
  RefHolder<NCMainTree> other = RefHolder<NCMainTree>::Adopt(new NCMainTree);
  other->GetGlobalSettings().SetMaxNumberCacheItems(77);

  // Assignment through a base reference replaces every child.
  static_cast<ConfigNode&>(tree) = *other;
  EXPECT_EQ(static_cast<ConfigObject*>(&tree.GetRuleInAdmin()), current(u"RuleInAdmin"));
  EXPECT_EQ(static_cast<ConfigObject*>(&tree.GetGlobalSettings()), current(u"GlobalSettings"));
  EXPECT_EQ(tree.GetGlobalSettings().GetMaxNumberCacheItems(), 77u);
  tree.GetRuleInAdmin().AddResult(u"k", PhoneNumber(u"+49891"), nullptr);
  PhoneNumber number;
  EXPECT_TRUE(tree.GetRuleInAdmin().GetResult(u"k", number, nullptr));

  // Removed: the getter raises what a lookup raises; put back: the new child answers.
  tree.RemoveProperty(Vo::String(u"RuleOutAdmin"));
  {
    LogCapture quiet;
    EXPECT_THROW(tree.GetRuleOutAdmin(), MissingPropertyException);
  }
  ASSERT_TRUE(tree.AddPropertyCopy(other->GetRuleOutAdmin()));
  EXPECT_EQ(static_cast<ConfigObject*>(&tree.GetRuleOutAdmin()), current(u"RuleOutAdmin"));
  tree.RenameChildObject(Vo::String(u"NCOAdmin"), Vo::String(u"Other"));
  {
    LogCapture quiet;
    EXPECT_THROW(tree.GetNCOAdmin(), MissingPropertyException);
  }
}
