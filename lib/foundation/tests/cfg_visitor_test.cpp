/*
 * Builds small configuration trees and checks what visitors report or change when a tree accepts
 * them, and what a computed tree difference contains. The visitor tests mark attributes by hand,
 * send a visitor through Accept and read its result afterwards. The difference tests compare a
 * reference tree with a current one and inspect the states in the resulting tree. The strongest
 * check closes the loop: the difference is applied to a copy of the reference with UpdateDiff, and
 * that copy must then equal the current tree.
 */
#include <gtest/gtest.h>

#include "config_test_util.h"
#include "foundation/cfg_diff_tree_builder.h"
#include "foundation/cfg_visitor.h"
#include "random_tree.h"

using namespace config_test;
using namespace Vo::Config;

TEST(CfgVisitor, IsUpdatedFindsDeepChanges) {
  auto top = Node(u"t");
  ConfigNode& deep = AddNode(AddNode(*top, u"a"), u"b");
  ConfigLeaf& leaf = AddLeaf(deep, u"c", ConfigValue(std::int32_t{1}));
  // New items start unmodified, so this pass must find nothing. The leaf marked later sits three
  // levels below the top (a, b, c), and its parents stay unmarked.
  CfgVisitorIsUpdated clean;
  top->Accept(clean);
  EXPECT_FALSE(clean.IsUpdated());
  leaf.GetAttrib().SetModified();
  CfgVisitorIsUpdated changed;
  // std::as_const makes this pass visit the tree as const, while the first pass visited it as
  // mutable.
  std::as_const(*top).Accept(changed);
  EXPECT_TRUE(changed.IsUpdated());
}

TEST(CfgVisitor, DeleteAndResetCommitsChanges) {
  auto top = Node(u"t");
  AddLeaf(*top, u"x", ConfigValue(std::int32_t{1})).GetAttrib().SetDeleted();
  AddLeaf(*top, u"y", ConfigValue(std::int32_t{2})).GetAttrib().SetAdded();
  ConfigNode& z = AddNode(*top, u"z");
  z.GetAttrib().SetModified();
  AddNode(z, u"gone").GetAttrib().SetDeleted();
  AddLeaf(z, u"kept", ConfigValue(true)).GetAttrib().SetModified();

  CfgVisitorDeleteAndResetAttribs commit;
  top->Accept(commit);
  // Two deleted items, x and gone, have left the tree, yet the count is 0, so it is not a count of
  // removals. The deleted orphan at the end, which has no parent to be removed from, gives 1.
  EXPECT_EQ(commit.GetCount(), 0);
  EXPECT_FALSE(top->HasChild(Vo::String(u"x")));
  EXPECT_FALSE(z.HasChild(Vo::String(u"gone")));
  EXPECT_EQ(top->GetChildCount(), 2u);
  CfgVisitorIsUpdated check;
  top->Accept(check);
  EXPECT_FALSE(check.IsUpdated());
  EXPECT_EQ(Narrow(commit.GetClassTypeName()), "CfgVisitor");

  auto orphan = Node(u"o");
  orphan->GetAttrib().SetDeleted();
  CfgVisitorDeleteAndResetAttribs again;
  orphan->Accept(again);
  EXPECT_EQ(again.GetCount(), 1);
}

TEST(CfgVisitor, CountsItems) {
  auto top = Node(u"t");
  AddLeaf(*top, u"a", ConfigValue(std::int32_t{1}));
  AddLeaf(*top, u"b", ConfigValue(std::int32_t{2}));
  AddLeaf(AddNode(*top, u"n"), u"c", ConfigValue(std::int32_t{3}));
  CfgVisitorCountItems count;
  top->Accept(count);
  // The top node counts as well: t and n make 2 nodes, while a, b and c make 3 leaves.
  EXPECT_EQ(count.GetNodeCount(), 2);
  EXPECT_EQ(count.GetLeafCount(), 3);
}

TEST(CfgVisitor, RendersXMLLines) {
  auto top = Node(u"n", u"Loc");
  AddLeaf(*top, u"Port", ConfigValue(std::int32_t{5}));
  AddLeaf(*top, u"Name", ConfigValue(u"x")).GetAttrib().SetAdded();
  CfgVisitorCreateXMLTree render;
  std::as_const(*top).Accept(render);
  const Vo::StringList& lines = render.GetLines();
  ASSERT_EQ(lines.GetCount(), 4u);
  // Port was added first but Name is rendered first. A string value gets no valueType, an int
  // does, and a state is written only for the changed leaf.
  EXPECT_EQ(Narrow(lines.GetAt(0)), "<node name=\"n\" objectType=\"Loc\">");
  EXPECT_EQ(Narrow(lines.GetAt(1)), "\t<leaf name=\"Name\" value=\"x\" state=\"added\"/>");
  EXPECT_EQ(Narrow(lines.GetAt(2)), "\t<leaf name=\"Port\" value=\"5\" valueType=\"int\"/>");
  EXPECT_EQ(Narrow(lines.GetAt(3)), "</node>");
  // Setting a header drops the four lines rendered before, so a single line is left.
  render.SetHeader(u"H");
  EXPECT_EQ(render.GetLines().GetCount(), 1u);
}

