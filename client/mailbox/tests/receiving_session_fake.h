// A receiving session of user ALICE on TESTSRV that records the sync requests and CTI-journal
// changes it is asked for; its inbound folder and pending sends are set by the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mailbox/receiving_session.h"

namespace mailbox_test {

// Answers name lookups with fixed texts and lets a test set the other replies and read the calls
// through public fields. The pending sends are its working state: AddPending appends, PendingSends
// hands out a copy in that order, and RemovePendingSend takes a matched job out, so
// first-in-first-out matching rests on the order of the AddPending calls.
class FakeReceivingSession : public mailbox::ReceivingSession {
 public:
  std::string SystemDatabaseName() const override { return "TESTSRV/$SYSTEM"; }
  // Also the beginning of the system, private and phone names, so a comparison by prefix would
  // confuse them.
  std::string CorrelDatabaseName() const override { return "TESTSRV"; }
  std::string PrivateDatabaseName() const override { return "TESTSRV/PRIV"; }
  std::string PhoneDatabaseName() const override { return "TESTSRV/PHONE"; }
  std::string MailboxDatabaseName() const override { return "ZVK:TESTSRV/ALICE"; }
  std::string UserAddress() const override { return "ZVK:TESTSRV/ALICE"; }
  std::string UserName() const override { return "ALICE"; }
  std::string InboundFolder() const override { return inbound; }
  void SetMidFile(std::uint32_t mid, const std::string& path) override { midFiles[mid] = path; }
  std::vector<mailbox::PendingSend> PendingSends() const override { return pending; }
  bool RemovePendingSend(std::uint32_t localMid) override {
    // erase_if gives the number removed, so the answer is false when no send has this local mid.
    return std::erase_if(pending, [&](const mailbox::PendingSend& p) { return p.localMid == localMid; }) != 0;
  }
  bool AliasKnown() const override { return aliasKnown; }
  void SetCtiJournal(bool create) override {
    calls.push_back(std::string("SetCtiJournal ") + (create ? "1" : "0"));
    // A test that starts with aliasKnown false sees the alias become known here, unless it clears
    // aliasAfterCti.
    aliasKnown = aliasAfterCti;
  }
  void SyncCorrel() override { calls.push_back("SyncCorrel"); }
  void SyncCorrelPrivate() override { calls.push_back("SyncCorrelPrivate"); }
  void SyncCorrelPhone() override { calls.push_back("SyncCorrelPhone"); }

  void AddPending(std::uint32_t localMid, const std::string& recipient, const std::string& file) {
    mailbox::PendingSend p;
    p.localMid = localMid;
    p.record.set_recipient(recipient);
    p.record.set_filename(file);
    pending.push_back(p);
  }

  std::string inbound = "/var/inbound";
  std::map<std::uint32_t, std::string> midFiles;
  std::vector<mailbox::PendingSend> pending;
  bool aliasKnown = true;
  bool aliasAfterCti = true;
  std::vector<std::string> calls;
};

}  // namespace mailbox_test
