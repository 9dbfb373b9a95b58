// Which rows the record pages show for an installation's field masks (read from the test server's
// directory), how the page's end is tidied and laid out, and who may change a field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_records/record_layout.h"
#include "client_records/record_rules.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "testing_server/directory_fixture.h"
#include "win32/edit.h"

namespace {

using records::DbPageKind;
using records::DbRecordMode;
using records::DbRowType;

// Builds a login from a word by substring search. The user flag is set in every case, so "user" or
// any word without a match gives a plain user, while a word such as "super acd" would set two
// privileges at once. The words used in the tables do not contain one another, so each sets just
// its own flag.
directory::PrivilegeFlags Login(const std::string& which) {
  directory::PrivilegeFlags f;
  f.user = 1;
  f.supervisor = which.find("super") != std::string::npos;
  f.acdSupervisor = which.find("acd") != std::string::npos;
  f.service = which.find("service") != std::string::npos;
  f.serverEdit = which.find("sedit") != std::string::npos;
  return f;
}

// A page's rows as one line: "hint", "head", "rule", "rule(LINROUT)" or the field's key.
std::string Rows(const std::vector<records::BuiltRow>& rows) {
  // The space goes before each item except the first, so the result has no trailing blank and can
  // be compared directly with the expected strings.
  std::string out;
  for (const records::BuiltRow& r : rows) {
    if (!out.empty()) out += ' ';
    switch (r.def.type) {
      case DbRowType::Hint: out += "hint"; break;
      case DbRowType::Header: out += "head"; break;
      // A rule's key is kept in the text because a keyed rule carries a caption: the Agent page's
      // LINROUT rule has to stay distinguishable from a plain separator.
      case DbRowType::Rule: out += r.def.key.empty() ? "rule" : "rule(" + r.def.key + ")"; break;
      default: out += r.def.key;
    }
  }
  return out;
}

// Shared by the tests that build rows. The step sizes checked further down (19 + 4 for a field, 11
// + 33 for the hint) hold for this font size only, so changing these arguments means changing
// those numbers too.
const records::RecordMetrics kMetrics = records::MetricsFor(11, 6);

// Runs the row rules against masks read from a directory rather than from a hand-filled table.
// SetUp names the session and stores the masks under "SYS/$SYSTEM"; the server part of that name
// matches the session's first name, and the two should be changed together.
class RecordRules : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    session_.SetNames("SYS", "ALICE", "PRIV");
    testing_server::AddInstallationMasks(directory_, "SYS/$SYSTEM");
    directory::SetFieldDescriptionLanguage("ENGLISH");
  }
  // Runs the whole path from masks to placed rows for one page, class and login. The tests compare
  // its result instead of the raw definitions, so gating by privilege, tidying of the page's end
  // and the capacity limit are all included.
  std::vector<records::BuiltRow> Page(DbPageKind page, const std::string& maskClass, const std::string& login) {
    records::PageContext context;
    context.page = page;
    context.maskClass = maskClass;
    context.login = Login(login);
    // The extra keys are handed over for every page, not just for those that list them. The
    // expected rows therefore also prove that a page such as Addressing does not pick them up.
    context.extraKeys = records::ExtraFieldKeys(masks_);
    context.describe = [](const std::string& key) { return directory::GetFieldDescription(key.c_str()); };
    return records::BuildPageRows(records::PageDefinitions(masks_, context), records::PageCapacity(page), kMetrics);
  }

  // Declaration order matters: installed_ takes the address of session_, so session_ must be built
  // before it and destroyed after it. The names are filled in later by SetUp, through the same
  // object.
  directory::SessionState session_;
  directory::ScopedSession installed_{&session_};
  records::DirectoryMaskSource masks_;
};

