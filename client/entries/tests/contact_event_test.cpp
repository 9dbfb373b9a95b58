// An entry handed to a view by the event bus (code 48, a contact to add) is destroyed with the
// message when the view is gone before the queue runs; LeakSanitizer judges the entry's texts.
#include <gtest/gtest.h>

#include <memory>

#include "client_entries/file_object.h"
#include "client_framework/veldra_events.h"
#include "win32/message.h"
#include "win32/postpayload.h"
#include "win32/window.h"

namespace {

TEST(ContactEvent, AnEntryPostedToAViewThatIsGoneIsDestroyed) {
  veldra::RegisterEventMessages();
  HWND view = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  auto contact = std::make_unique<CFileObject>(kKindContact, std::string(200, 'K'), 4);
  contact->name = std::string(300, 'N');
  ASSERT_TRUE(veldra::PostVeldra<veldra::Ev::ContactToAdd>(view, std::move(contact)));
  EXPECT_GT(win32::PendingPayloadCount(), 0u);
  DestroyWindow(view);
  EXPECT_EQ(win32::PendingPayloadCount(), 0u);
  win32::PumpUntilIdle();
}

}  // namespace
