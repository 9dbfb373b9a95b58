/*
 * Tests the conversion of record fields between the ANSI and OEM code pages, the name hash built
 * on it, and the exact level and wording of the library's trace lines. The trace tests share a
 * fixture that installs Collect as trace hook; it appends through the global pointer lines to the
 * fixture's own list, which Has then searches.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cutil/trace_hook.h"
#include "testing/fresh_process.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_keys.h"
#include "tpxclient/tsend.h"

namespace {

namespace off = tsend_offset;

// ANSI (1252) "Müller" and its OEM (850) form.
const char kAnsi[] = "M\xfcller";
// In both literals the hex escape ends at the l, which is no hex digit, so each is six bytes long.
const char kOem[] = "M\x81ller";

TEST(TSendCodePage, ConvertsTheListedTextFieldsOnly) {
  t_send r;
  r.set_originator(std::string("ZVK:A/") + kAnsi);
  r.set_text(off::kKostenstelle, 64, kAnsi);
  r.set_subject(kAnsi);
  r.set_text(off::kStatusText, 80, kAnsi);
  r.set_filename(kAnsi);
  r.set_text(off::kAttachment, 256, kAnsi);  // attachment kind 0: not converted
  TSendAnsiToOem(r);
  EXPECT_EQ(r.originator(), std::string("ZVK:A/") + kOem);
  EXPECT_EQ(r.text(off::kKostenstelle, 64), kOem);
  EXPECT_EQ(r.subject(), kOem);
  EXPECT_EQ(r.status_text(), kAnsi);
  EXPECT_EQ(r.filename(), kAnsi);
  EXPECT_EQ(r.text(off::kAttachment, 256), kAnsi);

  // With this kind set the attachment takes part in the conversion, here from OEM back to ANSI.
  r.set_u16(off::kAttachmentKind, TS_ATTACHMENT_PMF);
  r.set_text(off::kAttachment, 256, kOem);
  TSendOemToAnsi(r);
  EXPECT_EQ(r.subject(), kAnsi);
  EXPECT_EQ(r.text(off::kAttachment, 256), kAnsi);
  EXPECT_EQ(r.originator(), std::string("ZVK:A/") + kAnsi);
}

TEST(SmiNameHashOem, HashesTheOemForm) {
  EXPECT_EQ(SMI_NameHashOem(kAnsi), SMI_NameHash(kOem));
  EXPECT_EQ(SMI_NameHashOem("PLAIN"), SMI_NameHash("PLAIN"));
  EXPECT_EQ(SMI_NameHashOem(nullptr), SMI_NameHash(""));
}

// The procedural functions report through the trace hook with their own levels and texts.
std::vector<std::pair<int, std::string>>* lines = nullptr;

// Cuts a line to 511 characters and drops it when no fixture has set the list.
int Collect(int level, void*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (lines) lines->emplace_back(level, text);
  return 0;
}

class TraceLines : public ::testing::Test {
 protected:
  void SetUp() override {
    lines = &collected;
    CUtil_SetTraceHook(Collect);
  }
  void TearDown() override {
    // Unhooking comes first, and the pointer is cleared because the list dies with the fixture.
    CUtil_SetTraceHook(nullptr);
    lines = nullptr;
  }
  bool Has(int level, const std::string& text) const {
    for (const auto& [l, t] : collected)
      if (l == level && t == text) return true;
    return false;
  }
  // A record whose recipient is not an address.
  static t_send BadRecipient() {
    t_send r;
    r.set_mid(5);
    r.set_originator("ZVK:A/u");
    r.set_recipient("MAILBOX");
    return r;
  }
  std::vector<std::pair<int, std::string>> collected;
};

TEST_F(TraceLines, ReportedTexts) {
  EXPECT_EQ(SMI_GenHeader("a", "b", 0, SMI_SEND, SMI_REQUEST, 0, 1, 3861), nullptr);
  EXPECT_TRUE(Has(2, "Illegal SMI_SEND, len=3861 in SMI_GenHeader: too long"));

  char b[64];
  Adress_Build(b, "ABCDEFGHIJKLMNOPQRST", nullptr, nullptr);
  EXPECT_TRUE(Has(4, "The Adress_Build NODE is too long: ABCDEFGHIJKLMNOPQRST. Truncating"));

  t_send r = BadRecipient();
  EXPECT_FALSE(TSendCheck(r));
  EXPECT_TRUE(Has(32, "t_send mid=5 content='MAILBOX' fieldname=recipient ERROR=bad address type "
                      "(org=ZVK:A/u rec=MAILBOX)"));

  r.set_recipient("ZVK:B/v");
  // "ZVK:B/v" ends at index 7, so byte 30 lies behind the terminator, which is damage that repair
  // can clear.
  r.field(off::kRecipient)[30] = 'x';
  EXPECT_TRUE(TSendRepair(r));
  EXPECT_TRUE(Has(8, "Successfully fixed t_send"));
}

// The first failed check of a process says so once; later ones do not repeat it.
TEST_F(TraceLines, ConsistencyFailureOncePerProcess) {
  const std::string failure = "Software consistency check: FAILURE - this can be an internal error";
  // The failure line appears once per process, and another test here may already have used it up,
  // so the count has to start in a new process.
  testing_support::InFreshProcess([&] {
    const t_send r = BadRecipient();
    EXPECT_FALSE(TSendCheck(r));
    EXPECT_TRUE(Has(8, failure));
    // Without this the first check's lines would satisfy or spoil the expectations on the second.
    collected.clear();
    EXPECT_FALSE(TSendCheck(r));
    EXPECT_TRUE(Has(32, "t_send mid=5 content='MAILBOX' fieldname=recipient ERROR=bad address type "
                        "(org=ZVK:A/u rec=MAILBOX)"));
    EXPECT_FALSE(Has(8, failure));
  });
}

}  // namespace