TEST_F(RecordRules, PagesShowTheFieldsTheMasksDefineForTheClassAndTheLoginUser) {
  // The rows text lists the expected page from top to bottom, so a case fails on a missing field,
  // an extra one or a changed order alike.
  struct Case {
    DbPageKind page;
    const char* maskClass;
    const char* login;
    const char* rows;
  } cases[] = {
      // PRIVTEL#, MSN, MSN_SUPPORT and SIP_SUPPORT have no mask.
      {DbPageKind::Addressing, "USER", "user",
       "hint head FAXG3# FAXG4# PRIVFAX# rule head PHONE# GSM# VOICE# SMS# rule head SMTP SIP rule STAND-IN PREFERRED"},
      // A contact's class has fewer fields.
      {DbPageKind::Addressing, "SHORT", "user", "hint head FAXG3# rule head PHONE# GSM# rule head SMTP rule PREFERRED"},
      // The message-waiting target is for supervisors, the mail import for the service; the
      // network addresses (supervisors only) take their header and the rule before it along.
      {DbPageKind::ServerAccess, "USER", "user",
       "head PASSWORD PIN PRIVILEGES GROUP CTIJOURNAL rule POP-PASSWORD rule REMARK LAYOUT rule NCO_GUI_PREFIX "
       "NCO_GUI_CONN_PT NCO_LOCATION"},
      {DbPageKind::ServerAccess, "USER", "super",
       "head PASSWORD PIN PRIVILEGES GROUP CTIJOURNAL CIT rule POP-PASSWORD rule head TCPIP SPX PIPE rule REMARK "
       "LAYOUT rule NCO_GUI_PREFIX NCO_GUI_CONN_PT NCO_LOCATION"},
      {DbPageKind::ServerAccess, "USER", "service",
       "head PASSWORD PIN PRIVILEGES GROUP CTIJOURNAL rule POP-PASSWORD PMI-HOSTNAME PMI-USERNAME rule REMARK LAYOUT "
       "rule NCO_GUI_PREFIX NCO_GUI_CONN_PT NCO_LOCATION"},
      // The SHORT keys no table knows follow the Personal table, in key order.
      {DbPageKind::Personal, "SHORT", "user", "head ADDR1 COMPANY CITY ACDSKILL ACDPRIO ACDFORW BIRTHDAY NOTE VIP"},
      {DbPageKind::Personal, "USER", "user", "head ADDR1 ZIP COMPANY CITY COUNTRY ACDSKILL ACDPRIO ACDFORW"},
      // Every further key of the class; a hidden one only for whom its word admits.
      {DbPageKind::Advanced, "USER", "user", "LANGUAGE SAPR3USER TIMEZONE"},
      {DbPageKind::Advanced, "USER", "super", "COSTCENTRE LANGUAGE SAPR3USER TIMEZONE"},
      {DbPageKind::Advanced, "GROUP", "user", "LEN_GREETING POSTMASTER PWD_MIN_LEN TIMEZONE"},
      {DbPageKind::Agent, "USER", "user",
       "head ACD_ID ACD_PHONE# ACD_AUTOANSWER rule ACD_MAXSFJOBS ACD_MAXCAMPJOBS rule(LINROUT) ACD_ONLLINEARPO"},
  };
  for (const Case& c : cases) {
    // The trace names class, login and page, because the checks in the loop are shared by all
    // cases and their own messages give at most a row number.
    SCOPED_TRACE(std::string(c.maskClass) + " " + c.login + " page " + std::to_string(static_cast<int>(c.page)));
    const auto rows = Page(c.page, c.maskClass, c.login);
    EXPECT_EQ(c.rows, Rows(rows));
    // No gap and no overlap: each row starts where the one before it ends.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const DbRowType t = rows[i - 1].def.type;
      // A header adds no height, so the first field of a group stands on the header's own line.
      // For "head PASSWORD PIN" the positions are 10, 10 and 33; for "hint head FAXG3#" they are
      // 10, 54 and 54.
      const int step = t == DbRowType::Rule ? 15 : t == DbRowType::Hint ? 11 + 33 : t == DbRowType::Field ? 19 + 4 : 0;
      EXPECT_EQ(rows[i - 1].y + step, rows[i].y) << "row " << i;
    }
    // front() on an empty vector is undefined, so the first position is checked only when the page
    // has rows. An empty page has already failed the text comparison above.
    if (!rows.empty()) {
      EXPECT_EQ(10, rows.front().y);
    }
  }
}

