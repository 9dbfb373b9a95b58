/*
 * Checks the configuration tree classes: leaves with typed values and limits, nodes that file
 * children under unique keys, and the version of the root node. Most tests build a small tree,
 * perform one operation and check the result; where an operation is refused, they check the exact
 * message and often that the old state remains. Two kinds of merge appear throughout. Update makes
 * a node match its source, while UpdateDiff follows the states set on the source's items. Subclass
 * hooks can veto additions and removals during both.
 */
#include <gtest/gtest.h>

#include "config_test_util.h"
#include "foundation/config_node.h"

using namespace config_test;
using namespace Vo::Config;

namespace {

// The key is fixed to k because the expected range message names it. An unset minimum or maximum
// leaves that side open, and the default stays unset.
RefHolder<ConfigLeaf> RangedLeaf(const ConfigValue& value, const ConfigValue& minimum,
                                 const ConfigValue& maximum) {
  return RefHolder<ConfigLeaf>::Adopt(
      new ConfigLeaf(u"k", value, ConfigAttrib(), ConfigValue(), minimum, maximum, u""));
}

}  // namespace

TEST(ConfigLeaf, RangeCheck) {
  // Both limits are inclusive: for 0 to 10, the values 0 and 10 pass while -1 and 11 fail. The
  // unsigned case has no minimum, so 4294967295 would slip below the maximum of 10 if it were
  // compared as a signed -1.
  const ConfigValue none;
  struct Case {
    RefHolder<ConfigLeaf> leaf;
    ConfigValue next;
    bool accepted;
  } cases[] = {
      {RangedLeaf(ConfigValue(std::int32_t{5}), ConfigValue(std::int32_t{0}), ConfigValue(std::int32_t{10})), ConfigValue(std::int32_t{0}), true},
      {RangedLeaf(ConfigValue(std::int32_t{5}), ConfigValue(std::int32_t{0}), ConfigValue(std::int32_t{10})), ConfigValue(std::int32_t{10}), true},
      {RangedLeaf(ConfigValue(std::int32_t{5}), ConfigValue(std::int32_t{0}), ConfigValue(std::int32_t{10})), ConfigValue(std::int32_t{11}), false},
      {RangedLeaf(ConfigValue(std::int32_t{5}), ConfigValue(std::int32_t{0}), ConfigValue(std::int32_t{10})), ConfigValue(std::int32_t{-1}), false},
      {RangedLeaf(ConfigValue(std::int32_t{5}), none, ConfigValue(std::int32_t{10})), ConfigValue(std::int32_t{-5}), true},
      {RangedLeaf(ConfigValue(std::uint32_t{5}), none, ConfigValue(std::uint32_t{10})), ConfigValue(std::uint32_t{4294967295u}), false},
      {RangedLeaf(ConfigValue(1.0f), ConfigValue(0.5f), ConfigValue(2.0f)), ConfigValue(0.5f), true},
      {RangedLeaf(ConfigValue(1.0f), ConfigValue(0.5f), ConfigValue(2.0f)), ConfigValue(2.5f), false},
  };
  for (Case& c : cases) {
    ConfigValue before = c.leaf->GetValue();
    if (c.accepted) {
      c.leaf->SetValue(c.next);
      EXPECT_EQ(c.leaf->GetValue(), c.next);
    } else {
      EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { c.leaf->SetValue(c.next); }),
                "New value for key 'k' out of min/max range.");
      // A refused value must leave the old one in place.
      EXPECT_EQ(c.leaf->GetValue(), before);
    }
  }
}

TEST(ConfigLeaf, ValueTypesAndLimits) {
  auto unset = RangedLeaf(ConfigValue(), ConfigValue(), ConfigValue());
  // A leaf without a value has no type yet and takes the type of the first value it is given.
  unset->SetValue(ConfigValue(u"any"));
  EXPECT_EQ(unset->GetValue().GetType(), TypeString);

  auto withMin = RangedLeaf(ConfigValue(std::int32_t{1}), ConfigValue(std::int32_t{0}), ConfigValue());
  // With a limit present, the range check runs first and reports the mismatch. Without limits the
  // assignment of the value itself reports it, hence the different message below.
  EXPECT_EQ(MessageOf([&] { withMin->SetValue(ConfigValue(1.5f)); }), "Unexpected value type mismatch.");
  auto plain = RangedLeaf(ConfigValue(std::int32_t{1}), ConfigValue(), ConfigValue());
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { plain->SetValue(ConfigValue(1.5f)); }),
            "ConfigValue::operator=(): Value type mismatch: 'int' != 'float'.");

  // Limits of another type than the value are dropped at construction.
  auto leaf = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"k", ConfigValue(std::int32_t{1}), ConfigAttrib(),
                                                          ConfigValue(u"x"), ConfigValue(std::int32_t{0}),
                                                          ConfigValue(2.0f), u"d"));
  // The value is an int, so the string default and the float maximum are dropped and only the int
  // minimum stays.
  EXPECT_EQ(leaf->GetDefault().GetType(), TypeNotSet);
  EXPECT_EQ(leaf->GetMinimum(), ConfigValue(std::int32_t{0}));
  EXPECT_EQ(leaf->GetMaximum().GetType(), TypeNotSet);
}

