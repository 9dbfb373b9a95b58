// The frame's side of the received-document logic for tests that have no windows to tell.
#pragma once

#include <vector>

#include "mailbox/received.h"

namespace mailbox_test {

class NoFrame : public mailbox::ReceivedHost {
 public:
  mailbox::WaitingDocument* PreviewDocument(std::uint32_t) override { return nullptr; }
  bool UpdateOutboxViews(std::uint32_t) override { return false; }
  void ReplaceLocalEntry(std::uint32_t, const t_send&) override {}
  void SetJournalChangeHint(int) override {}
  std::vector<HWND> DatabaseWindows() const override { return {}; }
  void OnCorrelSysSynced() override {}
  void OnCorrelPhoneSynced() override {}
  bool SystemDatabaseLoaded() const override { return false; }
  void RefreshContactLists() override {}
  void ResetProgressAnimation() override {}
  void StartInboxThread() override {}
  void StartOutboxThread() override {}
};

}  // namespace mailbox_test