TEST_F(RecordRules, FieldsCarryTheirMaskCaptionAndLength) {
  const auto rows = Page(DbPageKind::ServerAccess, "USER", "super");
  // Looks a field up by key and returns a copy of its definition. A missing key records a failure
  // and yields a default definition, so the remaining checks still run instead of stopping the
  // test.
  auto find = [&](const char* key) {
    for (const auto& r : rows)
      if (r.def.key == key) return r.def;
    ADD_FAILURE() << key;
    return records::FieldDef{};
  };
  EXPECT_EQ("Password:", find("PASSWORD").caption);
  records::PageContext french;
  // maskClass and login keep their defaults here, since only the caption is of interest. Index 1
  // is the first field, after the page's header.
  french.page = DbPageKind::Agent;
  french.frenchColon = true;
  french.describe = [](const std::string&) { return "Identifiant"; };
  // French sets a space before the colon, unlike the "Password:" form above.
  EXPECT_EQ("Identifiant :", records::PageDefinitions(masks_, french)[1].caption);
  EXPECT_EQ(20, find("PASSWORD").maxLength);
  // Tests one bit, so the mask may give the field further properties without failing the check.
  EXPECT_TRUE(find("PASSWORD").properties & records::kPropKrypt);
  EXPECT_EQ(1, find("CTIJOURNAL").maxLength);
  EXPECT_EQ(records::FieldControl::CheckBox, records::ControlKindFor("CTIJOURNAL", 1));
  // The dial prefix gets its own control although its mask has a length like an ordinary text
  // field; compare REMARK, which stays an edit.
  EXPECT_EQ(records::FieldControl::NumberConversionCombo, records::ControlKindFor("NCO_GUI_PREFIX", 5));
  EXPECT_EQ(records::FieldControl::Edit, records::ControlKindFor("REMARK", 63));
}

