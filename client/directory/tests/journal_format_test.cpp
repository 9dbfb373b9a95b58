// Journal field formatting against records that a Python script builds from the record's offset
// table (independent of our record struct), with the expected text, icon and raw sort value of
// each field; dates in the user's zone as Python's zoneinfo computes them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "dba/entries.h"
#include "dba/timezone_catalog.h"
#include "directory/address_solving.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "testing/run_command.h"

namespace {

using directory::JRNREC;

// The loop variable is unsigned so that bytes from 0x80 up do not give a negative index. 0xFC
// splits into 15 and 12 and becomes "fc".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class JournalFormat : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_TRUE(UTC_EnsureInit());
    session_.SetNames("TESTSRV", "ALICE", "");
    directory::RemoveCaches(true);
    Put("TESTSRV", "USER", "DAVE", "NAME", "Dave Jones");
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  directory::SessionState session_;
  directory::ScopedSession installed_{&session_};
};

TEST_F(JournalFormat, FieldsOfScriptedRecords) {
  // The same zone name goes to the session and to the script, so both sides compute local times by
  // the same rules.
  const std::string olson = "Europe/Berlin";
  const std::int32_t zone = UTC_GetTimeZoneByOlsonName(olson.c_str());
  ASSERT_GE(zone, 0) << "the zone catalog lacks " << olson;
  session_.SetTimeZone(zone);

  const std::string file = (root() / "records.bin").string();
  // The script writes the binary records to the file and prints the expected rows. Its error
  // stream is merged into the output so that the assertion below can show why it failed.
  const auto [status, output] = testing_support::RunCommand("/usr/bin/python3 " VELDRA_SOURCE_DIR
                                                            "/client/directory/tests/data/journal_records.py " +
                                                            file + " " + olson + " 2>&1");
  ASSERT_EQ(status, 0) << "needs the Debian packages python3 and tzdata: " << output;

  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, JRNREC> records;
  std::istringstream lines(output);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) {
    // The marker with its tab is 9 characters long, hence substr(9). The names after it stand in
    // the order of the records in the file, so name i belongs to offset i * kRecordSize.
    if (line.rfind("#records\t", 0) == 0) {
      std::istringstream names(line.substr(9));
      std::string name;
      for (std::size_t i = 0; names >> name; ++i) {
        // Checks the end of record i before the copy, so a file that is too short stops the test
        // instead of being read past its end.
        ASSERT_LE((i + 1) * JRNREC::kRecordSize, bytes.size());
        std::memcpy(records[name].bytes.data(), bytes.data() + i * JRNREC::kRecordSize, JRNREC::kRecordSize);
      }
    } else {
      rows.push_back(line);
    }
  }
  // Without a minimum, a script that printed no rows would let the loop below pass without
  // checking anything.
  ASSERT_GT(rows.size(), 80u);
  for (const std::string& row : rows) {
    std::vector<std::string> cell;
    std::size_t start = 0;
    // Splits by hand to keep empty cells, the last one included: a row ending in a tab still
    // yields a fifth, empty cell. The text after the last tab is added behind the loop.
    for (std::size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1)
      cell.push_back(row.substr(start, tab - start));
    cell.push_back(row.substr(start));
    ASSERT_EQ(cell.size(), 5u) << row;
    // Throws on a name the script did not announce, where operator[] would quietly format a blank
    // record.
    const JRNREC& r = records.at(cell[0]);
    const int field = std::stoi(cell[1]);
    const directory::FieldResult shown = directory::FormatJournalField(field, r);
    EXPECT_EQ(shown.text, cell[2]) << cell[0] << " field " << field;
    EXPECT_EQ(shown.icon, std::stoi(cell[3])) << cell[0] << " field " << field;
    // A dash marks a field without a raw sort value. Where there is one, the field's sort class
    // must not be 3.
    if (cell[4] != "-") {
      EXPECT_NE(directory::GetSortClass(field), 3) << field;
      EXPECT_EQ(Hex(directory::FormatJournalField(field, r, true).raw), cell[4]) << cell[0] << " field " << field;
    }
  }
}

TEST_F(JournalFormat, OutboxListFilterAndCaptions) {
  JRNREC r;
  struct Case {
    int listKind;
    std::uint16_t state;
    std::uint32_t entryFlags;
    bool in;
  };
  // State 1 with flag 0x2000 belongs to list 63 but not to 64, and state 2 without it to list 8
  // but to neither 63 nor 64. List 9 is no outbox list and turns its record away.
  const Case cases[] = {{64, 0, 0, true},      {64, 5, 0, true},  {64, 2, 0, false}, {64, 1, 0x2000, false},
                        {8, 2, 0, true},       {8, 6, 0, true},   {8, 3, 0x2000, true}, {8, 1, 0, false},
                        {63, 1, 0x2000, true}, {63, 2, 0, false}, {9, 2, 0x2000, false}};
  for (const Case& c : cases) {
    r.set_u16(directory::jrn::kTransportState, c.state);
    r.set_u32(directory::jrn::kEntryFlags, c.entryFlags);
    EXPECT_EQ(directory::IsInOutboxList(c.listKind, r), c.in) << c.listKind << " " << c.state << " " << c.entryFlags;
  }
  // A described field, an undescribed one, the language column.
  Put("TESTSRV/$SYSTEM", "FIELDDESC", "PHONE", "ENGLISH", "Business phone");
  Put("TESTSRV/$SYSTEM", "FIELDDESC", "PHONE", "GERMAN", "Telefon");
  EXPECT_EQ(directory::GetFieldCaption("PHONE"), "Business phone");
  // A companion (DNO) key's caption is its own description with "#" appended; no "PHONE#"
  // description is consulted.
  Put("TESTSRV/$SYSTEM", "FIELDDESC", "PHONE#", "ENGLISH", "Companion text");
  // Flags PHONE alone as having a companion, so its caption becomes "Business phone" plus "#" and
  // not "Companion text". The lookup is global and is removed again below.
  dba::SetKeyFlagsLookup([](const char* key, const char*) -> std::uint32_t {
    return std::strcmp(key, "PHONE") == 0 ? dba::kKeyCompanion : 0;
  });
  EXPECT_EQ(directory::GetFieldCaption("PHONE"), "Business phone#");
  // A key without a description falls back to its own name with only the first letter in upper
  // case.
  EXPECT_EQ(directory::GetFieldCaption("PRIVTEL"), "Privtel");
  dba::SetKeyFlagsLookup(nullptr);
  EXPECT_EQ(directory::GetFieldDescription("PRIVTEL"), "Privtel");
  // PHONE has already been looked up in English, so the switch must not bring back that earlier
  // text.
  directory::SetFieldDescriptionLanguage("GERMAN");
  EXPECT_EQ(directory::GetFieldDescription("PHONE"), "Telefon");
  directory::SetFieldDescriptionLanguage("");
}

}  // namespace
