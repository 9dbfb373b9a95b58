// Publishing stationery on save, through the real client library and provider program against
// the test server's distribution tree: the upload, its display name and the removal of the
// server's nine renderings, also for unchanged stationery saved under its own name; a server path
// outside the stationery folder or with a double quote sends nothing.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "afxole.h"
#include "e2e/provider_session.h"
#include "faxdoc/fax_document.h"
#include "testing_server/distribution_service.h"
#include "win32/path_map.h"

namespace {

// Saves new stationery under a local path and looks at what reaches the test server. The fixture
// serves a distribution tree with nine renderings of MYLOGO and one of another stationery;
// PublishingDoc carries the server path and display name, and DoSave writes the local file,
// uploads it and sends the removals. The tests compare the tree and its command log with the local
// file, and expect a message id and an unchanged log when the path or name is refused.
constexpr char kServerPath[] = "/userdata/Zovaderoriviza/Stationaries/Fax/MYLOGO.lgo";
constexpr char kRenderings[] = "/userdata/Zovaderoriviza/Stationaries/Fax/dcx";

class PublishingDoc : public CFaxDoc {
 public:
  // New stationery of the editor, to be published under the server path with the name.
  PublishingDoc(const char* serverPath, const char* name) {
    // The object lives on the stack, so the framework must not delete it when the document closes.
    m_bAutoDelete = FALSE;
    // Set before OnNewDocument so that the new document is made as stationery.
    PresetFormat(kFaxKindStationery);
    created = OnNewDocument();
    isStationery = true;
    remoteFileName = serverPath;
    stationeryName = name;
  }
  BOOL created = FALSE;
  std::vector<UINT> messages;

 protected:
  // Records the id so that a test can compare the exact list of messages.
  void ShowSaveMessage(UINT id) override { messages.push_back(id); }
};

class StationeryPublishing : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    distribution_.Serve(*server_);
    StartAttached("Zovaclient");
    // Four dpi values times two extensions give eight files, and the jpg below makes nine.
    // OTHER.100.dcx has to survive a save of MYLOGO.
    for (const char* dpi : {"100", "200", "300", "400"}) {
      distribution_.AddFile(kRenderings, std::string("MYLOGO.") + dpi + ".dcx", "dcx");
      distribution_.AddFile(kRenderings, std::string("MYLOGO.") + dpi + ".fpi", "fpi");
    }
    distribution_.AddFile(kRenderings, "MYLOGO.jpg", "jpg");
    distribution_.AddFile(kRenderings, "OTHER.100.dcx", "kept");
  }

  // The blank after the verb keeps a longer command with the same beginning from matching.
  std::vector<std::string> Commands(const std::string& verb) const {
    std::vector<std::string> out;
    for (const std::string& c : distribution_.Commands())
      if (c.rfind(verb + " ", 0) == 0) out.push_back(c);
    return out;
  }

  // A file that can't be opened yields an empty string, so a check for non-empty content also
  // proves that the file exists.
  static std::string Bytes(const char16_t* path) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(path, native));
    std::ifstream in(native, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing_server::DistributionService distribution_;
};

TEST_F(StationeryPublishing, SaveUploadsNamesAndDropsTheRenderings) {
  ASSERT_TRUE(AfxOleInit());
  PublishingDoc doc(kServerPath, "My Logo");
  ASSERT_TRUE(doc.created);
  doc.AddObject(new CDrawRect(RECT{10, 10, 200, 100}));
  ASSERT_TRUE(doc.DoSave(u"C:\\MYLOGO.lgo", TRUE));
  EXPECT_TRUE(doc.messages.empty());

  const auto uploaded = distribution_.File(kServerPath);
  ASSERT_TRUE(uploaded.has_value());
  EXPECT_EQ(*uploaded, Bytes(u"C:\\MYLOGO.lgo"));
  EXPECT_EQ(distribution_.Key(kServerPath, "REALNAME").value_or(""), "My Logo");
  std::vector<std::string> removed;
  for (const std::string& c : Commands("rm")) removed.push_back(c.substr(3));
  std::vector<std::string> expected = CFaxDoc::RenderingPaths("MYLOGO");
  EXPECT_EQ(removed.size(), 9u);
  for (const std::string& path : expected)
    EXPECT_NE(std::find_if(removed.begin(), removed.end(), [&](const std::string& r) { return r.find(path) != std::string::npos; }),
              removed.end())
        << path;
  const std::vector<std::string> files = distribution_.Files();
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.find("/dcx/") != std::string::npos; }),
            1)
      << "only another stationery's rendering is left";

  // Unchanged stationery saved under its own name is published again.
  EXPECT_FALSE(doc.IsModified());
  // Only the jpg is put back, yet the removals below total 18: each save sends all nine, whether
  // or not the files exist. The log is cumulative, hence also two uploads.
  distribution_.AddFile(kRenderings, "MYLOGO.jpg", "jpg");
  ASSERT_TRUE(doc.DoSave(u"C:\\MYLOGO.lgo", TRUE));
  EXPECT_EQ(Commands("put").size(), 2u);
  EXPECT_EQ(Commands("rm").size(), 18u);
  EXPECT_FALSE(distribution_.File(std::string(kRenderings) + "/MYLOGO.jpg").has_value());
  OleUninitialize();
}

TEST_F(StationeryPublishing, HostileServerPathsSendNothing) {
  ASSERT_TRUE(AfxOleInit());
  // A double quote, a climb out of the folder by "..", a different folder and a line break: each
  // is refused with message 9013 before any command is sent.
  const char* const hostile[] = {
      "/userdata/Zovaderoriviza/Stationaries/Fax/MY\"LOGO.lgo",
      "/userdata/Zovaderoriviza/Stationaries/Fax/../../../etc/LOGO.lgo",
      "/userdata/other/MYLOGO.lgo",
      "/userdata/Zovaderoriviza/Stationaries/Fax/MY\nLOGO.lgo",
  };
  // The setup may already have logged commands, so the final check compares with this count
  // instead of zero.
  const std::size_t before = distribution_.Commands().size();
  for (const char* path : hostile) {
    PublishingDoc doc(path, "Logo");
    ASSERT_TRUE(doc.created);
    doc.AddObject(new CDrawRect(RECT{10, 10, 200, 100}));
    EXPECT_FALSE(doc.DoSave(u"C:\\HOSTILE.lgo", TRUE)) << path;
    EXPECT_EQ(doc.messages, std::vector<UINT>{9013}) << path;
    EXPECT_FALSE(Bytes(u"C:\\HOSTILE.lgo").empty()) << "the local file is saved all the same";
  }
  // Here the path is acceptable and the display name holds the quotes, which gives a message id of
  // its own, 11000.
  PublishingDoc quoted(kServerPath, "My \"Logo\"");
  ASSERT_TRUE(quoted.created);
  EXPECT_FALSE(quoted.DoSave(u"C:\\QUOTED.lgo", TRUE));
  EXPECT_EQ(quoted.messages, std::vector<UINT>{11000});
  EXPECT_EQ(distribution_.Commands().size(), before) << "nothing reached the server";
  OleUninitialize();
}

}  // namespace

#endif  // TPX_PROGRAM
