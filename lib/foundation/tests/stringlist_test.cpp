/*
 * Checks the string lists: splitting at a separator, joining again, the zero-separated block form
 * and the index rules. Items turns a wide list into a plain vector, so that one comparison covers
 * count, order and empty entries. The narrow list is tried only on a split, a join and its type
 * name.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/exception.h"
#include "foundation/stringlist.h"

namespace {

using Vo::ANSIString;
using Vo::String;
using Vo::StringList;

std::vector<std::u16string> Items(const StringList& l) {
  std::vector<std::u16string> out;
  for (unsigned i = 0; i < l.GetCount(); ++i) out.push_back(l.GetAt(i).Str());
  return out;
}

// An empty item before or between separators is kept, but a trailing separator adds none: "a;b;"
// gives two items. Separators match as a whole, so "--" leaves "b-d" together.
TEST(StringList, Split) {
  struct Case {
    const char16_t* text;
    const char16_t* sep;
    std::vector<std::u16string> expected;
  } cases[] = {
      {u"a;b;;d", u";", {u"a", u"b", u"", u"d"}},
      {u"a;b;", u";", {u"a", u"b"}},
      {u";", u";", {u""}},
      {u"", u";", {}},
      {u"", u"", {u""}},
      {u"ab", u";;;", {}},
      {u"a--b-d", u"--", {u"a", u"b-d"}},
      {u"abc", u"", {u"abc"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Items(StringList(String(c.text), String(c.sep))))
        << "text '" << testing::PrintToString(String(c.text)) << "'";
}

TEST(StringList, JoinAndMultiString) {
  StringList l;
  l.Add(String(u"a"));
  l.Add(String(u"b"));
  EXPECT_EQ(String(u"a,b"), l.Join(String(u",")));
  EXPECT_EQ(String(u"a,b,"), l.Join(String(u","), true));
  EXPECT_TRUE(StringList().Join(String(u",")).IsEmpty());

  StringList m;
  m.Add(String(u"x"));
  m.Add(String(u"y\u00E9"));
  ANSIString block = m.ToMultiString();
  // Each item ends with a zero and one more closes the block: x, 0, y, E9, 0, 0 make 6 bytes.
  ASSERT_EQ(6u, block.GetLength());
  EXPECT_EQ(std::string("x\0y\xE9\0\0", 6), block.Str());
  StringList back;
  back.Add(String(u"old"));
  // Only a pointer is passed, so the end is found by the double zero; the old item is replaced,
  // not kept.
  back.FromMultiString(block.GetBuffer());
  EXPECT_EQ(m, back);
  EXPECT_EQ(String(u"y\u00E9"), back.GetAt(1));

  Vo::ANSIStringList a(ANSIString("p|q"), ANSIString("|"));
  EXPECT_EQ(ANSIString("p+q"), a.Join(ANSIString("+")));
  EXPECT_EQ(String(u"ANSIStringList"), a.GetTypeName());
  EXPECT_EQ(String(u"StringList"), l.GetTypeName());
}

TEST(StringList, IndexChecks) {
  StringList l;
  try {
    l.GetAt(0);
    ADD_FAILURE();
  } catch (const Vo::InvalidIndexException& e) {
    // The highest valid index is the count less one, hence -1 for an empty list.
    EXPECT_EQ(String(u"Index '0' out of range. Max valid index: '-1'"), e.GetMessage());
  }
  EXPECT_TRUE(l.InsertAt(0, String(u"b")));
  EXPECT_TRUE(l.InsertAt(0, String(u"a")));
  // An index equal to the count appends; with 3 items, 4 throws. RemoveAt instead reports a bad
  // index by returning false.
  EXPECT_TRUE(l.InsertAt(2, String(u"c")));
  EXPECT_THROW(l.InsertAt(4, String(u"x")), Vo::InvalidIndexException);
  EXPECT_THROW(l.ElementAt(3), Vo::InvalidIndexException);
  EXPECT_FALSE(l.RemoveAt(3));
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"b", u"c"}), Items(l));
  l.ElementAt(1) = String(u"B");
  EXPECT_TRUE(l.RemoveAt(0));
  EXPECT_EQ((std::vector<std::u16string>{u"B", u"c"}), Items(l));

  StringList other(l);
  EXPECT_TRUE(other == l);
  other.AddList(l);
  EXPECT_EQ(4u, other.GetCount());
  EXPECT_TRUE(other != l);
}

}  // namespace
