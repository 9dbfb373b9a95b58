/*
 * Runs CorrelationDatabase over the recording FakeDirectory and compares both the HRESULTs and the
 * exact order of the directory calls. The table test builds a new directory, owner and database
 * for each row, so no row sees another's entries. The second test shares one directory between
 * reads, a delete and a walk, so its check for no calls covers everything done before it. The
 * server name comes from a callback, and a non-empty name argument extends it, as CFG gives
 * SRV/CFG.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "configurator/correlation_database.h"
#include "configurator_fakes.h"

namespace configurator {
namespace {

// One case of the table: the entries before, the call, what the directory saw and the result.
struct CorrelCase {
  const char* what;
  std::map<std::string, std::string> before;  // key -> value of object USER/u1
  std::string key, value;                     // WriteEntry(key, value); an empty key runs DeleteObject
  // Expected writes, deletes and syncs in order; reads are not recorded, so an empty list means
  // that nothing was changed or synced.
  std::vector<std::string> calls;
  HRESULT result;
};

TEST(CorrelationDatabase, WritesDeletesAndSyncsAsTheDirectoryExpects) {
  const std::string seventy(70, 'x');
  const std::vector<CorrelCase> cases = {
      {"the stored value sends nothing", {{"NAME", "Ann"}}, "NAME", "Ann", {}, S_OK},
      {"an empty value deletes", {{"NAME", "Ann"}}, "NAME", "", {"delete SRV USER u1 NAME", "sync SRV"}, S_OK},
      {"70 characters are stored as 63",
       {},
       "NAME",
       seventy,
       {"write SRV USER u1 NAME " + seventy.substr(0, 63), "sync SRV"},
       S_OK},
      {"a twin key also writes its plain key",
       {},
       "X#",
       "12",
       {"write SRV USER u1 X# 12", "sync SRV", "write SRV USER u1 X 12", "sync SRV"},
       S_OK},
      {"PIN goes through the encoded write", {}, "PIN", "1234", {"encoded SRV USER u1 PIN 1234", "sync SRV"}, S_OK},
      {"a localized key stores the localized form",
       {},
       "PHONE",
       "0301234",
       {"write SRV USER u1 PHONE +49301234", "sync SRV"},
       S_OK},
      {"DeleteObject deletes every key and syncs once",
       {{"A", "1"}, {"B", "2"}, {"C", "3"}},
       "",
       "",
       {"delete SRV USER u1 A", "delete SRV USER u1 B", "delete SRV USER u1 C", "sync SRV"},
       S_OK},
  };
  for (const CorrelCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDirectory dir;
    // The flags hold for every row: X# is a twin key and PHONE a localized one, while PIN has no
    // flag here and must still take the encoded write.
    dir.properties = {{"X#", kKeyTwin}, {"PHONE", kKeyLocalized}};
    for (const auto& [k, v] : c.before) dir.entries[{"SRV", "USER", "u1", k}] = v;
    TestOwner owner;
    CorrelationDatabase db(&owner, dir, [] { return std::string("SRV"); });
    Bstr empty(""), cls("USER"), cv("u1"), key(c.key), value(c.value);
    const HRESULT hr = c.key.empty() ? db.DeleteObject(empty, cls, cv) : db.WriteEntry(empty, cls, cv, key, value);
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(dir.calls, c.calls);
  }
}

TEST(CorrelationDatabase, ReadsMissingEntriesAsFalseAndWalksToTheEnd) {
  FakeDirectory dir;
  dir.entries[{"SRV/CFG", "GROUP", "g1", "NAME"}] = "Sales";
  dir.entries[{"SRV/CFG", "GROUP", "g2", "NAME"}] = "Support";
  TestOwner owner;
  CorrelationDatabase db(&owner, dir, [] { return std::string("SRV"); });
  Bstr name("CFG"), cls("GROUP"), key("NAME");

  // The caller frees the string it gets back, and does so after S_FALSE too, where the text must
  // read as empty.
  BSTR value = nullptr;
  EXPECT_EQ(db.ReadEntry(name, cls, Bstr("g1"), key, &value), S_OK);
  EXPECT_EQ(NarrowText(value), "Sales");
  SysFreeString(value);
  EXPECT_EQ(db.ReadEntry(name, cls, Bstr("g9"), key, &value), S_FALSE);
  EXPECT_EQ(NarrowText(value), "");
  SysFreeString(value);
  EXPECT_EQ(db.ReadEntry(name, cls, Bstr("g1"), key, nullptr), E_POINTER);

  // A missing entry: nothing deleted, no sync.
  EXPECT_EQ(db.DeleteEntry(name, cls, Bstr("g9"), key), S_FALSE);
  EXPECT_TRUE(dir.calls.empty());

  // The walk over the objects of the key ends with "no more items".
  std::vector<std::string> seen;
  // cv is the cursor: from the empty text the walk returns g1 in value and Sales in text, and
  // passing g1 back in leads on to g2.
  BSTR cv = SysAllocString(u"");
  BSTR text = SysAllocString(u"");
  HRESULT hr;
  while ((hr = db.FindNextObject(name, cls, cv, key, &text, &value)) == S_OK) {
    seen.push_back(NarrowText(value) + "=" + NarrowText(text));
    SysFreeString(cv);
    // The returned name becomes the cursor and its ownership moves with it, so value must not be
    // freed here as well; the next round or the line after the loop frees it.
    cv = value;
  }
  EXPECT_EQ(hr, kNoMoreItems);
  EXPECT_EQ(seen, (std::vector<std::string>{"g1=Sales", "g2=Support"}));
  SysFreeString(cv);
  SysFreeString(text);
}

}  // namespace
}  // namespace configurator
