/*
 * Builds small property trees and source nodes by hand and checks how they are searched, changed
 * and updated from one another, first for plain properties and then for the vector and set
 * containers. A typical test hands a source tree to Update and compares the remaining children as
 * one line of text. The source carries its object type in the attribute, and that type decides
 * whether a node is read. Where log lines are compared, the LogCapture has to exist before the
 * calls that write them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/config_leaf.h"
#include "log_capture.h"
#include "numberconversion/property_containers.h"
#include "numberconversion/variable.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;
using Vo::Config::ConfigAttrib;
using Vo::Config::ConfigValue;

namespace {

using TestVector = PropVector<Variable>;

RefHolder<ConfigNode> SourceNode(const char16_t* key, const char16_t* objectType, const char16_t* value = u"") {
  return RefHolder<ConfigNode>::Adopt(new ConfigNode(key, ConfigValue(value), ConfigAttrib(objectType)));
}

// The holder returned by SourceNode is a temporary that ends with the statement, so the child
// lives on only through the reference the parent takes.
void AddSourceChild(ConfigNode& parent, const char16_t* key, const char16_t* objectType, const char16_t* value) {
  parent.AddChildObject(SourceNode(key, objectType, value).Get());
}

// "k=v" of every child in key order.
std::string Items(const ConfigNode& node) {
  // Stays empty for a node without children, and a child with an empty value still shows up, as in
  // "A=".
  std::string text;
  for (auto it = node.GetChildIterator(); !it.IsEnd(); it.Next()) {
    if (!text.empty()) text += ' ';
    text += Narrow(it.Current().GetKey()) + "=" + Narrow(it.Current().GetValue().GetString());
  }
  return text;
}

// The tree is Top, below it A, below that X=1. There is no B anywhere: the missing path "A.B"
// depends on that, and other tests use B as a free key.
RefHolder<Property> TreeAB() {
  auto top = RefHolder<Property>::Adopt(new Property(u"Top", u"Group", u""));
  auto a = RefHolder<Property>::Adopt(new Property(u"A", u"Group", u""));
  top->AddProperty(a.Get());
  auto x = RefHolder<Variable>::Adopt(new Variable(u"X", u"1"));
  a->AddProperty(x.Get());
  return top;
}

}  // namespace

TEST(PropertyTest, MissingChildIsLoggedAndRaisedWithPathAndOwner) {
  LogCapture log;
  auto top = TreeAB();
  Vo::StringList path;
  path.Add(u"A");
  path.Add(u"B");
  try {
    // A exists and B does not, yet the message names the whole path and the node where the search
    // began, not A where it stopped.
    top->GetProperty(path);
    FAIL() << "no exception";
  } catch (const MissingPropertyException& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "Property 'A.B' does not exist as child of property 'Top'.");
  }
  EXPECT_THROW(top->RemoveProperty(Vo::String(u"Nope")), MissingPropertyException);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "Property::GetProperty: Property 'A.B' does not exist as child of property 'Top'.",
                            "Property::RemoveProperty: Property 'Nope' does not exist as child of property 'Top'."}));
  // Dropping index 1 removes "B", so the same list now reads "A.X" and resolves to the value
  // TreeAB gave X.
  path.RemoveAt(1);
  path.Add(u"X");
  EXPECT_EQ(Narrow(top->GetProperty(path).GetValueString()), "1");
}

TEST(PropertyTest, DefaultReaderUpdatesMatchingChildrenOnly) {
  auto top = TreeAB();
  auto source = SourceNode(u"Top", u"Group");
  auto a = SourceNode(u"A", u"Group");
  AddSourceChild(*a, u"X", u"Variable", u"2");
  AddSourceChild(*a, u"Extra", u"Variable", u"9");
  source->AddChildObject(a.Get());
  AddSourceChild(*source, u"New", u"Group", u"");
  // X goes from 1 to 2. Extra and New have no counterpart in the tree, so they are left out rather
  // than created.
  top->Update(*source);
  EXPECT_EQ(Items(*top), "A=");
  EXPECT_EQ(Items(top->GetProperty(Vo::String(u"A"))), "X=2");

  // A child of another object type stays as it was.
  auto other = SourceNode(u"Top", u"Group");
  // Same key as the existing child but type Client instead of Group. X=3 below it would show up if
  // the reader compared keys only.
  auto wrongA = SourceNode(u"A", u"Client");
  AddSourceChild(*wrongA, u"X", u"Variable", u"3");
  other->AddChildObject(wrongA.Get());
  top->Update(*other);
  EXPECT_EQ(Narrow(top->GetProperty(Vo::String(u"A")).GetObjectType()), "Group");
  EXPECT_EQ(Items(top->GetProperty(Vo::String(u"A"))), "X=2");

  // A source of another object type is refused before anything changes.
  auto foreign = SourceNode(u"Top", u"Client");
  EXPECT_THROW(top->Update(*foreign), Vo::InvalidArgumentException);
}

TEST(PropertyTest, AddingCopiesOrAdoptsAndNeverReplaces) {
  auto top = TreeAB();
  Variable mine(u"A", u"mine");
  // The key A is already taken by a Group, so the call returns false and the type check below
  // confirms that the Group is still there.
  EXPECT_FALSE(top->AddPropertyCopy(mine));
  EXPECT_EQ(Narrow(top->GetProperty(Vo::String(u"A")).GetObjectType()), "Group");

  auto adopted = RefHolder<Variable>::Adopt(new Variable(u"B", u"1"));
  EXPECT_TRUE(top->AddProperty(adopted.Get()));
  // AddProperty shares the node instead of copying it, so a change through the test's own holder
  // is visible in the tree.
  adopted->SetValueString(u"changed");
  EXPECT_EQ(Narrow(top->GetProperty(Vo::String(u"B")).GetValueString()), "changed");

  // AddPropertyAs stores a copy under the new key. It is taken while the value is "changed", so
  // "later" does not reach C.
  EXPECT_TRUE(top->AddPropertyAs(*adopted, u"C"));
  adopted->SetValueString(u"later");
  EXPECT_EQ(Narrow(top->GetProperty(Vo::String(u"C")).GetValueString()), "changed");
}

TEST(PropertyTest, BaseCreateInstanceLogsAndIteratorSeesOnlyProperties) {
  LogCapture log;
  // The call on the base class still yields a usable property with the given key, but it writes
  // one log line.
  auto plain = RefHolder<Property>::Adopt(Property::CreateInstance(u"x"));
  EXPECT_EQ(Narrow(plain->GetKey()), "x");
  EXPECT_EQ(log.Take().size(), 1u);

  auto top = TreeAB();
  // A ConfigLeaf is a valid child but not a Property. The iterator still stops at it and returns
  // null from Get, so callers must test the pointer; here it becomes "-".
  auto leaf = RefHolder<Vo::Config::ConfigLeaf>::Adopt(
      new Vo::Config::ConfigLeaf(u"B", ConfigValue(1), ConfigAttrib()));
  top->AddChildObject(leaf.Get());
  std::vector<std::string> seen;
  for (auto it = std::as_const(*top).GetPropertyIterator(); !it.IsEnd(); ++it)
    seen.push_back(it.Get() ? Narrow(it.Get()->GetKey()) : "-");
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "-"}));
}

TEST(PropVectorTest, KeyScanNeedsTheWholeCanonicalKey) {
  TestVector vector(u"Rules", u"Rule", u"TestVector");
  const struct {
    // A signed 64-bit type, because the expected values include both -1 for "no item key" and
    // 4294967295, the largest 32-bit unsigned index. One more, 4294967296, is refused, and so is
    // "03", which leaves each index a single spelling.
    const char16_t* key;
    long long index;
  } cases[] = {{u"Rule[0]", 0},  {u"Rule[3]", 3},   {u"Rule[4294967295]", 4294967295LL},
               {u"Rule[3", -1},  {u"Rule[]", -1},   {u"Rule[03]", -1},
               {u"Rule[-1]", -1}, {u"Rule[ 1]", -1}, {u"Rule[1]x", -1},
               {u"Rules[1]", -1}, {u"Level[1]", -1}, {u"Rule[4294967296]", -1}};
  for (const auto& c : cases) EXPECT_EQ(vector.IndexOfKey(c.key), c.index) << Narrow(c.key);
  // A key that does not parse as an item key is reported like a missing child, not as an invalid
  // argument.
  EXPECT_THROW(vector.Remove(Vo::String(u"Rule[3")), MissingPropertyException);
}

// Every operation keeps the items keyed Rule[0] ... Rule[n-1] and in the expected order.
TEST(PropVectorTest, InsertAndRemoveKeepTheKeysGapFree) {
  struct Step {
    char op;  // 'a' add, 'i' insert at, 'r' remove at, 'k' remove by key
    unsigned index;
    const char* value;
    const char* expected;
  };
  // Inserting "e" at 4 with four items present is an append, so an index equal to the count is
  // valid. Removing index 1 from "c a d b e" then takes out "a" and moves the rest down.
  const Step steps[] = {
      {'a', 0, "a", "a"},
      {'a', 0, "b", "a b"},
      {'i', 0, "c", "c a b"},
      {'i', 2, "d", "c a d b"},
      {'i', 4, "e", "c a d b e"},
      {'r', 1, "", "c d b e"},
      {'r', 3, "", "c d b"},
      {'k', 0, "Rule[0]", "d b"},
      {'i', 1, "f", "d f b"},
      {'r', 0, "", "f b"},
      {'r', 1, "", "f"},
      {'r', 0, "", ""},
  };
  TestVector vector(u"Rules", u"Rule", u"TestVector");
  for (const Step& step : steps) {
    switch (step.op) {
      // The key "x" is a placeholder: the vector gives the stored item its own key, which the
      // check below looks up through ItemKey.
      case 'a': vector.Add(Variable(u"x", Vo::String(step.value))); break;
      case 'i': vector.InsertAt(step.index, Variable(u"x", Vo::String(step.value))); break;
      case 'r': vector.RemoveAt(step.index); break;
      case 'k': vector.Remove(Vo::String(step.value)); break;
    }
    std::string values;
    for (unsigned i = 0; i < vector.GetCount(); ++i) {
      ASSERT_TRUE(vector.HasChild(vector.ItemKey(i))) << step.op << step.index;
      if (i) values += ' ';
      values += Narrow(vector.GetItem(i).GetValueString());
    }
    EXPECT_EQ(values, step.expected) << step.op << step.index;
  }
}

TEST(PropVectorTest, RefusalsAndFixedPrefix) {
  TestVector vector(u"Rules", u"Rule", u"TestVector");
  vector.Add(Variable(u"x", u"1"));
  try {
    // With one item the highest accepted index is 1, which appends; 2 would leave a gap in the
    // keys.
    vector.InsertAt(2, Variable(u"x", u"2"));
    FAIL() << "no exception";
  } catch (const Vo::InvalidArgumentException& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "PropContainer::InsertAt: Invalid index '2'. Maximum valid index: '1',");
  }
  EXPECT_THROW(vector.RemoveAt(5), MissingPropertyException);
  vector.SetValueString(u"Other");
  EXPECT_EQ(Narrow(vector.GetPrefix()), "Rule");

  // A source whose value is another prefix is read with the own prefix.
  auto source = SourceNode(u"Rules", u"TestVector", u"Other");
  AddSourceChild(*source, u"Rule[0]", u"Variable", u"r0");
  // The update replaces the content: the item "1" added above is gone and only r0 remains.
  vector.Update(*source);
  EXPECT_EQ(Narrow(vector.GetPrefix()), "Rule");
  EXPECT_EQ(Items(vector), "Rule[0]=r0");
}

TEST(PropVectorTest, ReadingStopsAtTheFirstGapAndClosesSkips) {
  auto source = SourceNode(u"Rules", u"TestVector", u"Rule");
  AddSourceChild(*source, u"Rule[0]", u"Variable", u"a");
  AddSourceChild(*source, u"Rule[1]", u"Client", u"wrong type");
  AddSourceChild(*source, u"Rule[2]", u"Variable", u"c");
  AddSourceChild(*source, u"Rule[4]", u"Variable", u"after gap");
  AddSourceChild(*source, u"Other", u"Variable", u"other key");
  TestVector vector(u"Rules", u"Rule", u"TestVector");
  vector.Add(Variable(u"x", u"old"));
  // Rule[1] has the wrong type and is skipped, so "c" moves from index 2 to key Rule[1]. Rule[3]
  // is absent, which ends the reading before Rule[4]. The item "old" does not survive.
  vector.Update(*source);
  EXPECT_EQ(Items(vector), "Rule[0]=a Rule[1]=c");
}

TEST(PropertySetTest, ReadTakesNodesOfTheItemTypeOnly) {
  auto source = SourceNode(u"Vars", u"VariableSet");
  AddSourceChild(*source, u"a", u"Variable", u"1");
  AddSourceChild(*source, u"b", u"Location", u"wrong type");
  AddSourceChild(*source, u"c", u"", u"no type");
  // The leaf has the right object type, but it is a ConfigLeaf and not a node, so the set leaves
  // it out.
  auto leaf = RefHolder<Vo::Config::ConfigLeaf>::Adopt(
      new Vo::Config::ConfigLeaf(u"d", ConfigValue(u"leaf"), ConfigAttrib(u"Variable")));
  source->AddChildObject(leaf.Get());
  VariableSet set(u"Vars");
  // Unlike a plain property, which keeps children the source lacks, the set drops "old" on update.
  set.SetVariable(u"old", u"x");
  set.Update(*source);
  EXPECT_EQ(Narrow(set.GetText()), "a=1");
}
