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

// The field masks of a realistic installation in the system domain ("<system>/$SYSTEM"): the MASK
// entries of the classes USER, PROFILE (a user's own record), SHORT (contacts) and GROUP, value
// "PROPERTY,...[,PUSER|PSUPER|PSERV];;maximum length", their English FIELDDESC captions and the
// privilege catalog of the system privileges (SYS_SUPERVISOR 01, SYS_USER 02, SYS_SERVICE 03,
// SYS_ACDSUPER 04, SYS_SEDIT 05). Among them: number keys with their display form (DNOREAD), a
// read-only number (PRIVFAX#), multi-value numbers (FAXG3#, PHONE#), check boxes (length 1),
// fields only a supervisor or the service sees (HIDE with PSUPER or PSERV), a hidden field any
// user sees (HIDE alone), and PROFILE entries that a plain user may change (PUSER).
void AddInstallationMasks(DirectoryService& directory, const std::string& systemDomain);

}  // namespace testing_server
