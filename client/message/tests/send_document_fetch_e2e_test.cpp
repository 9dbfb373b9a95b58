// A journal message that is not in the local cache yet: the send document asks the frame's
// received documents to fetch it and waits as their waiting document; the real provider carries
// the fetch to the test server's mailbox, and the document opens when the message arrives. Saved
// into a folder twice, the second copy gets a numbered name.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "directory/journal_cache.h"
#include "e2e/provider_session.h"
#include "mailbox/received.h"
#include "mailbox/receiving_session.h"
#include "message/send_document.h"
#include "no_frame_host.h"
#include "receiving_session_fake.h"
#include "testing_server/mailbox_service.h"
#include "tpxclient/tpx_store_forward.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {


class SendDocumentFetch : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    mailbox_.Serve(*server_);
    StartAttached("Qelclient");
    receiving_.inbound = win32::Utf16ToUtf8(win32::NativeToWindows(root().string()));
    mailbox::InstallReceivingSession(&receiving_);
    directory::ClearJournalMaps();
    received_.SetEngineReady([] { return true; });
  }
  void TearDown() override {
    received_.Stop();
    mailbox::InstallReceivingSession(nullptr);
    directory::ClearJournalMaps();
    ProviderSessionTest::TearDown();
  }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A document of ALICE's mailbox on the server; its mid.
  std::uint32_t PutMessage(const std::string& content) {
    testing_server::Document document;
    document.user = "ALICE";
    document.subject = "Minutes";
    document.file_name = "minutes.txt";
    document.content = content;
    return mailbox_.Put(document, false);
  }
  // The inbox record of a message of that size whose file is not here yet.
  static message::JournalServices NotFetched(std::uint32_t known, std::size_t size) {
    message::JournalServices journal = message::JournalServices::Default();
    journal.readRecord = [known, size](std::uint32_t m, directory::JRNREC& r, std::uint32_t kind) {
      r = directory::JRNREC::Ask();
      r.set_kind(kind);
      r.set_u32(directory::jrn::kMid, m);
      r.set_u32(directory::jrn::kSize, static_cast<std::uint32_t>(size));
      r.set_text(directory::jrn::kSubject, 80, "Minutes");
      return m == known;
    };
    return journal;
  }
  message::SendServices Fetching() {
    message::SendServices services = message::SendServices::Default();
    services.fetch = [this](const directory::JRNREC& r, mailbox::WaitingDocument* requester) {
      return received_.FetchDocument(r, false, requester);
    };
    return services;
  }
  // Hands the fetched document the provider posted to the received documents.
  void DeliverFetched() {
    ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_FETCHED_DOCUMENT, ++fetchedPosts_));
    t_send fetched;
    ASSERT_TRUE(tpx::FetchedDocumentGet(fetched));
    received_.PrivReceiveFetchedDocument(fetched);
  }

  testing_server::MailboxService mailbox_;
  mailbox_test::FakeReceivingSession receiving_;
  mailbox_test::NoFrame host_;
  mailbox::ReceivedDocuments received_{host_};
  std::size_t fetchedPosts_ = 0;
};

TEST_F(SendDocumentFetch, AMessageNotYetFetchedOpensWhenItArrives) {
  const std::string content = "Minutes of Monday.\r\n";
  const std::uint32_t mid = PutMessage(content);
  ASSERT_NE(mid, 0u);
  CSendDoc doc(Fetching(), NotFetched(mid, content.size()));
  ASSERT_EQ(doc.OpenMessage(mid, directory::kKindInbox, 0, false, 1), 1);
  EXPECT_TRUE(doc.FetchRequested());
  EXPECT_FALSE(doc.Fetched());
  EXPECT_EQ(doc.Mid(), mid);

  DeliverFetched();
  EXPECT_TRUE(doc.Fetched());
  EXPECT_FALSE(doc.FetchRequested());
  std::string native;
  ASSERT_TRUE(win32::MapPath(win32::Utf8ToUtf16(doc.SourcePath()), native)) << doc.SourcePath();
  EXPECT_EQ(Content(native), content);
  EXPECT_EQ(received_.WaitingCount(), 0u);

  // Saved into a folder: the name from the subject, then numbered.
  const std::filesystem::path folder = root() / "saved";
  std::filesystem::create_directories(folder);
  const std::string first = doc.SaveIntoFolder(folder.string());
  const std::string second = doc.SaveIntoFolder(folder.string());
  const std::string third = doc.SaveIntoFolder(folder.string());
  EXPECT_EQ(std::filesystem::path(first).filename(), "Minutes.txt");
  EXPECT_EQ(std::filesystem::path(second).filename(), "Minutes(1).txt");
  EXPECT_EQ(std::filesystem::path(third).filename(), "Minutes(2).txt");
  EXPECT_EQ(Content(third), content);
}

// A preview-only open of a message not here yet: nothing is shown, and when the fetch brings it
// the text goes into the local cache and the document to the frame, which frees it.
TEST_F(SendDocumentFetch, APreviewOnlyFetchKeepsTheTextAndFreesTheDocument) {
  const std::string content = "Agenda of Tuesday.\r\n";
  const std::uint32_t mid = PutMessage(content);
  ASSERT_NE(mid, 0u);
  std::vector<std::string> kept;
  std::unique_ptr<CSendDoc> freed;
  message::SendServices services = Fetching();
  services.storePreview = [&kept](const std::string& file, std::uint32_t m, std::uint32_t) {
    kept.push_back(std::to_string(m) + " " + Content(file));
    return true;
  };
  services.entryChanged = [](std::uint32_t) {};
  services.release = [&freed](CSendDoc& doc) { return freed.reset(&doc), true; };
  auto doc = std::make_unique<CSendDoc>(services, NotFetched(mid, content.size()));
  ASSERT_EQ(doc->OpenMessage(mid, directory::kKindInbox, 0, false, 3), 1);
  EXPECT_TRUE(doc->PreviewOnly());
  CSendDoc* const waiting = doc.release();  // the frame's from now on
  EXPECT_FALSE(freed);

  DeliverFetched();
  EXPECT_EQ(freed.get(), waiting);
  EXPECT_EQ(kept, std::vector<std::string>{std::to_string(mid) + " " + content});
  EXPECT_EQ(received_.WaitingCount(), 0u);
}

}  // namespace

#endif  // TPX_PROGRAM
