/*
 * Checks the reading of binary variable blocks into CVarData and the building of request strings
 * by CreateVarStr. The blocks come from a Python script, so the expected layout is written down
 * independently of the C++ reader; the script prints a name and hex digits per block, Fixtures
 * turns them into bytes, and ParseFixture hands one block to a store. The tests then read the
 * slots back by variable number. Good blocks add to what a store already holds, and bad ones fail
 * but keep the records read before the fault.
 */
#include "agentpanel/var_data.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "testing/python_tool.h"

namespace agentpanel {
namespace {

// The blocks are written by Python's struct module from the record layout alone, as the server
// would send them: "<IHHHBB" header (magic, present, next, variable, type, quality), then the
// payload; list elements "<HBB" (relative next, present, tag) and a NUL-terminated text.
constexpr const char* kFixtureScript = R"PY(
import struct
MAGIC = 0x12345678
def rec(var, typ, payload, present=1, quality=0, magic=MAGIC, nxt=None):
    return [magic, present, nxt, var, typ, quality, payload]
def chain(*recs):
    out = b''
    offs = []
    for r in recs:
        offs.append(len(out))
        out += struct.pack('<IHHHBB', r[0], r[1], 0, r[3], r[4], r[5]) + r[6]
    for i, r in enumerate(recs):
        nxt = r[2] if r[2] is not None else (offs[i + 1] if i + 1 < len(recs) else 0)
        out = out[:offs[i] + 6] + struct.pack('<H', nxt) + out[offs[i] + 8:]
    return out
def elements(*items, last_next=0):
    out = b''
    for i, (tag, text) in enumerate(items):
        body = text.encode() + b'\0'
        nxt = 4 + len(body) if i + 1 < len(items) else last_next
        out += struct.pack('<HBB', nxt, 1, tag) + body
    return out
num = lambda v: struct.pack('<i', v)
blocks = {
  'chain': chain(rec(9, 1, num(42)), rec(5, 3, b'Hotline\0'), rec(25, 5, num(7) + num(93)),
                 rec(1, 2, num(1) + num(2)), rec(3, 6, num(4) + num(5) + num(6), quality=9)),
  'skipped': chain(rec(10, 1, num(1), present=0), rec(11, 1, num(-3))),
  'list': chain(rec(16, 4, elements((1, 'first'), (2, 'second'), (3, 'third')))),
  'list_far_next': chain(rec(17, 4, elements((7, 'only'), last_next=5000))),
  'bad_magic_first': chain(rec(9, 1, num(1), magic=0x87654321), rec(10, 1, num(2))),
  'bad_magic_second': chain(rec(9, 1, num(1)), rec(10, 1, num(2), magic=0)),
  'var_zero': chain(rec(0, 1, num(1))),
  'var_41': chain(rec(9, 1, num(1)), rec(41, 1, num(1))),
  'short_number': chain(rec(9, 1, b'')),
  'short_pair': chain(rec(25, 5, num(7))),
  'short_triple': chain(rec(3, 6, num(1) + num(2))),
  'text_unterminated': chain(rec(9, 1, num(5)), rec(5, 3, b'Hotl')),
  'list_cut': chain(rec(16, 4, elements((1, 'first'), (2, 'second'))[:-3])),
  'unknown_type': chain(rec(9, 7, num(1))),
  'loop': chain(rec(9, 1, num(1)), rec(10, 1, num(2), nxt=0)),
  'next_beyond': chain(rec(9, 1, num(1), nxt=400)),
  'header_cut': chain(rec(9, 1, num(1)), rec(10, 1, num(2)))[:16 + 8],
  # The second element's header lies inside the first one's text.
  'list_overlap': chain(rec(16, 4, struct.pack('<HBB', 6, 1, 1) + b'ab' + struct.pack('<HBB', 0, 1, 2) + b'cd\0')),
  # The next record's header lies inside the text of the first.
  'record_overlap': chain(rec(9, 3, b'ab' + struct.pack('<IHHHBB', MAGIC, 1, 0, 10, 3, 0) + b'cd\0', nxt=14)),
}
# The second record of 'loop' names itself as the next one.
loop = bytearray(blocks['loop'])
struct.pack_into('<H', loop, 16 + 6, 16)
blocks['loop'] = bytes(loop)
for name, data in blocks.items():
    print(name, data.hex())
)PY";

// The script runs once, on first use, and its result is kept in a static; callers get a copy of
// the map, so changing it can't affect another test.
std::map<std::string, std::vector<std::uint8_t>> Fixtures() {
  static const auto fixtures = [] {
    std::map<std::string, std::vector<std::uint8_t>> out;
    std::istringstream in(testing_support::RunPython(kFixtureScript));
    // Names and digits are split at white space, so a fixture name must not contain a blank and a
    // block must not be empty, or the pairs would shift.
    for (std::string name, hex; in >> name >> hex;) {
      std::vector<std::uint8_t> bytes;
      // Two digits make a byte, "2a" giving 42. Comparing i + 1 with the size keeps substr on full
      // pairs.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      out[name] = bytes;
    }
    return out;
  }();
  return fixtures;
}

// An unknown name is recorded as a test failure as well as returned as false. The false alone
// would pass unnoticed in the tests that expect a bad block to be refused.
bool ParseFixture(CVarData& store, const std::string& name) {
  auto all = Fixtures();
  auto it = all.find(name);
  if (it == all.end()) {
    ADD_FAILURE() << "no fixture " << name;
    return false;
  }
  // The exact length is passed, so the cut blocks really end where the script cut them.
  return store.Parse(it->second.data(), it->second.size());
}

TEST(VarData, ChainFillsTypedSlots) {
  CVarData store;
  ASSERT_TRUE(ParseFixture(store, "chain"));
  EXPECT_EQ(store.GetNumber(9), 42);
  EXPECT_EQ(store.GetText(5), "Hotline");
  EXPECT_EQ(store.GetPair(25), std::make_pair(7, 93));
  // Pairs and triples keep their parts in values in the order sent: variable 1 was sent as 1 and
  // 2, variable 3 as 4, 5 and 6.
  EXPECT_EQ(store.Slot(1).values[1], 2);
  EXPECT_EQ(store.Slot(3).values[2], 6);
  EXPECT_EQ(store.Slot(3).quality, 9);
  // Reads check the type.
  EXPECT_FALSE(store.GetText(9));
  EXPECT_FALSE(store.GetNumber(5));
  EXPECT_FALSE(store.GetNumber(25));
  // Variable 12 is a valid number that the block didn't contain.
  EXPECT_FALSE(store.GetNumber(12));
  // 0 and 41 lie just outside the range 1 to 40; reading them gives an empty result, while a block
  // that carries them is refused.
  EXPECT_FALSE(store.GetNumber(0));
  EXPECT_FALSE(store.GetNumber(41));
}

TEST(VarData, SkippedRecordAndNewerValueReplaces) {
  CVarData store;
  ASSERT_TRUE(ParseFixture(store, "chain"));
  // Parsed into the same store on purpose, to show that a block adds to the slots and doesn't
  // clear them first.
  ASSERT_TRUE(ParseFixture(store, "skipped"));
  // The record for variable 10 is marked as not present: it is passed over without an error, and
  // the chain goes on to variable 11.
  EXPECT_FALSE(store.GetNumber(10));
  EXPECT_EQ(store.GetNumber(11), -3);
  EXPECT_EQ(store.GetNumber(9), 42);  // untouched by the second block
  // An empty block counts as success, even with a null pointer.
  EXPECT_TRUE(store.Parse(nullptr, 0));
}

TEST(VarData, ListsReadInReverse) {
  std::vector<std::string> log;
  CVarData store([&](const std::string& s) { log.push_back(s); });
  ASSERT_TRUE(ParseFixture(store, "list"));
  // Sent as first, second, third; the store returns the last element first.
  const std::vector<VarListElement> want = {{3, "third"}, {2, "second"}, {1, "first"}};
  EXPECT_EQ(store.GetList(16), want);

  // The only element points 5000 bytes ahead. For a list this ends the reading with a log line,
  // and the element is kept; a record chain that points past its end fails instead, as
  // "next_beyond" shows below.
  ASSERT_TRUE(ParseFixture(store, "list_far_next"));
  EXPECT_EQ(store.GetList(17), (std::vector<VarListElement>{{7, "only"}}));
  EXPECT_EQ(log, std::vector<std::string>{"PutTrVar: next pointer too large: <5000>"});
}

TEST(VarData, BadBlocksFailKeepingEarlierRecords) {
  const struct {
    const char* fixture;
    // Tells whether variable 9 was read before the fault. It is false where record 9 is itself the
    // bad one or an earlier fault stops the chain, and true in "header_cut", where 16 bytes hold
    // record 9 and only 8 of the next header's 12 follow.
    bool var9_stored;
    // Defaults to false, so only "loop" has to name it: there record 10 at offset 16 is stored
    // first and then found to point at itself.
    bool var10_stored = false;
  } cases[] = {
      {"bad_magic_first", false}, {"bad_magic_second", true}, {"var_zero", false},
      {"var_41", true},           {"short_number", false},    {"short_pair", false},
      {"short_triple", false},    {"text_unterminated", true}, {"list_cut", false},
      {"unknown_type", false},    {"loop", true, true},       {"next_beyond", true},
      {"header_cut", true},       {"list_overlap", false},    {"record_overlap", true},
  };
  for (const auto& c : cases) {
    // A new store per case, so that a filled slot can only come from this block.
    CVarData store;
    EXPECT_FALSE(ParseFixture(store, c.fixture)) << c.fixture;
    // Type 0 marks a slot that was never filled.
    EXPECT_EQ(store.Slot(9).type != 0, c.var9_stored) << c.fixture;
    EXPECT_EQ(store.Slot(10).type != 0, c.var10_stored) << c.fixture;
    // Text 5 is cut off in "text_unterminated" and list 16 is damaged in two cases; neither may
    // leave a partial value behind.
    EXPECT_EQ(store.Slot(5).type, 0) << c.fixture;
    EXPECT_EQ(store.Slot(16).type, 0) << c.fixture;
  }
}

TEST(VarData, CreateVarStr) {
  std::vector<std::string> log;
  auto sink = [&](const std::string& s) { log.push_back(s); };
  // The list ends at the 0. The result keeps the order of the numbers and puts "&" before each
  // name, so 7, 17 becomes "&SCEA&LCEA".
  const int panel[] = {7, 17, 19, 18, 20, 16, 21, 22, 23, 24, 25, 5, 6, 28, 29, 0};
  EXPECT_EQ(CreateVarStr(1, panel, sink),
            "&SCEA&LCEA&NWC&NLWT&NCEP&LAID&NSFV&NSFF&NSFE&NWS&AWT&SCID&SCEI&NACA&SRDI");
  const int set5[] = {1, 8, 0};
  EXPECT_EQ(CreateVarStr(5, set5), "&NTC&NAC");
  const int set2[] = {38, 13, 0};
  EXPECT_EQ(CreateVarStr(2, set2), "&NAFR&RSL1");

  // A variable without a name in data set 1 makes the whole result empty, but without a log line,
  // unlike the invalid set 6 below.
  const int outside[] = {36, 0};
  EXPECT_FALSE(CreateVarStr(1, outside, sink));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(CreateVarStr(6, set5, sink));
  EXPECT_EQ(log.back(), "CreateVarStr: Invalid data set '6'");

  // With the closing 0 this makes 40 entries, the longest list accepted; repeating the same
  // variable is allowed.
  std::vector<int> many(39, 9);
  many.push_back(0);
  EXPECT_TRUE(CreateVarStr(1, many.data(), sink));
  // Overwriting the 0 and adding a new one gives 40 variables and 41 entries, one too many.
  many.back() = 9;
  many.push_back(0);
  EXPECT_FALSE(CreateVarStr(1, many.data(), sink));
  EXPECT_EQ(log.back(), "ScanVars: Too many variables in VarData. Maximum is <40>");
}

}  // namespace
}  // namespace agentpanel
