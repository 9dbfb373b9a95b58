// A forward batch of three as the main frame runs it, for the tests of the batch over fake and
// over real send services.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "message/send_document.h"
#include "win32/message.h"
#include "win32/window.h"

namespace message_test {

// Journal services whose records are messages stored in `stored`, with the subject given or
// "Report <mid>".
inline message::JournalServices StoredMessages(const std::string& stored, const std::string& subject = {}) {
  message::JournalServices journal = message::JournalServices::Default();
  journal.readRecord = [stored, subject](std::uint32_t mid, directory::JRNREC& r, std::uint32_t kind) {
    r = directory::JRNREC::Ask();
    r.set_kind(kind);
    r.set_u32(directory::jrn::kMid, mid);
    r.set_text(directory::jrn::kFileName, 128, stored);
    r.set_text(directory::jrn::kSubject, 80, subject.empty() ? "Report " + std::to_string(mid) : subject);
    return true;
  };
  return journal;
}

// The first hidden forward (of `first`) hands the next three ids to the batch; this thread, the
// frame's, forwards each id it is handed in a hidden-forward document, posts a probe at each step
// and goes on dispatching. The steps in the order this thread saw them.
inline std::vector<std::string> RunForwardBatchOfThree(const message::SendServices& services,
                                                       const message::JournalServices& journal,
                                                       const message::SendJob& job, std::uint32_t first) {
  std::vector<std::string> steps;
  HWND frame = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(frame, nullptr);
  if (!frame) return steps;
  constexpr UINT kForward = WM_APP + 55, kProbe = WM_APP + 56;
  message::ForwardBatch batch([frame](std::uint32_t mid) { PostMessageW(frame, kForward, mid, 0); });
  CSendDoc::SetForwardBatch(&batch);
  {
    CSendDoc doc(services, journal);
    EXPECT_TRUE(doc.CreateFromMid(first, 41, false));
    doc.SetForwardIds({first + 1, first + 2, first + 3});
    EXPECT_EQ(doc.HiddenForward(job), 1);
  }
  MSG msg;
  while (steps.size() < 6 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == frame && msg.message == kForward) {
      const auto mid = static_cast<std::uint32_t>(msg.wParam);
      steps.push_back("forward " + std::to_string(mid));
      PostMessageW(frame, kProbe, mid, 0);
      CSendDoc doc(services, journal);
      EXPECT_TRUE(doc.CreateFromMid(mid, 41, false));
      EXPECT_EQ(doc.HiddenForward(job), 1);
      doc.CloseFrame();  // the document is freed: the batch goes on
    } else if (msg.hwnd == frame && msg.message == kProbe) {
      steps.push_back("probe " + std::to_string(msg.wParam));
    } else {
      DispatchMessageW(&msg);
    }
  }
  batch.Join();
  CSendDoc::SetForwardBatch(nullptr);
  EXPECT_FALSE(batch.Running());
  DestroyWindow(frame);
  return steps;
}

}  // namespace message_test
