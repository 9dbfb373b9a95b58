// Address book files and the field writer against the test server's directory (in process): an
// export read by Python's csv module and imported again, the refusals of bad files, private
// lines without privileges, and the results of single field writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dba/entries.h"
#include "dba/key_properties.h"
#include "directory/address_book.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "testing/run_command.h"
#include "tpxclient/smi.h"
#include "win32/msgbox.h"
#include "win32/utf.h"

namespace {

// Runs each test as user ALICE on node SYS with the private database SYS/PRIV. Message boxes are
// answered at once and their texts collected in boxes_, so a test can check what the user would
// have been told.
class AddressBook : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    session_.SetNames("SYS", "ALICE", "PRIV");
    // The caches outlive a single test, so they are emptied before and after each one; otherwise
    // entries of an earlier directory could answer.
    directory::RemoveCaches(true);
    Put("SYS", "DATABASE", "SETTINGS", "PWD_TYPE", "");
    Mask("DEPARTMENT", "CHAR", "PROFILE");
    Mask("SMTP", "LOWER");
    Mask("PHONE", "CHAR,DNO");
    Mask("PHONE#", "CHAR,DNOREAD");
    Mask("PASSWORD", "KRYPT");
    Mask("PIN", "CIPH");
    Mask("EMPLOYEE_ID", "CHAR,UNIQUE");
    Mask("DEPARTMENT", "CHAR");  // in both masks: one column
    // The answerer captures this fixture, so TearDown has to remove it before the object is gone.
    win32::SetMessageBoxAnswerer([this](const win32::MessageBoxCall& call) {
      boxes_.push_back(win32::Utf16ToUtf8(call.text));
      return IDOK;
    });
  }
  void TearDown() override {
    win32::SetMessageBoxAnswerer(nullptr);
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  void Mask(const char* key, const char* text, const char* cls = "USER") { Put("SYS/$SYSTEM", "MASK", cls, key, text); }
  std::string Value(const char* domain, const char* cval, const char* key) {
    for (const T_CORREL& r : directory_.Records())
      if (std::string(r.domain) == domain && std::string(r.classname) == "USER" && std::string(r.classvalue) == cval &&
          std::string(r.keyname) == key && !(r.flags & 1))  // not marked deleted
        return r.keyvalue;
    return "<none>";
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (root() / name).string();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the path is returned. Binary mode keeps tabs and CR LF exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Supervisor(bool on) { session_.SetPrivilege(client::Privilege::Supervisor, on); }

  directory::SessionState session_;
  // Declared after session_, so it is destroyed first and the session is no longer installed when
  // its values go.
  directory::ScopedSession installed_{&session_};
  std::vector<std::string> boxes_;
};

TEST_F(AddressBook, ExportReadByPythonCsvAndImportedAgain) {
  Put("SYS", "USER", "ALICE", "NAME", "Alice Smith");
  Put("SYS", "USER", "ALICE", "SMTP", "alice@x.org");
  Put("SYS", "USER", "ALICE", "DEPARTMENT", "Sales");
  // The password makes ALICE an account, while BOB without one is a contact; the contacts-only
  // export further down depends on this difference.
  Put("SYS", "USER", "ALICE", "PASSWORD", "4711");
  Put("SYS", "USER", "BOB", "NAME", "Bob");
  Put("SYS", "USER", "BOB", "PHONE", "+4930123");
  Put("SYS", "USER", "BOB", "PHONE#", "030 123");
  Put("SYS/PRIV", "USER", "CAROL", "NAME", "Carol");
  Put("SYS/PRIV", "USER", "CAROL", "DEPARTMENT", "Home");

  const std::string path = (root() / "book.txt").string();
  ASSERT_TRUE(directory::ExportAddressBook(path, true, true, true, false));
  const std::string first = Read(path);
  // Every line ends in a tab and CR LF; the secret and the companion keys are left out.
  const auto [status, rows] = testing_support::RunCommand(
      "/usr/bin/python3 -c \"import csv,sys\nfor row in csv.reader(open(sys.argv[1], newline=''), delimiter='\\t'):\n"
      "  assert row[-1] == '', row\n  print('|'.join(row[:-1]))\" " + path + " 2>&1");
  // The script asserts that the last cell of each row is empty, so a line without its closing tab
  // ends in a non-zero status, with the row shown in the failure message.
  ASSERT_EQ(status, 0) << rows;
  // The three fixed columns come first, the others in alphabetical order. DEPARTMENT appears once
  // although two masks define it, and the X in CAROL's row marks her as coming from the private
  // database.
  EXPECT_EQ(rows,
            "USER_6|NAME|PRIVATE_DB|DEPARTMENT|EMPLOYEE_ID|PHONE|SMTP\n"
            "ALICE|Alice Smith||Sales|||alice@x.org\n"
            "BOB|Bob||||+4930123|\n"
            "CAROL|Carol|X|Home|||\n");

  // Secret keys only when asked for.
  const std::string secrets = (root() / "secrets.txt").string();
  ASSERT_TRUE(directory::ExportAddressBook(secrets, true, false, false, false, true));
  // With secrets included, PASSWORD and PIN take their alphabetical places around PHONE.
  EXPECT_NE(Read(secrets).find("PASSWORD\tPHONE\tPIN\t"), std::string::npos) << Read(secrets);
  EXPECT_NE(Read(secrets).find("\t4711\t"), std::string::npos);
  // Only contacts: the account ALICE stays out.
  const std::string contacts = (root() / "contacts.txt").string();
  ASSERT_TRUE(directory::ExportAddressBook(contacts, false, true, false, false));
  EXPECT_EQ(Read(contacts).find("ALICE"), std::string::npos);
  EXPECT_NE(Read(contacts).find("BOB"), std::string::npos);

  // Into an empty directory and out again: the same file.
  for (const char* user : {"ALICE", "BOB"}) ASSERT_TRUE(directory::DeleteUserObject(user, false));
  ASSERT_TRUE(directory::DeleteUserObject("CAROL", true));
  // Shows that the deletion worked; if BOB were still there, the comparison after the import would
  // prove nothing.
  EXPECT_EQ(Value("SYS", "BOB", "NAME"), "<none>");
  Put("SYS", "USER", "ALICE", "PASSWORD", "4711");  // the account stays an account
  // Without this privilege the import would write only the names of public lines, as
  // PrivateLinesWithoutPrivilegesAndNewIds shows, and ALICE's department and address would be
  // missing from the second export.
  Supervisor(true);
  ASSERT_TRUE(directory::ImportAddressBook(path, false, false));
  ASSERT_TRUE(directory::ExportAddressBook(path, true, true, true, false));
  // Compares the whole file, so column order, tabs and line ends have to survive the round trip
  // too. The password put back above does not show, since this export leaves secrets out.
  EXPECT_EQ(Read(path), first);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(AddressBook, RefusedFiles) {
  // The lengths lie on both sides of the limits: a field name of 64 characters passes and one of
  // 65 is refused, while a field value is already too long at 64.
  const std::string long64(64, 'K'), long65(65, 'K'), value64(64, 'v');
  struct Case {
    const char* what;
    std::string content;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"other case", "User\tNAME\r\n", false, "On line number 1 the first field name has to be the 'user' field name"},
      {"no name", "USER_6\tFULLNAME\r\n", false,
       "On line number 1 the second field name has to be the 'name' field name"},
      {"long name", "USER\tNAME\t" + long65 + "\r\n", false,
       "On line number 1 the field name " + long65 + " is too long"},
      {"name of 64", "USER\tNAME\t" + long64 + "\r\nA1\tA\tx\r\n", true, ""},
      {"long field", "USER_6\tNAME\tDEPARTMENT\r\nA2\tA\tok\r\nA3\tB\t" + value64 + "\r\n", false,
       "On line number 3 the field description of 'DEPARTMENT' is too long"},
  };
  Supervisor(true);
  for (const Case& c : cases) {
    boxes_.clear();
    EXPECT_EQ(directory::ImportAddressBook(Write("in.txt", c.content), false, false), c.ok) << c.what;
    // Comparing the whole list checks the wording and also that a refusal shows exactly one box
    // and a success none.
    EXPECT_EQ(boxes_, c.ok ? std::vector<std::string>{} : std::vector<std::string>{c.message}) << c.what;
  }
  // What came before the refused line stays.
  EXPECT_EQ(Value("SYS", "A2", "DEPARTMENT"), "ok");
  EXPECT_EQ(Value("SYS", "A3", "NAME"), "<none>");  // the refused line writes nothing
  EXPECT_EQ(Value("SYS", "A3", "DEPARTMENT"), "<none>");
  // A file that cannot be opened is a plain false as well.
  EXPECT_FALSE(directory::ImportAddressBook((root() / "missing.txt").string(), false, false));
}

TEST_F(AddressBook, PrivateLinesWithoutPrivilegesAndNewIds) {
  // The Supervisor privilege stays off here. The three lines are a private one, a public one with
  // a lower-case id, and a private one without an id; both "x" and "X" mark a line as private.
  const std::string file = Write("in.txt",
                                 "USER\tNAME\tPRIVATE_DB\tDEPARTMENT\tPHONE\tPHONE#\r\n"
                                 "ZED\tZed\tx\tHome\t\t\r\n"
                                 "yan\tYan\t\tWork\t\t\r\n"
                                 "\tNew Person\tX\tLab\t\t0301\r\n");
  ASSERT_TRUE(directory::ImportAddressBook(file, false, false));
  // Private entries are written in full without any privilege.
  EXPECT_EQ(Value("SYS/PRIV", "ZED", "DEPARTMENT"), "Home");
  // The id "yan" is stored in upper case.
  EXPECT_EQ(Value("SYS", "YAN", "NAME"), "Yan");
  EXPECT_EQ(Value("SYS", "YAN", "DEPARTMENT"), "<none>");  // public, no privileges: the name only
  // With the id column empty, the id is made from the name: "New Person" gives NEW_PERSON.
  EXPECT_EQ(Value("SYS/PRIV", "NEW_PERSON", "NAME"), "New Person");
  EXPECT_EQ(Value("SYS/PRIV", "NEW_PERSON", "PHONE#"), "0301");
  EXPECT_EQ(Value("SYS/PRIV", "NEW_PERSON", "PHONE"), "0301");  // the older form normalises "#" columns
}

TEST_F(AddressBook, FieldWrites) {
  // BOB holds the unique value E1 before ALICE asks for it, and his name is needed for the message
  // text checked below.
  Put("SYS", "USER", "ALICE", "NAME", "Alice");
  Put("SYS", "USER", "BOB", "NAME", "Bob");
  Put("SYS", "USER", "BOB", "EMPLOYEE_ID", "E1");
  directory::DbaObject alice;
  ASSERT_TRUE(alice.SetName("ALICE"));

  EXPECT_EQ(alice.SetField("PASSWORD", "secret"), directory::kFieldWritten);
  // The write reports success, yet the password itself must not be in the directory: the stored
  // value has to parse as a timestamp and must not contain the text.
  const std::string stored = Value("SYS", "ALICE", "PASSWORD");
  SmiDate stamp{};
  EXPECT_TRUE(SMI_ParseTimestamp(stored.c_str(), &stamp)) << stored;
  EXPECT_EQ(stored.find("secret"), std::string::npos);

  EXPECT_EQ(alice.SetField("PIN", "1234"), directory::kFieldWritten);
  // Writing the PIN also leaves an entry of its own under VM_PIN_UPDATED.
  EXPECT_NE(Value("SYS", "ALICE", "VM_PIN_UPDATED"), "<none>");
  // An empty value deletes the field, and the result code says so instead of reporting a write.
  EXPECT_EQ(alice.SetField("PIN", ""), directory::kFieldDeleted);

  // A unique value another user holds: -3, the holder told to the asking object and named.
  EXPECT_EQ(alice.SetField("EMPLOYEE_ID", "E1"), directory::kFieldValueTaken);
  EXPECT_EQ(alice.Conflict(), (std::pair<std::string, int>{"BOB", 0}));
  // ASSERT and not EXPECT, because the next check indexes the first box and must not run on an
  // empty list.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            "Saving of 'Employee_id' field failed, the field value has to be unique.\r\nContact 'Bob' with 'Short "
            "User ID' 'BOB' has the same value for the 'Employee_id' field.");
  // The refused value must not have been stored before the conflict was found.
  EXPECT_EQ(Value("SYS", "ALICE", "EMPLOYEE_ID"), "<none>");
  EXPECT_EQ(alice.SetField("EMPLOYEE_ID", "E2"), directory::kFieldWritten);
  // Writing the same value again is neither a new write nor a conflict with ALICE's own entry.
  EXPECT_EQ(alice.SetField("EMPLOYEE_ID", "E2"), directory::kFieldUnchanged);
  // An empty key name gives 0, even though a value is supplied.
  EXPECT_EQ(directory::SetDirectoryField("SYS", "USER", "ALICE", "", "x", false, 0, nullptr, false, true), 0);
  // The free function refuses the taken value just as the object does, so uniqueness does not
  // depend on going through DbaObject.
  EXPECT_EQ(directory::SetDirectoryField("SYS", "USER", "ALICE", "EMPLOYEE_ID", "E1", false, 0, nullptr, true, true),
            directory::kFieldValueTaken);
}

}  // namespace
