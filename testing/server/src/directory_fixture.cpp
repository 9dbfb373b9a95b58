/*
 * Fills a directory with generated users, groups and mailing lists, and separately with the
 * records that describe its fields. GenerateDirectoryFixture draws its values from one seeded
 * random generator, turns each filled field into a record of its own and returns the plain values,
 * so that a test can compare them with what the directory answers. Users have to be generated
 * first, because group and list members are picked from them by position. AddInstallationMasks
 * needs no random values and turns constant tables into records. Both collect their records and
 * hand them to the directory in a single PutAll.
 */
#include "testing_server/directory_fixture.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <utility>

#include "foundation/char_table.h"

namespace testing_server {

namespace {

// Only the value is converted, so domain, class, object and key should be plain ASCII, as the
// names and ids built here are. The returned fixture keeps the unconverted text: a test comparing
// a name with an umlaut has to convert one side.
T_CORREL FixtureEntry(const std::string& domain, const char* cls, const std::string& object, const char* key,
                      const std::string& value) {
  T_CORREL r = DirectoryRecord(domain, cls, object, key, value);
  CharTable::AnsiToOemInPlace(r.keyvalue);  // the directory keeps values in the OEM code page
  return r;
}

// Pads the number to six digits, so 'U' and 7 give "U000007" and ids of one prefix sort as text in
// number order up to 999999.
std::string FixtureId(char prefix, int n) {
  char id[16];
  std::snprintf(id, sizeof id, "%c%06d", prefix, n);
  return id;
}

// A German number: trunk 0, an area or mobile code, the subscriber number.
struct FixtureNumber {
  // Two spellings of one number: national has the trunk 0 and a space after the code, e164 has +49
  // and neither of these. Code 30 with subscriber 23456789 gives "030 23456789" and
  // "+493023456789".
  std::string national, e164;
};
FixtureNumber MakeFixtureNumber(std::mt19937& random, bool mobile) {
  static const char* const kAreas[] = {"30", "40", "89", "221", "69", "711", "341", "6221"};
  static const char* const kMobiles[] = {"151", "160", "170", "176"};
  // The code's length decides how many subscriber digits follow: area code 30 leaves 8 digits of
  // 10, 6221 leaves 6, and a mobile code leaves 8 of 11.
  const std::string code = mobile ? kMobiles[random() % 4] : kAreas[random() % 8];
  // Subscriber numbers start with 2..9 and make the whole number 10 or 11 digits.
  const std::size_t length = (mobile ? 11u : 10u) - code.size();
  std::string subscriber(1, static_cast<char>('2' + random() % 8));
  while (subscriber.size() < length) subscriber += static_cast<char>('0' + random() % 10);
  return {"0" + code + " " + subscriber, "+49" + code + subscriber};
}

}  // namespace

DirectoryFixture GenerateDirectoryFixture(DirectoryService& directory, const DirectoryFixtureOptions& options) {
  static const char* const kFirst[] = {"Anna", "Bernd", "Clara", "Dieter", "Eva", "Frank", "Greta", "Hans",
                                       "Ines", "J\xFCrgen", "Karin", "Lars", "Maria", "Nils", "Olga", "Paul"};
  // Schäfer is written as two literals because a hex escape takes in every hex digit after it, and
  // the f would otherwise become part of the escape. The two join into one entry, so the table has
  // the 20 names that the draw below relies on. The umlauts are single ANSI bytes.
  static const char* const kLast[] = {"Smith", "Schmidt", "M\xFCller", "Jones", "Goldsmith", "Weber", "Meyer",
                                      "Wagner", "Becker", "Hoffmann", ("Sch\xE4" "fer"), "Koch", "Richter", "Klein",
                                      "Wolf", "Neumann", "Schwarz", "Zimmermann", "Braun", "Kr\xFCger"};
  // SMTP stands here twice, so it is drawn in two of five cases. The empty entry stands for a user
  // without a preference.
  static const char* const kPreferred[] = {"SMTP", "FAXG3", "", "SMTP", "VOICE"};
  // All draws come from this one generator in sequence. Adding, removing or moving a draw changes
  // the values of everything generated after it, even with the same seed.
  std::mt19937 random(options.seed);
  DirectoryFixture out;
  std::vector<T_CORREL> records;
  auto addUser = [&](int n, bool isPrivate) {
    FixtureUser u;
    u.isPrivate = isPrivate;
    u.id = FixtureId(isPrivate ? 'P' : 'U', n);
    // The number at the end keeps names apart within the shared users and within the private
    // contacts, even where first and last name repeat.
    u.name = std::string(kLast[random() % 20]) + " " + kFirst[random() % 16] + " " + std::to_string(n);
    // Shared users are dealt out to the tenants in turn: with 3 tenants, users 0 to 5 get 1, 2, 3,
    // 1, 2, 3. The test for more than 0 tenants also keeps the remainder from dividing by zero.
    if (!isPrivate && options.tenants > 0) u.tenant = "TENANT" + std::to_string(1 + n % options.tenants);
    if (random() % 4 != 0) u.smtp = "user" + std::to_string(n) + (isPrivate ? "@private.example" : "@example.org");
    // The fax number is drawn for everyone but kept for about two in three, whereas a phone number
    // is always kept. Voice and mobile numbers are drawn only for the users who get one.
    const FixtureNumber fax = MakeFixtureNumber(random, false);
    const FixtureNumber phone = MakeFixtureNumber(random, false);
    if (random() % 3 != 0) u.fax = fax.national, u.faxE164 = fax.e164;
    u.phone = phone.national, u.phoneE164 = phone.e164;
    if (random() % 2) u.voice = MakeFixtureNumber(random, false).national;
    if (random() % 3 == 0) u.gsm = MakeFixtureNumber(random, true).national;
    u.preferred = kPreferred[random() % 5];
    // A preference may have been drawn for an address the user did not get. It is cleared here, so
    // a stored preference always has its address.
    if ((u.preferred == "SMTP" && u.smtp.empty()) || (u.preferred == "FAXG3" && u.fax.empty()) ||
        (u.preferred == "VOICE" && u.voice.empty()))
      u.preferred.clear();
    const std::string& domain = isPrivate ? options.privateDomain : options.sharedDomain;
    // The pairs point into u, so the loop has to finish before u is moved into the result. The
    // E.164 spellings are missing from this table: they are only returned and never stored.
    const std::pair<const char*, const std::string*> fields[] = {
        {"NAME", &u.name},   {"TENANT", &u.tenant}, {"SMTP", &u.smtp}, {"PREFERRED", &u.preferred},
        {"FAXG3", &u.fax},   {"PHONE", &u.phone},   {"VOICE", &u.voice}, {"GSM", &u.gsm}};
    for (const auto& [key, value] : fields)
      if (!value->empty()) records.push_back(FixtureEntry(domain, "USER", u.id, key, *value));
    out.users.push_back(std::move(u));
  };
  // Shared users go first, so that out.users[i] is shared user i. addMembers relies on this when
  // it uses a user number as an index.
  for (int i = 0; i < options.users; ++i) addUser(i, false);
  for (int i = 0; i < options.privateContacts; ++i) addUser(i, true);
  // Groups as the directory keeps them: the display name under GROUPATTR, the members under
  // GROUP with numbered keys; lists as a RUND object with its GLIST key, the name under RUNDATTR and
  // the member addresses under GLIST.
  auto addNamed = [&](const std::string& domain, const char* attributes, char prefix, int count, const char* word,
                      std::vector<std::string>& names) {
    for (int i = 0; i < count; ++i) {
      // Names count from 1 but ids from 0, so "Team 1" belongs to G000000.
      names.push_back(std::string(word) + " " + std::to_string(i + 1));
      records.push_back(FixtureEntry(domain, attributes, FixtureId(prefix, i), "NAME", names.back()));
    }
  };
  // Group or list i holds the shared users i, i + count, i + 2 count (those that exist).
  auto addMembers = [&](const std::string& domain, const char* cls, char prefix, int count, bool addresses,
                        std::vector<std::vector<std::string>>& members) {
    for (int i = 0; i < count; ++i) {
      // Added before any member is looked for, so a group or list without members still has an
      // empty entry and the positions match those of the names.
      members.emplace_back();
      // With 10 users and 4 groups, group 1 gets users 1, 5 and 9 under keys 1, 2 and 3. The key
      // advances only when a member is stored. A list that skips a user without SMTP address
      // therefore goes on to later users, and its keys have no gaps.
      for (int n = i, key = 1; n < options.users && key <= 3; n += count) {
        const FixtureUser& u = out.users[static_cast<std::size_t>(n)];
        if (addresses && u.smtp.empty()) continue;
        // The same string goes into the returned members and into the record: an address with its
        // prefix for lists, the bare user id for groups.
        members.back().push_back(addresses ? "ZVK:SMTP/" + u.smtp : u.id);
        records.push_back(
            FixtureEntry(domain, cls, FixtureId(prefix, i), std::to_string(key++).c_str(), members.back().back()));
      }
    }
  };
  addNamed(options.sharedDomain, "GROUPATTR", 'G', options.groups, "Team", out.groups);
  addMembers(options.sharedDomain, "GROUP", 'G', options.groups, false, out.groupMembers);
  addNamed(options.privateDomain, "GROUPATTR", 'Q', options.privateGroups, "Friends", out.privateGroups);
  // Private groups live in the private domain, but their members are shared users, since
  // addMembers stays below options.users.
  addMembers(options.privateDomain, "GROUP", 'Q', options.privateGroups, false, out.privateGroupMembers);
  addNamed(options.sharedDomain, "RUNDATTR", 'L', options.lists, "Mailing", out.lists);
  // The value is empty on purpose; FixtureEntry is called directly because the loop over user
  // fields would leave out an empty value.
  for (int i = 0; i < options.lists; ++i)
    records.push_back(FixtureEntry(options.sharedDomain, "RUND", FixtureId('L', i), "GLIST", ""));
  addMembers(options.sharedDomain, "GLIST", 'L', options.lists, true, out.listMembers);
  // The records have a_id 0, so one whose object key the directory already holds takes over that
  // entry instead of adding a second.
  directory.PutAll(records);
  return out;
}

namespace {

// Serves two kinds of table: in the mask tables value is the mask text of a field, in
// kDescriptions it is the text shown for it.
struct MaskLine {
  const char* key;
  const char* value;
};

// USER: every field an installation's user record may carry.
constexpr MaskLine kUserMasks[] = {
    {"NAME", "CHAR;;63"},
    {"FAXG3#", "CHAR,DNOREAD,MULTI;;30"},
    {"FAXG4#", "CHAR,DNOREAD;;30"},
    {"PRIVFAX#", "CHAR,DNO,DNOREAD;;30"},
    {"PHONE#", "CHAR,DNOREAD,MULTI;;30"},
    {"GSM#", "CHAR,DNOREAD;;30"},
    {"VOICE#", "CHAR,DNOREAD;;30"},
    {"SMS#", "CHAR,DNOREAD;;30"},
    {"SMTP", "CHAR,UNIQUE;;63"},
    {"SIP", "CHAR;;63"},
    {"STAND-IN", "CHAR,UPPER;;63"},
    {"PREFERRED", "CHAR,UPPER;;15"},
    {"PASSWORD", "KRYPT;;20"},
    {"PIN", "CRYPT_SEC;;10"},
    {"PRIVILEGES", "CHAR;;63"},
    {"GROUP", "CHAR,UPPER;;63"},
    {"CTIJOURNAL", "CHAR;;1"},
    {"CIT", "CHAR,HIDE,PSUPER;;63"},
    {"POP-PASSWORD", "CIPH,HIDE;;30"},
    {"PMI-HOSTNAME", "CHAR,HIDE,PSERV;;63"},
    {"PMI-USERNAME", "CHAR,HIDE,PSERV;;63"},
    {"TCPIP", "CHAR,HIDE,PSUPER;;63"},
    {"SPX", "CHAR,HIDE,PSUPER;;63"},
    {"PIPE", "CHAR,HIDE,PSUPER;;63"},
    {"REMARK", "CHAR;;63"},
    {"LAYOUT", "CHAR;;63"},
    {"NCO_GUI_PREFIX", "CHAR;;5"},
    {"NCO_GUI_CONN_PT", "CHAR;;30"},
    {"NCO_LOCATION", "CHAR;;30"},
    {"ADDR1", "CHAR;;63"},
    {"ZIP", "CHAR;;10"},
    {"COMPANY", "CHAR;;63"},
    {"CITY", "CHAR;;63"},
    {"COUNTRY", "CHAR;;63"},
    {"ACDSKILL", "CHAR;;63"},
    {"ACDPRIO", "CHAR;;3"},
    {"ACDFORW", "CHAR;;30"},
    {"LANGUAGE", "CHAR,UPPER;;20"},
    {"TIMEZONE", "CHAR;;8"},
    {"COSTCENTRE", "CHAR,HIDE,PSUPER;;20"},
    {"E_LOGIN_WEB", "CHAR;;1"},
    {"SAPR3USER", "CHAR;;20"},
    {"ACD_ID", "CHAR;;10"},
    {"ACD_PHONE#", "CHAR,DNOREAD;;30"},
    {"ACD_AUTOANSWER", "CHAR;;1"},
    {"ACD_MAXSFJOBS", "CHAR;;3"},
    {"ACD_MAXCAMPJOBS", "CHAR;;3"},
    {"LINROUT", "CHAR;;63"},
    {"ACD_ONLLINEARPO", "CHAR;;63"},
};

// PROFILE: the user's own record; PUSER marks what a plain user may change there.
constexpr MaskLine kProfileMasks[] = {
    {"NAME", "CHAR;;63"},
    {"FAXG3#", "CHAR,DNOREAD,MULTI,PUSER;;30"},
    {"PHONE#", "CHAR,DNOREAD,MULTI,PUSER;;30"},
    {"GSM#", "CHAR,DNOREAD,PUSER;;30"},
    {"SMTP", "CHAR,UNIQUE,PSUPER;;63"},
    {"STAND-IN", "CHAR,UPPER,PUSER;;63"},
    {"PREFERRED", "CHAR,UPPER,PUSER;;15"},
    {"PASSWORD", "KRYPT,PUSER;;20"},
    {"PIN", "CRYPT_SEC,PUSER;;10"},
    {"PRIVILEGES", "CHAR,PSUPER;;63"},
    {"GROUP", "CHAR,UPPER,PSUPER;;63"},
    {"ADDR1", "CHAR,PUSER;;63"},
    {"CITY", "CHAR,PUSER;;63"},
    {"ACDSKILL", "CHAR,PUSER;;63"},
    {"ACDPRIO", "CHAR,PUSER;;3"},
    {"SAPR3USER", "CHAR;;20"},
    {"SAPR3CLIENT", "CHAR;;20"},
};

// SHORT: contacts of the shared and the private database.
constexpr MaskLine kShortMasks[] = {
    {"NAME", "CHAR;;63"},     {"FAXG3#", "CHAR,DNOREAD,MULTI;;30"}, {"PHONE#", "CHAR,DNOREAD;;30"},
    {"GSM#", "CHAR,DNOREAD;;30"}, {"SMTP", "CHAR;;63"},             {"PREFERRED", "CHAR,UPPER;;15"},
    {"ADDR1", "CHAR;;63"},    {"COMPANY", "CHAR;;63"},               {"CITY", "CHAR;;63"},
    {"ACDSKILL", "CHAR;;63"}, {"ACDPRIO", "CHAR;;3"},                {"ACDFORW", "CHAR;;30"},
    {"BIRTHDAY", "CHAR;;10"}, {"NOTE", "CHAR;;63"},                  {"VIP", "CHAR;;1"},
};

// GROUP: a user group's record and its attributes.
constexpr MaskLine kGroupMasks[] = {
    {"NAME", "CHAR;;63"},      {"PRIVILEGES", "CHAR;;63"}, {"TIMEZONE", "CHAR;;8"}, {"LEN_GREETING", "CHAR;;4"},
    {"PWD_MIN_LEN", "CHAR;;2"}, {"POSTMASTER", "CHAR;;63"},
};

// Keys must be spelled as in the mask tables, including the trailing #. There is one text per key
// for all classes, and a masked field with no line here, such as SAPR3USER, gets no description
// record.
constexpr MaskLine kDescriptions[] = {
    {"NAME", "Name"},
    {"FAXG3#", "Fax"},
    {"FAXG4#", "Fax G4"},
    {"PRIVFAX#", "Private fax"},
    {"PHONE#", "Phone"},
    {"GSM#", "Mobile"},
    {"VOICE#", "Voice mail"},
    {"SMS#", "SMS"},
    {"SMTP", "E-mail"},
    {"SIP", "SIP address"},
    {"STAND-IN", "Deputy"},
    {"PREFERRED", "Preferred address"},
    {"MAILBOX", "Mailbox"},
    {"PASSWORD", "Password"},
    {"PIN", "PIN"},
    {"PRIVILEGES", "Privileges"},
    {"GROUP", "User group"},
    {"CTIJOURNAL", "Call journal"},
    {"CIT", "Message waiting"},
    {"POP-PASSWORD", "POP password"},
    {"PMI-HOSTNAME", "Mail import host"},
    {"PMI-USERNAME", "Mail import user"},
    {"TCPIP", "TCP/IP address"},
    {"SPX", "SPX address"},
    {"PIPE", "Pipe"},
    {"REMARK", "Remark"},
    {"LAYOUT", "Layout"},
    {"NCO_GUI_PREFIX", "Dial prefix"},
    {"NCO_GUI_CONN_PT", "Connect point"},
    {"NCO_LOCATION", "Location"},
    {"ADDR1", "Street"},
    {"ZIP", "Postcode"},
    {"COMPANY", "Company"},
    {"CITY", "City"},
    {"COUNTRY", "Country"},
    {"ACDSKILL", "Skill"},
    {"ACDPRIO", "Priority"},
    {"ACDFORW", "Forward to"},
    {"LANGUAGE", "Language"},
    {"TIMEZONE", "Time zone"},
    {"COSTCENTRE", "Cost centre"},
    {"ACD_ID", "Agent ID"},
    {"ACD_PHONE#", "Agent phone"},
    {"ACD_AUTOANSWER", "Answer automatically"},
    {"ACD_MAXSFJOBS", "Jobs at once"},
    {"ACD_MAXCAMPJOBS", "Campaign jobs"},
    {"LINROUT", "Linear routing"},
    {"ACD_ONLLINEARPO", "Online position"},
    {"BIRTHDAY", "Birthday"},
    {"NOTE", "Note"},
    {"VIP", "Important"},
};

}  // namespace

void AddInstallationMasks(DirectoryService& directory, const std::string& systemDomain) {
  std::vector<T_CORREL> records;
  auto add = [&](const char* cls, const std::string& object, const char* key, const std::string& value) {
    records.push_back(FixtureEntry(systemDomain, cls, object, key, value));
  };
  // A span lets tables of different lengths share one loop. The name beside each table becomes the
  // object of its MASK records, so the user's name field is stored as MASK, USER, NAME with its
  // mask as the value.
  const std::pair<const char*, std::span<const MaskLine>> classes[] = {
      {"USER", kUserMasks}, {"PROFILE", kProfileMasks}, {"SHORT", kShortMasks}, {"GROUP", kGroupMasks}};
  for (const auto& [cls, lines] : classes)
    for (const MaskLine& line : lines) add("MASK", cls, line.key, line.value);
  // Here the field is the object and the language is the key, the other way round from the masks,
  // where the field is the key.
  for (const MaskLine& line : kDescriptions) add("FIELDDESC", line.key, "ENGLISH", line.value);
  const char* const kPrivileges[] = {"SYS_SUPERVISOR", "SYS_USER", "SYS_SERVICE", "SYS_ACDSUPER", "SYS_SEDIT"};
  // The position in kPrivileges gives the two-digit key, "01" for SYS_SUPERVISOR up to "05" for
  // SYS_SEDIT, so reordering the array renumbers the privileges. The value stays empty.
  for (int i = 0; i < 5; ++i) {
    char bit[4];
    std::snprintf(bit, sizeof bit, "%02d", i + 1);
    add("PRIVILEGES", kPrivileges[i], bit, "");
  }
  directory.PutAll(records);
}

}  // namespace testing_server