TEST(ConfigLeaf, UpdateAndClone) {
  auto a = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"a", ConfigValue(std::int32_t{1}), ConfigAttrib(u"A")));
  auto b = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"b", ConfigValue(std::int32_t{2}), ConfigAttrib(u"B")));
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { a->Update(*b); }),
            "ConfigObject::Update: Type mismatch: 'A' != 'B'.");

  auto untyped = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"u", ConfigValue(std::int32_t{1}), ConfigAttrib()));
  // An empty object type accepts a source of another type and takes that type over. Two different
  // types that are both set are refused, as shown above.
  untyped->Update(*b);
  EXPECT_EQ(Narrow(untyped->GetObjectType()), "B");
  EXPECT_EQ(untyped->GetValue(), ConfigValue(std::int32_t{2}));

  // A refused update changes nothing: not the value beside the old range, not the object type.
  auto ranged = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"r", ConfigValue(std::int32_t{5}), ConfigAttrib(),
                                                            ConfigValue(std::int32_t{5}), ConfigValue(std::int32_t{0}),
                                                            ConfigValue(std::int32_t{10}), u"d"));
  // The clone records the state before the refused updates.
  const auto before = RefHolder<ConfigObject>::Adopt(ranged->Clone());
  auto wide = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"w", ConfigValue(std::int32_t{50}), ConfigAttrib(u"W"),
                                                          ConfigValue(std::int32_t{50}), ConfigValue(std::int32_t{0}),
                                                          ConfigValue(100.0f), u"wide"));
  auto other_value = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"s", ConfigValue(u"text"), ConfigAttrib(u"S")));
  // Both sources carry an object type while ranged has none, so a type copied before the value was
  // checked would show up here. The first brings 50, above the old maximum of 10, and the second
  // brings a string for an int.
  for (const ConfigLeaf* refused : {wide.Get(), other_value.Get()}) {
    EXPECT_THROW(ranged->Update(*refused), Vo::InvalidArgumentException);
    EXPECT_TRUE(*ranged == *before);
    EXPECT_TRUE(ranged->GetObjectType().IsEmpty());
  }

  auto node = Node(u"n");
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { a->Update(*node); }),
            "ConfigLeaf::Update: Key: 'a' given update object 'n' is not a leaf.");
  // The cast selects the assignment that takes a general object, which has to find out at run time
  // that its source is a node.
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { *a = static_cast<const ConfigObject&>(*node); }),
            "ConfigLeaf::operator=(const ConfigObject& obj): Object 'n' is not a ConnfigLeaf object.");

  // A difference merge only takes over "modified" and "added" items.
  auto target = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"t", ConfigValue(std::int32_t{1}), ConfigAttrib(u"B")));
  // Both leaves have type B, so the state alone decides whether the value 2 is taken over.
  for (std::int32_t state : {StateUnmodified, StateDeleted}) {
    b->GetAttrib().SetState(state);
    target->UpdateDiff(*b);
    EXPECT_EQ(target->GetValue(), ConfigValue(std::int32_t{1}));
  }
  b->GetAttrib().SetModified();
  target->UpdateDiff(*b);
  EXPECT_EQ(target->GetValue(), ConfigValue(std::int32_t{2}));

  b->SetDescription(u"desc");
  auto clone = RefHolder<ConfigObject>::Adopt(b->Clone());
  EXPECT_TRUE(*clone == *b);
  EXPECT_EQ(clone->GetParent(), nullptr);
  // Equality ignores states, so the copied state is checked separately. The clone belongs to no
  // node, even if its source does.
  EXPECT_TRUE(clone->GetAttrib().IsModified());
  EXPECT_EQ(clone->AddRef(), 2);  // the holder's adopted one, plus ours
  // Balances the AddRef above; without it the clone would never be freed.
  clone->Release();
}

