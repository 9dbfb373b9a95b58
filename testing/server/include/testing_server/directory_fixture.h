// Large directory fixtures for tests and benchmarks: users spread over tenants, with e-mail
// addresses, preferred services and German telephone and fax numbers in national form, plus
// groups, distribution lists and the private contacts of one user. The content follows from the
// seed alone, so a test can compute what a search must find from the returned description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing_server/directory_service.h"

namespace testing_server {

struct DirectoryFixtureOptions {
  std::string sharedDomain = "correl";    // the shared (correl) database
  std::string privateDomain = "PRIVATE";  // the private database of the login user
  int users = 1000;                       // USER objects of the shared database
  int tenants = 2;                        // "TENANT1".."TENANTn" in turn; 0: no TENANT values
  int groups = 10;                        // groups of the shared database
  int privateGroups = 3;                  // groups of the private database
  int lists = 5;                          // distribution lists of the shared database
  int privateContacts = 50;               // USER objects of the private database
  std::uint32_t seed = 1;
};

struct FixtureUser {
  std::string id;  // class value: "U000042" (shared) or "P000042" (private)
  bool isPrivate = false;
  std::string name, tenant, smtp, preferred;
  std::string fax, phone, voice, gsm;  // national form ("089 1234567"), empty when absent
  std::string faxE164, phoneE164;      // the same numbers in E.164 ("+49891234567")
};

struct DirectoryFixture {
  std::vector<FixtureUser> users;  // shared users first, then the private contacts
  std::vector<std::string> groups, privateGroups, lists;  // display names; ids "G…", "Q…", "L…"
  // Per group and list in the same order: the members' user ids (shared users, also in the private
  // groups) and the lists' member addresses ("ZVK:SMTP/…").
  std::vector<std::vector<std::string>> groupMembers, privateGroupMembers, listMembers;
};

// Writes the fixture into the directory (one transaction) and describes it.
DirectoryFixture GenerateDirectoryFixture(DirectoryService& directory, const DirectoryFixtureOptions& options);

}  // namespace testing_server
