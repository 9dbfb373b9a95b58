/*
 * Keeps documents by mid and answers fetches for them, counting each one; a fetch for another mid
 * goes to the handler that was set before. Serve must run before Put, which needs the server for
 * mids and journal records. The handler holds a plain pointer to the service, so the service must
 * outlive its use.
 */
#include "testing_server/mailbox_service.h"

#include <stdexcept>

#include "server_impl.h"

namespace testing_server {

void MailboxService::Serve(MessagingServer& server) {
  server_ = &server;
  RequestHandler previous = server.GetRequestHandler(SMI_FETCH);
  server.SetRequestHandler(SMI_FETCH, [this, previous](const Exchange& ex) {
    const std::uint32_t mid = FetchedMid(ex.request);
    std::unique_lock lock(lock_);
    auto it = kept_.find(mid);
    if (it == kept_.end()) {
      // Released first, so the earlier handler does not run under this service's lock.
      lock.unlock();
      if (previous) previous(ex);
      return;
    }
    ++it->second.fetches;
    // Built under the lock because it is given pointers into the kept entry; the sending is done
    // without it.
    Message answer = FetchAnswer(ex.request, &it->second.record, it->second.content);
    lock.unlock();
    ex.Send(std::move(answer));
  });
}

std::uint32_t MailboxService::Put(const Document& document, bool push) {
  if (!server_) throw std::logic_error("MailboxService::Put before Serve");
  const std::uint32_t mid = push ? server_->PushDocument(document) : server_->NextMid();
  if (mid == 0) return 0;
  const t_send record = DocumentRecord(*server_, document, mid);
  {
    std::lock_guard g(lock_);
    kept_[mid] = Kept{record, document.content, 0};
  }
  // Journaled after the document is kept, so whoever finds the record can already fetch its
  // content.
  server_->AddJournalRecord(record);
  return mid;
}

int MailboxService::Fetches(std::uint32_t mid) const {
  std::lock_guard g(lock_);
  auto it = kept_.find(mid);
  return it == kept_.end() ? 0 : it->second.fetches;
}

bool MailboxService::SendReadReport(std::uint32_t mid) {
  constexpr std::uint16_t kRead = 3;
  if (!server_) return false;
  for (const Job& job : server_->Jobs())
    if (job.mid == mid) return server_->SendReport(mid, kRead, "Read by " + job.record.recipient());
  return false;
}

}  // namespace testing_server