TEST(ConfigNode, TypedReadsCountMisses) {
  auto node = Node(u"n");
  AddLeaf(*node, u"d", ConfigValue(std::uint32_t{5}));
  AddLeaf(*node, u"i", ConfigValue(std::int32_t{3}));
  EXPECT_EQ(node->GetInt(Vo::String(u"a"), 7), 7);
  EXPECT_EQ(node->GetMissCount(), 1);
  // The leaf d exists but holds an unsigned value. It is not converted: the default 7 comes back,
  // and this counts as a miss like an absent key.
  EXPECT_EQ(node->GetInt(Vo::String(u"d"), 7), 7);
  EXPECT_EQ(node->GetMissCount(), 2);
  EXPECT_EQ(node->GetInt(Vo::String(u"i"), 7), 3);
  EXPECT_EQ(node->GetDWord(Path({u"d"}), 0), 5u);
  // The two successful reads, one by key and one by path, leave the count alone.
  EXPECT_EQ(node->GetMissCount(), 2);
  node->ResetMissCount();
  EXPECT_EQ(node->GetMissCount(), 0);
}

TEST(ConfigNode, LookupsByPath) {
  auto root = Node(u"r");
  AddLeaf(*root, u"x", ConfigValue(std::int32_t{1}));
  ConfigNode& z = AddNode(*root, u"z");
  AddLeaf(z, u"y", ConfigValue(std::int32_t{2}));
  AddNode(z, u"w");

  // The message names the part of the path that could not be followed. A leaf cannot be entered,
  // so the search stops at the top and names x.y; in the next case it gets into z and names only
  // q.
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { root->GetChildObject(Path({u"x", u"y"})); }),
            "ConfigNode::GetChildObject: child object with key 'x.y' does not exist.");
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { root->GetChildObject(Path({u"z", u"q"})); }),
            "ConfigNode::GetChildObject: child object with key 'q' does not exist.");
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { root->GetChildLeaf(Path({u"z", u"w"})); }),
            "ConfigNode::GetChildLeaf: child is not a leaf.");
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { root->GetChildNode(Vo::String(u"x")); }),
            "ConfigNode::GetChildNode: child is not a node.");
  // Asking whether a path through a leaf exists gives false, where fetching it throws.
  EXPECT_FALSE(root->HasChild(Path({u"x", u"y"})));
  EXPECT_TRUE(root->HasChild(Path({u"z", u"y"})));
  EXPECT_TRUE(root->HasChild(Path({u"z", u"w"})));
  EXPECT_EQ(root->GetChildLeaf(Path({u"z", u"y"})).GetValue(), ConfigValue(std::int32_t{2}));
}

TEST(ConfigNode, AddingChildren) {
  auto node = Node(u"n");
  auto first = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"a", ConfigValue(std::int32_t{1}), ConfigAttrib()));
  EXPECT_TRUE(node->AddChildObject(first.Get()));
  EXPECT_EQ(first->GetParent(), node.Get());

  auto taken = RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(u"a", ConfigValue(std::int32_t{2}), ConfigAttrib()));
  EXPECT_FALSE(node->AddChildObject(taken.Get()));
  EXPECT_EQ(taken->GetParent(), nullptr);
  // AddRef returns the new count. A result of 2, the holder's reference plus this one, shows that
  // the refused add kept no reference.
  EXPECT_EQ(taken->AddRef(), 2);
  taken->Release();

  // Files a copy under the new key, so the original keeps its key a and remains outside the tree.
  EXPECT_TRUE(node->AddChildObjectAs(*taken, u"b"));
  EXPECT_EQ(Narrow(taken->GetKey()), "a");
  const ConfigObject& copy = node->GetChildObject(Vo::String(u"b"));
  EXPECT_NE(&copy, taken.Get());
  EXPECT_EQ(copy.GetValue(), ConfigValue(std::int32_t{2}));
  EXPECT_EQ(copy.GetParent(), node.Get());
  // The copy would keep the key a, which is in use, so nothing is added and the count stays at 2.
  EXPECT_FALSE(node->AddChildCopy(*taken));
  EXPECT_EQ(node->GetChildCount(), 2u);
}