TEST(RecordMasks, PropertiesPrivilegeWordAndLength) {
  records::TableMaskSource masks;
  // A mask has three parts separated by semicolons: properties together with an optional privilege
  // word, a middle part, and the length. Here PSERV limits use to the service, and 12 is the
  // length.
  masks.Set("USER", "A", "CHAR,HIDE,PSERV;x;12");
  masks.Set("USER", "B", "KRYPT");       // no length: a whole directory value
  masks.Set("USER", "C", "CHAR;;200");   // more than a value holds
  // PUSER admits the plain login, in contrast to PSERV above.
  masks.Set("USER", "D", "MULTI,PUSER;;1");
  struct Case {
    const char* key;
    const char* login;
    // The two answers are separate: for a plain user, A exists but may not be used. E has no mask
    // at all, so even a supervisor gets false for both, and a length of 0.
    bool exists, mayUse;
    std::uint32_t props;
    int length;
  } cases[] = {
      {"A", "user", true, false, records::kPropHide, 12}, {"A", "service", true, true, records::kPropHide, 12},
      {"B", "user", true, true, records::kPropKrypt, 63}, {"C", "user", true, true, 0, 63},
      {"D", "user", true, true, records::kPropMulti, 1},  {"E", "super", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    const records::MaskField f = records::ReadMaskField(masks, "USER", c.key, Login(c.login));
    EXPECT_EQ(c.exists, f.exists) << c.key;
    EXPECT_EQ(c.mayUse, f.mayUse) << c.key << " " << c.login;
    // Only the expected bits are compared; a case with 0 makes no demand on the properties.
    EXPECT_EQ(c.props, f.properties & c.props) << c.key;
    // The limit is 63: B names no length and C asks for 200, and both come out as 63, while A
    // keeps its 12.
    EXPECT_EQ(c.length, f.maxLength) << c.key;
  }
}

// The page's end tidied when its last groups have no fields at all.
TEST(RecordPageRows, APageNeverEndsInARuleOrAHeader) {
  records::TableMaskSource masks;
  // The one field with a mask belongs to the Agent page's first group. The rules and headers of
  // the later groups then have nothing beneath them and must go, the captioned LINROUT rule
  // included.
  masks.Set("USER", "ACD_ID", "CHAR;;10");
  records::PageContext context;
  // describe stays unset in this context, so definitions have to be built without a source of
  // captions.
  context.page = DbPageKind::Agent;
  const auto rows = records::BuildPageRows(records::PageDefinitions(masks, context), 15, kMetrics);
  EXPECT_EQ("head ACD_ID", Rows(rows));
  // ACD_ID is no field of this page, so all its groups vanish. The hint belongs to no group and
  // stays.
  context.page = DbPageKind::Addressing;  // nothing but the hint
  EXPECT_EQ("hint", Rows(records::BuildPageRows(records::PageDefinitions(masks, context), 22, kMetrics)));
  // A page holds no more rows than its capacity.
  masks.Set("SHORT", "A1", "CHAR;;5");
  // The number starts at 1000 so that all keys have the same width and sort as text in numeric
  // order. Two hundred keys exceed the capacity of 150 passed below.
  for (int i = 0; i < 200; ++i) masks.Set("USER", "X" + std::to_string(1000 + i), "CHAR;;5");
  context.page = DbPageKind::Advanced;
  EXPECT_EQ(150u, records::BuildPageRows(records::PageDefinitions(masks, context), 150, kMetrics).size());
}

// A group record takes GROUP before ownership is looked at. One's own record takes PROFILE, also
// with server edit, but ACD supervisors and the service get the full USER class. Contact and
// private modes take SHORT, whatever the login in these cases.
TEST(RecordMaskClass, ByKindOwnershipAndPrivileges) {
  struct Case {
    bool group, own;
    const char* login;
    DbRecordMode mode;
    const char* cls;
  } cases[] = {
      {true, true, "user", DbRecordMode::User, "GROUP"},
      {false, true, "user", DbRecordMode::User, "PROFILE"},
      {false, true, "sedit", DbRecordMode::Agent, "PROFILE"},
      {false, true, "acd", DbRecordMode::User, "USER"},
      {false, true, "service", DbRecordMode::User, "USER"},
      {false, false, "user", DbRecordMode::User, "USER"},
      {false, false, "user", DbRecordMode::NewAgent, "USER"},
      {false, false, "super", DbRecordMode::Contact, "SHORT"},
      {false, false, "user", DbRecordMode::PrivateRecord, "SHORT"},
      {false, false, "user", DbRecordMode::NewPrivateContact, "SHORT"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.cls, records::MaskClassFor(c.group, c.own, Login(c.login), c.mode))
        << c.login << " mode " << static_cast<int>(c.mode);
  // The viewer's tabs.
  EXPECT_EQ(DbPageKind::Agent, records::PageForTab(3, true));
  // Without the Agent tab the later pages move up by one: tab 3 is Agent or Advanced depending on
  // the flag, and Advanced is tab 4 when Agent is present. Tabs before it keep their place.
  EXPECT_EQ(DbPageKind::Advanced, records::PageForTab(3, false));
  EXPECT_EQ(DbPageKind::Advanced, records::PageForTab(4, true));
  EXPECT_EQ(DbPageKind::ServerAccess, records::PageForTab(2, false));
  EXPECT_EQ(2, records::TabCount(DbRecordMode::PrivateRecord, false));
  EXPECT_EQ(4, records::TabCount(DbRecordMode::Contact, true));
  EXPECT_EQ(4, records::TabCount(DbRecordMode::NewUser, false));
  EXPECT_EQ(5, records::TabCount(DbRecordMode::Agent, false));
  // After saving, a "new" mode turns into the mode of the stored record. The private contact is
  // the one whose name changes, from NewPrivateContact to PrivateRecord.
  EXPECT_EQ(DbRecordMode::User, records::ModeAfterSave(DbRecordMode::NewUser));
  EXPECT_EQ(DbRecordMode::Agent, records::ModeAfterSave(DbRecordMode::NewAgent));
  EXPECT_EQ(DbRecordMode::PrivateRecord, records::ModeAfterSave(DbRecordMode::NewPrivateContact));
  EXPECT_EQ(DbRecordMode::Contact, records::ModeAfterSave(DbRecordMode::NewContact));
}

// The cases come largely in contrasting groups, so that a refusal is matched by a similar query
// that is admitted. ACDPRIO, for example, is closed for an agent even to an ACD supervisor, yet
// open on a contact.
TEST(RecordFieldAccess, ByRecordModeLoginPrivilegesAndProfileMask) {
  struct Case {
    const char* what;
    const char* key;
    // A derived number (kPropDno) is refused even to a supervisor with everything else in favour.
    std::uint32_t props;
    DbRecordMode mode;
    DbPageKind page;
    const char* login;
    const char* maskClass;
    // recordIsSupervisor describes the record being edited, not the login. With a service login,
    // PASSWORD is refused when it is true and admitted when it is false. profileAdmits decides for
    // the PROFILE class, while contacts and private records are editable with it false. With
    // editable false, both cases at the end are refused.
    bool recordIsSupervisor, profileAdmits, editable;
    bool expected;
  } cases[] = {
      {"a derived number", "PRIVFAX#", records::kPropDno, DbRecordMode::User, DbPageKind::Addressing, "super", "USER",
       false, true, true, false},
      {"skills of a user", "ACDSKILL", 0, DbRecordMode::User, DbPageKind::Personal, "super", "USER", false, true, true,
       false},
      {"priority of an agent", "ACDPRIO", 0, DbRecordMode::Agent, DbPageKind::Personal, "acd", "USER", false, true,
       true, false},
      {"forwarding of own profile", "ACDFORW", 0, DbRecordMode::User, DbPageKind::Personal, "user", "PROFILE", false,
       true, true, false},
      {"priority of a contact", "ACDPRIO", 0, DbRecordMode::Contact, DbPageKind::Personal, "user", "SHORT", false,
       false, true, true},
      {"a supervisor's password, service", "PASSWORD", records::kPropKrypt, DbRecordMode::User,
       DbPageKind::ServerAccess, "service", "USER", true, false, true, false},
      {"a supervisor agent's PIN, service", "PIN", records::kPropCryptSec, DbRecordMode::Agent,
       DbPageKind::ServerAccess, "service", "USER", true, false, true, false},
      {"a supervisor's group, ACD supervisor", "GROUP", 0, DbRecordMode::User, DbPageKind::ServerAccess, "acd", "USER",
       true, false, true, true},
      {"a supervisor's privileges, supervisor", "PRIVILEGES", 0, DbRecordMode::User, DbPageKind::ServerAccess, "super",
       "USER", true, false, true, true},
      {"a plain user's password, service", "PASSWORD", records::kPropKrypt, DbRecordMode::User,
       DbPageKind::ServerAccess, "service", "USER", false, false, true, true},
      {"another user's mail, plain user", "SMTP", 0, DbRecordMode::User, DbPageKind::Addressing, "user", "USER", false,
       true, true, false},
      {"a contact's mail, server edit", "SMTP", 0, DbRecordMode::Contact, DbPageKind::Addressing, "sedit", "SHORT",
       false, false, true, true},
      {"a contact's remark, server edit", "REMARK", 0, DbRecordMode::Contact, DbPageKind::ServerAccess, "sedit",
       "SHORT", false, false, true, false},
      {"a private record", "SMTP", 0, DbRecordMode::PrivateRecord, DbPageKind::Addressing, "user", "SHORT", false,
       false, true, true},
      {"a new private contact", "NOTE", 0, DbRecordMode::NewPrivateContact, DbPageKind::Personal, "user", "SHORT",
       false, false, true, true},
      {"own profile, admitted", "PHONE#", 0, DbRecordMode::User, DbPageKind::Addressing, "user", "PROFILE", false,
       true, true, true},
      {"own profile, not admitted", "SMTP", 0, DbRecordMode::User, DbPageKind::Addressing, "user", "PROFILE", false,
       false, true, false},
      {"own agent profile, admitted", "PIN", 0, DbRecordMode::Agent, DbPageKind::ServerAccess, "user", "PROFILE",
       false, true, true, true},
      {"editing switched off", "SMTP", 0, DbRecordMode::User, DbPageKind::Addressing, "super", "USER", false, true,
       false, false},
      {"editing switched off, own profile", "PHONE#", 0, DbRecordMode::User, DbPageKind::Addressing, "user",
       "PROFILE", false, true, false, false},
  };
  for (const Case& c : cases) {
    // The query is filled by position, and its last three values are all bool. Swapping two of
    // them would still compile and silently test something else, so their order must follow the
    // struct.
    records::AccessQuery q{c.key, c.props,         c.mode,          c.page,    c.maskClass,
                           Login(c.login), c.recordIsSupervisor, c.profileAdmits, c.editable};
    EXPECT_EQ(c.expected, records::FieldEditable(q)) << c.what;
  }
}

TEST(RecordEditStyle, PasswordsCaseAndFilters) {
  using records::GetEditStyle;
  EXPECT_TRUE(GetEditStyle("PASSWORD", records::kPropKrypt).style & ES_PASSWORD);
  EXPECT_TRUE(GetEditStyle("PIN", records::kPropCryptSec).style & ES_PASSWORD);
  // This field carries two properties. The NOTE case below shows that kPropHide alone does not
  // mask the text, so hiding a field from other logins and masking its input remain separate.
  EXPECT_TRUE(GetEditStyle("POP-PASSWORD", records::kPropCiph | records::kPropHide).style & ES_PASSWORD);
  EXPECT_FALSE(GetEditStyle("NOTE", records::kPropHide).style & ES_PASSWORD);
  EXPECT_TRUE(GetEditStyle("STAND-IN", records::kPropUpper).style & ES_UPPERCASE);
  EXPECT_TRUE(GetEditStyle("X", records::kPropLower).style & ES_LOWERCASE);
  EXPECT_EQ(3, GetEditStyle("SMTP", 0).filter);
  EXPECT_EQ(3, GetEditStyle("TCPIP", 0).filter);
  // SIP gets filter 0 although it is an address field like SMTP, so the filter is not chosen by
  // page.
  EXPECT_EQ(0, GetEditStyle("SIP", 0).filter);
}

TEST(RecordLayout, RowRectanglesFromTheFontMetrics) {
  // Fixed metrics of an 11-pixel font: H 19, S 11, A 6, X 1.
  const records::RecordMetrics m = records::MetricsFor(11, 6);
  EXPECT_EQ(19, m.rowHeight);
  // The label's width depends on the page, on the flag and on the font, and the input starts where
  // the label ends. A change here therefore moves the rectangles checked below.
  EXPECT_EQ(140, records::LabelWidth(DbPageKind::Addressing, false, m));
  EXPECT_EQ(210, records::LabelWidth(DbPageKind::ServerAccess, false, m));
  EXPECT_EQ(340, records::LabelWidth(DbPageKind::Advanced, true, m));
  EXPECT_EQ(175, records::LabelWidth(DbPageKind::Agent, false, records::MetricsFor(13, 7)));
  // The inner braces fill the definition, ending in its length of 30; the 40 after them is the
  // row's y.
  records::BuiltRow phone{{DbRowType::Field, 0, "PHONE#", "Phone:", true, records::kPropMulti, 30}, 40};
  const records::RowRects r = records::RowLayout(phone, DbPageKind::Addressing, false, m, 0, true);
  // RECT has no comparison operator, so the four edges are compared by hand. A failure reports
  // only false, not which edge differs.
  auto same = [](RECT a, RECT b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; };
  // The label is 140 wide, from 45 to 185, and starts 3 below the row's y of 40.
  EXPECT_TRUE(same(RECT{45, 43, 185, 67}, r.label));
  EXPECT_TRUE(same(RECT{185, 40, 395, 59}, r.main));  // (A + 1) x 30
  // The display field repeats the input's width of 210, starting 13 to the right of its end.
  EXPECT_TRUE(same(RECT{408, 43, 618, 62}, r.display));
  // The button lies over the label's right end and stops 10 before the input.
  EXPECT_TRUE(same(RECT{155, 40, 175, 59}, r.button));
  records::BuiltRow group{{DbRowType::Field, 0, "GROUP", "User group:", true, 0, 63}, 10};
  // A Win32 combo box's height includes its opened list, so the rectangle is 300 tall, from 10 to
  // 310, rather than one row.
  EXPECT_EQ(310, records::RowLayout(group, DbPageKind::ServerAccess, false, m, 0, false).main.bottom);  // drop-down
  records::BuiltRow prefix{{DbRowType::Field, 0, "NCO_GUI_PREFIX", "Dial prefix:", true, 0, 5}, 10};
  const RECT list = records::RowLayout(prefix, DbPageKind::ServerAccess, false, m, 0, false).main;
  EXPECT_EQ(7 * 10 + 16, list.right - list.left);  // not 7 x 5: "Default" and the arrow fit
  records::BuiltRow box{{DbRowType::Field, 0, "VIP", "Important:", true, 0, 1}, 10};
  const RECT check = records::RowLayout(box, DbPageKind::Personal, false, m, 0, false).main;
  // A check box has a fixed width; the length rule would give 7 x 1, too narrow for the box.
  EXPECT_EQ(18, check.right - check.left);
  records::BuiltRow rule{{DbRowType::Rule, 0, "LINROUT", "Linear routing:", true, 0, 0}, 100};
  // The caption runs from 5 to 100, which is the 90 passed in plus 5. It reaches from 97 to 111
  // and so sits across the line, which is 2 high at 104.
  const records::RowRects rr = records::RowLayout(rule, DbPageKind::Agent, false, m, 90, false);
  EXPECT_TRUE(same(RECT{5, 104, 500, 106}, rr.label));
  EXPECT_TRUE(same(RECT{5, 97, 100, 111}, rr.caption));
  // The two lists that share an id, and the running ids of edits.
  EXPECT_EQ(records::ControlIdFor(records::FieldControl::PriorityCombo),
            records::ControlIdFor(records::FieldControl::TimeZoneCombo));
  // An edit gets 0 instead of a fixed id, since a page can hold many edits and one id could not
  // tell them apart.
  EXPECT_EQ(0, records::ControlIdFor(records::FieldControl::Edit));
}

}  // namespace
