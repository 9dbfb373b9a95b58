/*
 * Exercises the status-text functions, which turn a message id and its arguments into an 80-byte
 * text plus a binary block inside a t_send record, and later render that block back to text. The
 * language chosen by MST_Init and the registered strings are shared by the whole process, so the
 * fixture sets both up again before each of its tests. The uninitialised state is examined in a
 * fresh process for the same reason. The placeholder tests at the end work on plain buffers and
 * need neither.
 */
#include "tpxclient/host_strings.h"
#include "tpxclient/report_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/fresh_process.h"
#include "tpxclient/string_resources.h"
#include "tpxclient/wire.h"

namespace {

namespace off = tsend_offset;

// The state before MST_Init, which only a process that has not called it yet shows.
TEST(ReportStatus, NothingBeforeInit) {
  testing_support::InFreshProcess([] {
    ASSERT_EQ(MST_GetLanguage(), -1);
    char out[80] = "x";
    // The language is passed explicitly here, yet the call is still refused until MST_Init has
    // run.
    EXPECT_EQ(MST_Format(out, sizeof out, 9, 25000, nullptr), MST_NOT_INITIALISED);
    t_send r;
    EXPECT_EQ(MST_RenderReportStatus(r, out, sizeof out), MST_NOT_INITIALISED);
  });
}

class ReportStatusTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHostStrings();
    // Running this before each fixture test also undoes the language that LanguageChoice leaves
    // behind.
    MST_Init(9);
  }
};

TEST_F(ReportStatusTexts, LanguageChoice) {
  EXPECT_EQ(MST_GetLanguage(), 9);
  MST_Init(1046);
  // The low ten bits hold the primary language: 1046 is 0x416, so 1046 & 0x3FF is 22 and the
  // region is dropped.
  EXPECT_EQ(MST_GetLanguage(), 1046 & 0x3FF);
  MST_Init(0x0C0A);  // a language the host does not offer: the neutral texts
  EXPECT_EQ(MST_GetLanguage(), 0);
  char out[80];
  EXPECT_EQ(MST_Format(out, sizeof out, 0, 25000, nullptr), MST_OK);
  EXPECT_STREQ(out, "OK");
}

TEST_F(ReportStatusTexts, FormatReportStatusFillsTextAndBlock) {
  t_send r;
  // Filled with a non-zero byte so that the terminator found at byte 79 must have been written by
  // the formatter.
  std::memset(r.field(off::kStatusText), 'x', 80);
  EXPECT_EQ(APL_FormatReportStatus(&r, 25001, "SRV1", nullptr), MST_OK);
  EXPECT_EQ(r.status_text(), "Server SRV1 accepted send job");
  EXPECT_EQ(r.field(off::kStatusText)[79], 0);
  EXPECT_EQ(tpx::wire::GetU16(r.field(off::kStatusId)), 25001);
  EXPECT_EQ(tpx::wire::GetU16(r.field(off::kStatusMark)), 0xFC02);
  // Argument 0 is a fixed text put before the caller's arguments. Each argument ends in a zero and
  // the literal's own zero closes the list: 14 + 5 + 1 = 20 bytes compared.
  const char expected[] = "XXX (mst_api)\0SRV1\0";
  EXPECT_EQ(std::memcmp(r.field(off::kStatusArgs), expected, sizeof expected), 0);

  char out[80];
  EXPECT_EQ(MST_RenderReportStatus(r, out, sizeof out), MST_OK);
  EXPECT_STREQ(out, "Server SRV1 accepted send job");

  // Empty arguments are stored as one blank.
  EXPECT_EQ(APL_FormatReportStatus(&r, 25035, "", "SRV2", nullptr), MST_OK);
  // The text uses the empty argument as given, so it starts with the one space that follows %1 in
  // the pattern. The blank is stored in the block alone, where an empty item would look like the
  // end of the list.
  EXPECT_EQ(r.status_text(), " unknown on server SRV2");
  const char blank[] = "XXX (mst_api)\0 \0SRV2\0";
  EXPECT_EQ(std::memcmp(r.field(off::kStatusArgs), blank, sizeof blank), 0);
}

TEST_F(ReportStatusTexts, UnknownIdAndLongArguments) {
  t_send r;
  // A pattern other than zero proves that a failing call clears what an earlier status left in the
  // block.
  std::memset(r.field(off::kStatusBlock), 0x55, 128);
  const char* none[] = {nullptr};
  EXPECT_EQ(MST_SetReportStatus(r, 24999, none), MST_UNKNOWN_ID);
  EXPECT_EQ(r.status_text(), "Unknown status-ID 24999");
  for (int i = 0; i < 126; ++i) ASSERT_EQ(r.field(off::kStatusBlock)[i], 0) << i;

  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  const char* args[] = {a.c_str(), b.c_str(), c.c_str(), nullptr};
  // Argument 0 takes 14 bytes and the three others 41 each, 137 in all, which is more than the
  // whole 128-byte block.
  EXPECT_EQ(MST_SetReportStatus(r, 25001, args), MST_ARGS_TOO_LONG);
  EXPECT_EQ(tpx::wire::GetU16(r.field(off::kStatusMark)), 0);  // no half-valid block
}