TEST(ConfigNode, RenameAndRemove) {
  auto node = Node(u"n");
  ConfigLeaf& a = AddLeaf(*node, u"a", ConfigValue(std::int32_t{1}));
  AddLeaf(*node, u"c", ConfigValue(std::int32_t{3}));
  // Renaming to the current key is refused as well, because the key is found to be taken by the
  // child itself.
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { node->RenameChildObject(u"a", u"a"); }),
            "ConfigNode::RenameChildObject: key 'a' already exists.");
  // Setting the key on a child goes through its parent, as the message shows. Otherwise the node
  // would still file the child under the old key.
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { a.SetKey(u"c"); }),
            "ConfigNode::RenameChildObject: key 'c' already exists.");
  EXPECT_EQ(Narrow(a.GetKey()), "a");

  a.SetKey(u"b");
  // The address is compared to show that a rename keeps the object and does not make a copy.
  EXPECT_EQ(&node->GetChildObject(Vo::String(u"b")), &a);
  EXPECT_FALSE(node->HasChild(Vo::String(u"a")));
  EXPECT_EQ(a.GetParent(), node.Get());

  // This holder takes a reference of its own, unlike one made with Adopt. It keeps the leaf alive
  // once the node lets go, so its parent and key can still be read.
  RefHolder<ConfigObject> held(&a);
  node->RemoveChildObject(Vo::String(u"b"));
  EXPECT_EQ(held->GetParent(), nullptr);
  EXPECT_EQ(Narrow(held->GetKey()), "b");
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { node->RemoveChildObject(Vo::String(u"b")); }),
            "ConfigNode::RemoveChildObject: child object with key 'b' does not exist.");

  ConfigNode& sub = AddNode(*node, u"s");
  AddLeaf(sub, u"x", ConfigValue(true));
  node->RemoveChildObject(Path({u"s", u"x"}));
  EXPECT_EQ(sub.GetChildCount(), 0u);
}

TEST(ConfigNode, EqualityIgnoresOrderAndStates) {
  auto one = Node(u"n");
  AddLeaf(*one, u"a", ConfigValue(std::int32_t{1}));
  AddLeaf(*one, u"b", ConfigValue(u"x"));
  auto two = Node(u"n");
  // The children are added in the opposite order and one is marked added; neither may affect
  // equality.
  AddLeaf(*two, u"b", ConfigValue(u"x")).GetAttrib().SetAdded();
  AddLeaf(*two, u"a", ConfigValue(std::int32_t{1}));
  EXPECT_TRUE(*one == *two);
  AddNode(*two, u"c");
  EXPECT_TRUE(*one != *two);
  // Compared from the other side too, because the extra child c is now in the left tree.
  EXPECT_FALSE(*two == *one);

  auto copy = RefHolder<ConfigObject>::Adopt(two->Clone());
  EXPECT_TRUE(*copy == *two);
  // The clone is deep: its children are equal but are separate objects.
  EXPECT_NE(&copy->AsNode()->GetChildObject(Vo::String(u"a")), &two->GetChildObject(Vo::String(u"a")));
}

TEST(ConfigNode, UpdateDiffByStates) {
  auto target = Node(u"n");
  AddLeaf(*target, u"added", ConfigValue(std::int32_t{1}));
  AddLeaf(*target, u"gone", ConfigValue(std::int32_t{2}));
  AddLeaf(*target, u"typed", ConfigValue(std::int32_t{3}), u"A");

  auto diff = Node(u"n");
  // This key already exists in the target, so the added state must replace the child there instead
  // of failing on a duplicate.
  ConfigLeaf& added = AddLeaf(*diff, u"added", ConfigValue(std::int32_t{10}));
  added.GetAttrib().SetAdded();
  AddLeaf(*diff, u"gone", ConfigValue(std::int32_t{2})).GetAttrib().SetDeleted();
  AddLeaf(*diff, u"typed", ConfigValue(std::int32_t{30}), u"B").GetAttrib().SetModified();
  AddLeaf(*diff, u"absent", ConfigValue(std::int32_t{4})).GetAttrib().SetModified();

  target->UpdateDiff(*diff);
  const ConfigObject& replaced = target->GetChildObject(Vo::String(u"added"));
  // The target gets a copy whose state is reset, so the difference tree stays independent and the
  // merged tree starts unmodified.
  EXPECT_NE(&replaced, &added);
  EXPECT_EQ(replaced.GetValue(), ConfigValue(std::int32_t{10}));
  EXPECT_TRUE(replaced.GetAttrib().IsUnmodified());
  EXPECT_FALSE(target->HasChild(Vo::String(u"gone")));
  // The object types A and B differ, so this modified leaf is skipped without an exception and 3
  // remains.
  EXPECT_EQ(target->GetChildObject(Vo::String(u"typed")).GetValue(), ConfigValue(std::int32_t{3}));
  // A modified item changes only a child that exists; it does not create one.
  EXPECT_FALSE(target->HasChild(Vo::String(u"absent")));
  // The leaf is not a node, so the merge gets no node to work with. The key in the message is that
  // of the target.
  EXPECT_EQ(MessageOf<Vo::InvalidArgumentException>([&] { target->UpdateDiff(added); }),
            "ConfigNode::UpdateDiff: Key: 'n', NULL pointer given.");
}