namespace {

// Passing false makes the builder compare against the reference itself instead of a snapshot of
// it, which is enough here because nothing changes between the two calls.
RefHolder<ConfigNode> Diff(ConfigNode& reference, const ConfigNode& current) {
  CfgDiffTreeBuilder builder(reference, false);
  return builder.BuildDiffTree(current);
}

}  // namespace

TEST(CfgDiffTreeBuilder, EqualTreesGiveBareTop) {
  auto a = Node(u"t");
  AddLeaf(AddNode(*a, u"n"), u"l", ConfigValue(std::int32_t{1}));
  auto b = RefHolder<ConfigNode>::Adopt(a->Clone()->AsNode());
  auto diff = Diff(*a, *b);
  EXPECT_EQ(diff->GetChildCount(), 0u);
  EXPECT_TRUE(diff->GetAttrib().IsUnmodified());
}

TEST(CfgDiffTreeBuilder, MarksChangesAlongPaths) {
  auto reference = Node(u"t");
  ConfigNode& path = AddNode(AddNode(*reference, u"a"), u"b");
  AddLeaf(path, u"v", ConfigValue(std::int32_t{1}));
  AddLeaf(path, u"same", ConfigValue(std::int32_t{0}));
  ConfigNode& old = AddNode(*reference, u"old");
  AddLeaf(old, u"inner", ConfigValue(true));
  AddLeaf(*reference, u"kind", ConfigValue(std::int32_t{1}));

  auto current = RefHolder<ConfigNode>::Adopt(reference->Clone()->AsNode());
  current->SetChildValue(Path({u"a", u"b", u"v"}), ConfigValue(std::int32_t{2}));
  current->RemoveChildObject(Vo::String(u"old"));
  ConfigNode& fresh = AddNode(*current, u"new");
  AddLeaf(fresh, u"inner", ConfigValue(u"x"));
  current->RemoveChildObject(Vo::String(u"kind"));
  AddNode(*current, u"kind");  // a node where the reference has a leaf

  auto diff = Diff(*reference, *current);
  const ConfigNode& b = diff->GetChildNode(Path({u"a", u"b"}));
  // Nodes a and b appear only as the path to v and so stay unmodified. The equal leaf "same" is
  // left out, which makes v the only child of b.
  EXPECT_TRUE(diff->GetChildNode(Vo::String(u"a")).GetAttrib().IsUnmodified());
  EXPECT_TRUE(b.GetAttrib().IsUnmodified());
  EXPECT_EQ(b.GetChildCount(), 1u);
  EXPECT_TRUE(b.GetChildObject(Vo::String(u"v")).GetAttrib().IsModified());
  EXPECT_EQ(b.GetChildObject(Vo::String(u"v")).GetValue(), ConfigValue(std::int32_t{2}));

  const ConfigNode& deleted = diff->GetChildNode(Vo::String(u"old"));
  EXPECT_TRUE(deleted.GetAttrib().IsDeleted());
  // A deleted node is listed without its children, because its own mark already says that the
  // whole branch goes. An added node has to bring its content along.
  EXPECT_EQ(deleted.GetChildCount(), 0u);
  const ConfigNode& added = diff->GetChildNode(Vo::String(u"new"));
  EXPECT_TRUE(added.GetAttrib().IsAdded());
  EXPECT_EQ(added.GetChildCount(), 1u);
  // A change from leaf to node is reported as one added item, not as a deletion plus an addition.
  // UpdateDiff lets an added item replace a child that already has the key.
  EXPECT_TRUE(diff->GetChildObject(Vo::String(u"kind")).GetAttrib().IsAdded());
  EXPECT_NE(diff->GetChildObject(Vo::String(u"kind")).AsNode(), nullptr);

  auto target = RefHolder<ConfigNode>::Adopt(reference->Clone()->AsNode());
  target->UpdateDiff(*diff);
  EXPECT_TRUE(*target == *current);
}

TEST(CfgDiffTreeBuilder, SnapshotIgnoresLaterChanges) {
  auto reference = Node(u"t");
  AddLeaf(*reference, u"v", ConfigValue(std::int32_t{1}));
  auto current = RefHolder<ConfigNode>::Adopt(reference->Clone()->AsNode());
  CfgDiffTreeBuilder snapshot(*reference, true);
  CfgDiffTreeBuilder live(*reference, false);
  // The reference now holds 5 while current still holds 1. The snapshot compares 1 with 1 and
  // finds nothing; the live builder compares 5 with 1 and lists v.
  reference->SetChildValue(Vo::String(u"v"), ConfigValue(std::int32_t{5}));
  EXPECT_EQ(snapshot.BuildDiffTree(*current)->GetChildCount(), 0u);
  EXPECT_EQ(live.BuildDiffTree(*current)->GetChildCount(), 1u);
}

// For random trees A and B, applying the difference of B against A to a copy of A yields B.
TEST(CfgDiffTreeBuilder, AppliedDifferenceTurnsReferenceIntoCurrent) {
  // Both trees come from the same generator, so a and b differ within one seed. The seed is
  // printed on failure so that the pair can be built again.
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    RandomTrees random(seed);
    auto a = random.Make(3);
    auto b = random.Make(3);
    CfgDiffTreeBuilder builder(*a, true);
    auto diff = builder.BuildDiffTree(*b);
    auto target = RefHolder<ConfigNode>::Adopt(a->Clone()->AsNode());
    target->UpdateDiff(*diff);
    ASSERT_TRUE(*target == *b) << "seed " << seed;
  }
}
