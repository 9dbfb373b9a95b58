// The record editor's directory reads over the wire: the client library's provider program carries
// them to the test messaging server, whose directory holds an installation's field masks.
#include <gtest/gtest.h>

#include "tpx_directory_test.h"
#ifdef TPX_PROGRAM

#include <string>

#include "client_records/record_editor.h"
#include "client_records/record_layout.h"
#include "client_records/record_rules.h"
#include "directory/journal_format.h"
#include "testing_server/directory_fixture.h"

namespace {

// Each test starts with the installation's masks and one stored user, BOB, so a read of his fields
// has a known answer.
class RecordProviderE2E : public directory_test::TpxDirectoryTest {
 protected:
  void SetUp() override {
    TpxDirectoryTest::SetUp();
    testing_server::AddInstallationMasks(directory_, "TESTSRV/$SYSTEM");
    Put(kPublic, "USER", "BOB", "NAME", "Bob Brown");
    Put(kPublic, "USER", "BOB", "PASSWORD", "x");
    Put(kPublic, "USER", "BOB", "REMARK", "Night shift");
    // Captions are looked up through GetFieldDescription, so the language has to be fixed for the
    // "Remark:" check to hold.
    directory::SetFieldDescriptionLanguage("ENGLISH");
  }
};

TEST_F(RecordProviderE2E, APageOfAUserFromTheServersMasks) {
  records::DirectoryMaskSource masks;
  directory::PrivilegeFlags login;
  login.user = 1;
  records::PageContext context;
  context.page = records::DbPageKind::ServerAccess;
  context.login = login;
  context.describe = [](const std::string& key) { return directory::GetFieldDescription(key.c_str()); };
  // The masks first yield the page's definitions, and these are then turned into at most 33 placed
  // rows.
  const auto rows = records::BuildPageRows(records::PageDefinitions(masks, context), 33, records::MetricsFor(11, 6));
  std::string keys;
  // A row without a key becomes "-", so the string also pins where the groups break: rows 0, 6, 8
  // and 11.
  for (const records::BuiltRow& r : rows) keys += (r.def.key.empty() ? "-" : r.def.key) + " ";
  EXPECT_EQ("- PASSWORD PIN PRIVILEGES GROUP CTIJOURNAL - POP-PASSWORD - REMARK LAYOUT - NCO_GUI_PREFIX "
            "NCO_GUI_CONN_PT NCO_LOCATION ",
            keys);
  // Counting from 0, REMARK is row 9, after the keyless row that follows POP-PASSWORD.
  EXPECT_EQ("Remark:", rows[9].def.caption);
  records::CDbDlg editor;
  editor.SetUser("BOB", 0);
  EXPECT_EQ(records::DbRecordMode::User, editor.Mode());
  std::string value, display;
  EXPECT_TRUE(editor.ReadFieldValue(0, "REMARK", value, display));
  EXPECT_EQ("Night shift", value);
  // SetUp stores no SIP value for BOB, so the read has to report failure.
  EXPECT_FALSE(editor.ReadFieldValue(0, "SIP", value, display));
}

}  // namespace

#endif  // TPX_PROGRAM