TEST_F(ReportStatusTexts, RenderFallsBackToTheStoredText) {
  t_send r;
  r.set_text(off::kStatusText, 80, "stored text");
  char out[80];
  // The record carries no valid mark, so the stored text is returned and the call still succeeds.
  EXPECT_EQ(MST_RenderReportStatus(r, out, sizeof out), MST_OK);
  EXPECT_STREQ(out, "stored text");

  // A valid block whose id the host does not know.
  tpx::wire::PutU16(r.field(off::kStatusId), 24000);
  tpx::wire::PutU16(r.field(off::kStatusMark), TS_STATUS_MARK);
  // Seven bytes hold six characters and the zero. Cutting the text short still counts as MST_OK.
  EXPECT_EQ(MST_RenderReportStatus(r, out, 7), MST_OK);
  EXPECT_STREQ(out, "stored");

  // An argument area without any terminator: nothing is read past it.
  tpx::wire::PutU16(r.field(off::kStatusId), 25035);
  std::memset(r.field(off::kStatusArgs), 'z', off::kStatusArgsSize);
  EXPECT_EQ(MST_RenderReportStatus(r, out, sizeof out), MST_OK);
  // No argument can be taken from an unterminated area, so the placeholders stay in the text as
  // they are.
  EXPECT_STREQ(out, "%1 unknown on server %2");
}

TEST_F(ReportStatusTexts, CopyAndClear) {
  t_send source, target;
  APL_FormatReportStatus(&source, 25000, nullptr);
  // Leftover bytes in the target would show up in the comparison if the copy skipped part of the
  // block.
  std::memset(target.field(off::kStatusBlock), 0x77, 128);
  MST_CopyReportStatus(target, source);
  EXPECT_EQ(std::memcmp(target.field(off::kStatusText), source.field(off::kStatusText), 80), 0);
  EXPECT_EQ(std::memcmp(target.field(off::kStatusBlock), source.field(off::kStatusBlock), 128), 0);

  // Without its mark the source block is invalid: the copy then zeroes the target's block but
  // still carries the text over.
  source.set_u16(off::kStatusMark, 0);
  MST_CopyReportStatus(target, source);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(target.field(off::kStatusBlock)[i], 0);
  EXPECT_EQ(target.status_text(), "OK");
  MST_ClearReportStatus(target);
  EXPECT_EQ(target.status_text(), "");
}

TEST(HostStringTable, NamesInEveryLanguage) {
  RegisterHostStrings();
  char text[32];
  // Weekdays start at id 25226 with Sunday and months at 25233 with January, so May is 25233 + 4 =
  // 25237 and December 25244.
  for (LANGID language : kHostLanguages) {
    ASSERT_TRUE(LoadStringByLanguage(language, 25226, text, sizeof text)) << language;
    EXPECT_STREQ(text, "Sunday");
    ASSERT_TRUE(LoadStringByLanguage(language, 25244, text, sizeof text));
    EXPECT_STREQ(text, "December");
  }
  ASSERT_TRUE(LoadStringByLanguage(0x0C0A, 25237, text, sizeof text));  // not offered: neutral
  EXPECT_STREQ(text, "May");
}

TEST(ReportStatusExpand, Placeholders) {
  const char* argv[] = {"zero", "one", "two"};
  char out[64];
  // Three arguments are given, so %9 has no value and is copied unchanged, as is the lone percent
  // sign at the end.
  MST_ExpandArgv("%1 unknown on server %2 (%0) %9 100%", out, sizeof out, argv, 3);
  EXPECT_STREQ(out, "one unknown on server two (zero) %9 100%");
  // Eight bytes leave room for seven characters and the zero, so the third "one" is cut after its
  // first letter.
  MST_ExpandArgv("%1%1%1", out, 8, argv, 3);
  EXPECT_STREQ(out, "oneoneo");
  // Here the first argument answers to %0, whereas the status functions put their own fixed text
  // there and start the caller's at %1.
  MST_Expand("[%0|%1]", out, sizeof out, "a", "b", nullptr);
  EXPECT_STREQ(out, "[a|b]");

  const char* list[] = {"x", "y", nullptr};
  const char* built[12];
  // The count includes the fixed argument 0: one plus the two of the list. With room for two
  // entries, the last argument is dropped.
  EXPECT_EQ(MST_BuildArgv(list, built, 12), 3);
  EXPECT_STREQ(built[0], "XXX (mst_api)");
  EXPECT_STREQ(built[2], "y");
  EXPECT_EQ(MST_BuildArgv(list, built, 2), 2);
}

}  // namespace
