#include <gtest/gtest.h>

#include <string>

#include "configurator/qa_url.h"
#include "configurator_fakes.h"
#include "testing/python_tool.h"

namespace configurator {
namespace {

// A template stored in a fake directory through the correlation database, as the group pages do.
struct QaFixture {
  FakeDirectory dir;
  TestOwner owner;
  CorrelationDatabase db{&owner, dir, [] { return std::string("SRV"); }};
  QandAURL url{&db, CQaUrl::kCall};
  static FakeDirectory::Key ChunkKey(const std::string& key) { return {"SRV", "GROUPATTR", "G1", key}; }
  std::string& Chunk(const std::string& key) { return dir.entries[ChunkKey(key)]; }
};

TEST(QaUrl, BuildsTheCallTemplateWithEncodedValues) {
  CQaUrl url(0, CQaUrl::kCall, 0);
  ASSERT_TRUE(url.SetTemplate("q?c={callerName}&id={CALLID}"));
  EXPECT_EQ(url.UsedMask(), 0x21u);
  QaCallValues values;
  values.callerName = "Smith & Co";
  values.callId = 7;
  EXPECT_EQ(url.Build(&values, nullptr), "q?c=Smith+%26+Co&id=7");
  // Without values the placeholders are dropped; unknown names stay literal and are encoded.
  EXPECT_EQ(url.Build(nullptr, nullptr), "q?c=&id=");
  ASSERT_TRUE(url.SetTemplate("x{UNKNOWN}"));
  EXPECT_EQ(url.Build(&values, nullptr), "x%7BUNKNOWN%7D");
  // The marker byte inside a value cannot forge an escape.
  ASSERT_TRUE(url.SetTemplate("{CALLERNAME}"));
  values.callerName = "a\x01" "41b";
  EXPECT_EQ(url.Build(&values, nullptr), "a41b");
  // An object without a kind does nothing.
  CQaUrl none(0, 9, 0);
  EXPECT_FALSE(none.SetTemplate("q"));
  EXPECT_FALSE(none.Build(&values, nullptr).has_value());
}

TEST(QaUrl, CampaignAndMessageTablesUseTheirOwnFields) {
  CQaUrl campaign(0, CQaUrl::kCampaign, 0);
  ASSERT_TRUE(campaign.SetTemplate("{CAMPAIGN}/{CALLERNAME}/{SERVERNAME}"));
  QaCallValues call;
  call.campaign = "Spring";
  call.callerName = "Bo";
  call.serverName = "S1";
  EXPECT_EQ(campaign.Build(&call, nullptr), "Spring/Bo/S1");
  EXPECT_EQ(campaign.NameByBit(0x2000), "{SERVERNAME}");
  EXPECT_EQ(campaign.PlaceholderCount(), 14);

  CQaUrl message(0, CQaUrl::kMessage, 1);  // plain: no encoding
  ASSERT_TRUE(message.SetTemplate("{MID} {AGENTID} {AGENTUSERID}"));
  QaMessageValues m;
  m.mid = 12;
  m.agentId = "a/b";
  m.agentUserId = "u";
  EXPECT_EQ(message.Build(nullptr, &m), "12 a/b u");
  EXPECT_EQ(CQaUrl::KindOfKey("GROUPATTR", "urlmsg3"), CQaUrl::kMessage);
  EXPECT_EQ(CQaUrl::KindOfKey("GROUPATTR", "URLCAMP1"), CQaUrl::kCampaign);
  EXPECT_EQ(CQaUrl::KindOfKey("GROUPATTR", "URL14"), CQaUrl::kCall);
  EXPECT_EQ(CQaUrl::KindOfKey("GROUP", "URL1"), CQaUrl::kNone);
}

// An encoder written from the byte table alone: our encoder must agree on every byte value.
TEST(QaUrl, EncoderAgreesWithAnIndependentOneOnAllBytes) {
  const char* script = R"(
import sys
data = sys.stdin.buffer.read()
enc = set(range(0x21, 0x26)) | set(range(0x27, 0x2A)) | {0x2B, 0x2C, 0x3B, 0x3C, 0x3E} \
    | set(range(0x5B, 0x5F)) | {0x60} | set(range(0x7B, 0x7F)) | set(range(0x80, 0x100))
out = []
for b in data:
    if b == 0x01: out.append('%')
    elif b == 0x20: out.append('+')
    elif b < 0x20 or b == 0x7F: continue
    elif b in enc: out.append('%%%02X' % b)
    else: out.append(chr(b))
    out.append('\n')
sys.stdout.write(''.join(out))
)";
  std::string all, ours;
  for (int b = 1; b < 256; ++b) {
    all += static_cast<char>(b);
    const std::string one = QaUrlEncode(std::string(1, static_cast<char>(b)));
    if (!one.empty()) ours += one + "\n";
  }
  EXPECT_EQ(QaUrlEncode(std::string(1, '\0')), "");
  EXPECT_EQ(ours, testing_support::RunPython(script, all));
}

TEST(QaUrl, StoresTemplatesInChunksAndLeavesNoStaleOnes) {
  QaFixture f;
  const std::string text = "http://h/?" + std::string(90, 'a');  // 100 characters
  ASSERT_TRUE(f.url.SetTemplate(text));
  ASSERT_TRUE(f.url.WriteDbObject("G1"));
  EXPECT_EQ(f.Chunk("URL1"), text.substr(0, 63));
  EXPECT_EQ(f.Chunk("URL2"), text.substr(63));
  int deletes = 0;
  for (const std::string& call : f.dir.calls) deletes += call.rfind("delete", 0) == 0;
  EXPECT_EQ(deletes, 0);  // chunks 3 to 14 did not exist: nothing to delete, no sync

  // A stored longer template shrinks: its later chunks go.
  f.Chunk("URL3") = "stale";
  f.dir.calls.clear();
  ASSERT_TRUE(f.url.WriteDbObject("G1"));
  EXPECT_EQ(f.dir.calls, (std::vector<std::string>{"delete SRV GROUPATTR G1 URL3", "sync SRV"}));

  QandAURL back(&f.db, CQaUrl::kCall);
  ASSERT_TRUE(back.ReadDbObject("G1"));
  EXPECT_EQ(back.Template(), text);

  ASSERT_TRUE(back.DeleteDbObject("G1"));
  EXPECT_EQ(f.dir.entries.count(f.ChunkKey("URL1")), 0u);
  EXPECT_EQ(f.dir.entries.count(f.ChunkKey("URL2")), 0u);
}

TEST(QaUrl, LongestTemplateAndFullValuesBuildWithoutLimit) {
  CQaUrl url(0, CQaUrl::kCall, 0);
  std::string text;
  for (int i = 0; i < 13 && text.size() < 14 * 63; ++i) text += url.PlaceholderName(i);
  while (text.size() < 14 * 63) text += "{CALLERNAME}";
  text.resize(14 * 63);
  ASSERT_TRUE(url.SetTemplate(text));
  QaCallValues v;
  const std::string full(127, '&');
  v.group = v.callerName = v.calledName = v.caller = v.called = v.agentName = v.agentId = v.agentPhone =
      v.agentUserId = v.serverName = full;
  const auto built = url.Build(&v, nullptr);
  ASSERT_TRUE(built.has_value());
  EXPECT_GT(built->size(), 2048u);  // longer than any fixed buffer would hold, and complete
}

}  // namespace
}  // namespace configurator