TEST(ConfigNode, UpdateReplacesChildren) {
  auto target = Node(u"n");
  AddLeaf(*target, u"a", ConfigValue(std::int32_t{1}));
  AddLeaf(*target, u"b", ConfigValue(std::int32_t{2}));
  auto update = Node(u"n");
  AddLeaf(*update, u"b", ConfigValue(std::int32_t{20})).GetAttrib().SetAdded();
  AddNode(*update, u"c");
  target->Update(*update);
  // Child a is gone, b holds 20 and c was copied in, so the target has exactly the children of its
  // source.
  EXPECT_TRUE(*target == *update);
  // Merging a node with itself must keep its children; clearing them first would destroy the
  // source as well.
  target->Update(*target);
  target->UpdateDiff(*target);
  EXPECT_TRUE(*target == *update);
  // The added mark on the source leaf is not carried into the target.
  EXPECT_TRUE(target->GetChildObject(Vo::String(u"b")).GetAttrib().IsUnmodified());
  EXPECT_NE(&target->GetChildObject(Vo::String(u"c")), &update->GetChildObject(Vo::String(u"c")));
}

namespace {

// A node that refuses additions and removals, as fixed-layout configuration classes do.
class FixedNode : public ConfigNode {
 public:
  using ConfigNode::ConfigNode;
  // Update and UpdateDiff respect these two hooks. A direct AddChildObject does not, and the test
  // relies on that to fill the node.
  bool CanAddChild(const ConfigObject&) const override { return false; }
  bool CanRemoveChild(const ConfigObject&) const override { return false; }
  // Counts how often UpdateDiff reports that it is done; a plain Update leaves the count at 0.
  void OnUpdateDiffDone() override { ++done; }
  int done = 0;
};

}  // namespace

TEST(ConfigNode, HooksKeepFixedChildren) {
  auto target = RefHolder<FixedNode>::Adopt(new FixedNode(u"n"));
  AddLeaf(*target, u"a", ConfigValue(std::int32_t{1}));
  AddLeaf(*target, u"b", ConfigValue(std::int32_t{2}));
  auto update = Node(u"n");
  AddLeaf(*update, u"a", ConfigValue(std::int32_t{10}));
  AddLeaf(*update, u"c", ConfigValue(std::int32_t{3}));
  target->Update(*update);
  // Changing an existing child is neither an addition nor a removal, so a becomes 10. The veto
  // keeps c out and b in.
  EXPECT_EQ(target->GetChildCount(), 2u);
  EXPECT_EQ(target->GetInt(Vo::String(u"a"), 0), 10);
  EXPECT_EQ(target->GetInt(Vo::String(u"b"), 0), 2);
  EXPECT_EQ(target->done, 0);

  update->GetChildObject(Vo::String(u"a")).GetAttrib().SetDeleted();
  target->UpdateDiff(*update);
  // The item is marked deleted but the veto wins. The final hook is still called.
  EXPECT_TRUE(target->HasChild(Vo::String(u"a")));
  EXPECT_EQ(target->done, 1);
}

TEST(ConfigNode, AssignmentFromOwnDescendant) {
  auto root = Node(u"r");
  ConfigNode& sub = AddNode(*root, u"s");
  AddLeaf(sub, u"x", ConfigValue(std::int32_t{1}));
  *root = sub;
  // The source is a descendant of the target, so its content must be secured before the old
  // children are released. The top keeps its own key, and sub must not be used any more, since s
  // has left the tree.
  EXPECT_EQ(Narrow(root->GetKey()), "r");
  EXPECT_EQ(root->GetInt(Vo::String(u"x"), 0), 1);
  EXPECT_FALSE(root->HasChild(Vo::String(u"s")));
}

TEST(RootNode, Versions) {
  RefHolder<RootNode> root = RefHolder<RootNode>::Adopt(new RootNode());
  EXPECT_EQ(Narrow(root->GetKey()), "ConfigArchive");
  EXPECT_EQ(Narrow(root->GetVersion()), "1.2");
  EXPECT_EQ(root->GetVersionNumber(), 12);
  // The number is ten times the first part plus the second: 1.2 gives 12 and 1.10 gives 20. A part
  // that is not a number counts as 0, so x.3 gives 3, and a text without a dot gives 0.
  struct {
    const char16_t* text;
    int number;
  } cases[] = {{u"1.0", 10}, {u"2", 0}, {u"1.10", 20}, {u"x.3", 3}};
  for (const auto& c : cases) {
    root->SetVersion(c.text);
    EXPECT_EQ(root->GetVersionNumber(), c.number) << Narrow(c.text);
  }
}
