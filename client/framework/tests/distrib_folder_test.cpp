// The server file folder through the real client library and provider program against the test
// server's distribution tree: listing with titles, uploads under generated names and unique
// titles, fetches into local copies that are reused and cleaned up, deletes that the server must
// accept.
#ifdef TPX_PROGRAM

#include "client_framework/distrib_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "afx.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "distrib_commands.h"
#include "e2e/provider_session.h"
#include "invalid_argument.h"
#include "testing_server/distribution_service.h"
#include "tpxclient/tpx_distrib.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they were written. A file that cannot be opened reads as an empty
// string, so a test that must tell missing from empty checks for existence separately.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


// Gives each test a client attached to a test server whose distribution tree the test fills
// beforehand. What a DistribFolder reports is then compared with the tree's files, keys and
// received commands on one side and with the local copies under user_ on the other.
class DistribFolderTest : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    // The base SetUp has to run first because it is server_ that the tree is hooked to, and the
    // hooking comes before the client attaches.
    distribution_.Serve(*server_);
    StartAttached("Zovaclient");
    user_ = root() / "user";
    fs::create_directories(user_);
    session_.userDataFolder = CString(win32::Utf8ToUtf16(user_.string()));
    services_ = std::make_unique<client::ScopedServices>(nullptr, nullptr, &session_);
  }
  void TearDown() override {
    // The services hold the address of session_, so they go while the session still exists.
    // Declaring session_ ahead of services_ gives the same order when the members are destroyed.
    services_.reset();
    ProviderSessionTest::TearDown();
  }

  // A local file under a Windows path (mapped into the test's root); its native path.
  std::string LocalFile(const std::string& windowsPath, const std::string& content) {
    std::string native;
    // A fatal ASSERT is not possible in a function that returns a value, so a failed mapping is
    // recorded and the function goes on.
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windowsPath), native));
    fs::create_directories(fs::path(native).parent_path());
    std::ofstream(native, std::ios::binary) << content;
    return native;
  }

  std::vector<std::string> LocalCopies() const {
    std::vector<std::string> names;
    // Takes every entry whatever its name, so a leftover under an unexpected name also shows up
    // when a test expects the folder to be empty.
    for (const auto& e : fs::directory_iterator(user_)) names.push_back(e.path().filename().string());
    return names;
  }

  testing_server::DistributionService distribution_;
  doubles::RecordingSession session_;
  std::unique_ptr<client::ScopedServices> services_;
  fs::path user_;
};

TEST(DistribRecord, DisplayNamesFollowTitleAndKind) {
  const struct {
    const char* path;
    const char* title;
    bool folder;
    const char* display;
  } cases[] = {
      {"logos/Logos/", "", true, "Logos"},
      {"logos/ABC123.LGO", "Company logo", false, "Company logo.LGO"},
      {"logos/ABC123.LGO", "Company.logo", false, "Company.logo"},  // a title with a dot keeps it
      {"logos/ABC123.LGO", "", false, "ABC123.LGO"},
      {"logos/NOEXT", "Plain", false, "Plain"},
      {"logos/a.b/NOEXT", "Plain", false, "Plain"},  // a dot in a folder is no extension
      {"logos/Sub/", "Old/Greetings", true, "Greetings"},
  };
  for (const auto& c : cases) {
    tpx::distrib::Node node;
    node.path = c.path;
    node.size = 0x01020304;
    // The record packs the date into two words with the lowest byte first. 20, 26, 1, 2 are the
    // bytes 14 1a 01 02 and give value2 0x02011a14; 3, 4, 5, 'c' are 03 04 05 63 and give value3
    // 0x63050403. The values differ from byte to byte, so a swapped order would be noticed.
    node.date = {20, 26, 1, 2, 3, 4, 5, 'c'};
    const auto r = client::DistribFolder::RecordOf(node, c.title);
    EXPECT_EQ(r.isFolder, c.folder) << c.path;
    EXPECT_EQ(r.displayName, c.display) << c.path << " / " << c.title;
    EXPECT_EQ(r.serverName, c.path);
    EXPECT_EQ(r.value1, 0x01020304u);
    EXPECT_EQ(r.value2, 0x02011a14u);
    EXPECT_EQ(r.value3, 0x63050403u);
  }
}

TEST(DistribRecord, ServerNameStemRule) {
  EXPECT_EQ(client::MakeServerFileStem("My Logo", 20), "MYLOGO");
  // Separators, blanks, quotes and tabs are dropped rather than replaced, and the letters around
  // them close up in upper case. The next case has 25 letters and a limit of 20, so it ends at T.
  EXPECT_EQ(client::MakeServerFileStem("a/b\\c d\"e\tf", 20), "ABCDEF");
  EXPECT_EQ(client::MakeServerFileStem("abcdefghijklmnopqrstuvwxy", 20), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(DistribFolderTest, ReadsTheFolderOnceWithTitles) {
  distribution_.AddFile("logos", "ABC123.LGO", "logo bytes");
  distribution_.AddFile("logos", "PLAIN.bmp", "bmp");
  distribution_.SetKey("logos/ABC123.LGO", "REALNAME", "Company logo");
  client::DistribFolder folder;
  ASSERT_TRUE(folder.Read("logos/"));
  ASSERT_EQ(folder.GetCount(), 2);
  EXPECT_EQ(folder.GetName(0), "logos/ABC123.LGO");
  EXPECT_EQ(folder.GetDisplayName(0), "Company logo.LGO");
  EXPECT_EQ(folder.GetRealName(0), "Company logo");
  EXPECT_EQ(folder.GetValue(0), 10u);  // the size
  EXPECT_EQ(folder.GetDisplayName(1, true), "PLAIN.bmp");
  EXPECT_EQ(folder.GetRealName(1), "");
  EXPECT_EQ(folder.GetFileCount(), 2);
  EXPECT_EQ(folder.FileIndex(1), 1);
  EXPECT_EQ(folder.FileIndex(2), -1);
  EXPECT_EQ(folder.FileIndex(-1), -1);
  std::string server;
  // The search looks at the last path component and ignores case, but it needs the whole title:
  // "Company" alone finds nothing.
  EXPECT_TRUE(folder.FindServerNameByTitle("C:\\Docs\\COMPANY LOGO", server));
  EXPECT_EQ(server, "logos/ABC123.LGO");
  EXPECT_FALSE(folder.FindServerNameByTitle("Company", server));
  EXPECT_TRUE(InvalidArgument([&] { folder.GetName(2); }));
  EXPECT_TRUE(InvalidArgument([&] { folder.GetName(5, true); }));

  // The count is taken before the second Read, so an unchanged count shows that the refusal came
  // without asking the server.
  const int lists = framework_tests::CommandsStartingWith(distribution_, "ls ");
  EXPECT_FALSE(folder.Read("logos/"));  // once per object
  EXPECT_EQ(framework_tests::CommandsStartingWith(distribution_, "ls "), lists);
  client::DistribFolder absent;
  EXPECT_FALSE(absent.Read("nothing/"));
  EXPECT_EQ(absent.GetCount(), 0);
  folder.DeleteLocalCopies();  // clears the folder: a read lists again and appends
  // The two records from the first listing survive DeleteLocalCopies, and the new listing adds the
  // same two files again: 2 + 2 = 4.
  ASSERT_TRUE(folder.Read("logos/"));
  EXPECT_EQ(folder.GetCount(), 4);
}

TEST_F(DistribFolderTest, UploadsUnderGeneratedNamesWithUniqueTitles) {
  const std::string local = LocalFile("C:\\Temp\\My Logo.bmp", "BM first");
  // Read returns false for a folder the server does not have, so one unrelated file is needed
  // before the first upload. It is also the single record that GetCount still reports afterwards.
  distribution_.AddFile("logos", "OTHER.bmp", "x");
  std::string title, server;
  {
    // The callback supplies the number for a name that is already taken, written with three
    // digits: 7 turns MYLOGO into MYLOGO007. A fixed number makes the second candidate
    // predictable. Each step uses a fresh folder because an upload does not add to the records,
    // and a new Read is what makes the earlier upload visible.
    client::DistribFolder folder([] { return 7; });
    ASSERT_TRUE(folder.Read("logos/"));
    ASSERT_EQ(folder.Upload("C:\\Temp\\My Logo.bmp", "My Logo.bmp", &title, &server), 1);
    EXPECT_EQ(server, "logos/MYLOGO.bmp");
    EXPECT_EQ(title, "My Logo.bmp");
    EXPECT_EQ(distribution_.File("logos/MYLOGO.bmp"), "BM first");
    EXPECT_EQ(distribution_.Key("logos/MYLOGO.bmp", "REALNAME"), "My Logo.bmp");
    EXPECT_EQ(folder.GetCount(), 1);  // the records stay as listed
  }
  {
    client::DistribFolder folder([] { return 7; });
    ASSERT_TRUE(folder.Read("logos/"));
    ASSERT_EQ(folder.Upload(local, "C:\\Temp\\My Logo.bmp", &title, &server), 1);
    EXPECT_EQ(server, "logos/MYLOGO007.bmp");
    EXPECT_EQ(title, "My Logo(2).bmp");
    EXPECT_EQ(distribution_.Key("logos/MYLOGO007.bmp", "REALNAME"), "My Logo(2).bmp");
  }
  {
    // Both candidates taken: the one try fails and nothing is sent.
    client::DistribFolder folder([] { return 7; });
    ASSERT_TRUE(folder.Read("logos/"));
    const auto files = distribution_.Files();
    title = server = "unchanged";
    EXPECT_EQ(folder.Upload(local, "My Logo.bmp", &title, &server), 0);
    EXPECT_EQ(title, "unchanged");
    EXPECT_EQ(distribution_.Files(), files);
    // "My Logo.bmp" and "My Logo(2).bmp" are both titles on the server by now, so the counter goes
    // on to 3.
    EXPECT_EQ(folder.MakeUniqueName("My Logo.bmp"), "My Logo(3).bmp");
  }
}

TEST_F(DistribFolderTest, NameRules) {
  distribution_.AddFile("f", "ABCDEFGHIJKLMNOPQRST.txt", "");
  distribution_.AddFile("f", "README.", "");
  distribution_.SetKey("f/README.", "REALNAME", "notes");
  distribution_.SetKey("f/ABCDEFGHIJKLMNOPQRST.txt", "REALNAME", "report.doc");
  // With 42 as the number, a taken stem is cut to ten characters and gets 042: the 20 letters A to
  // T become ABCDEFGHIJ042. README has six characters and stays whole, and its empty extension
  // still leaves the final dot.
  client::DistribFolder folder([] { return 42; });
  ASSERT_TRUE(folder.Read("f/"));
  const struct {
    const char* extension;
    const char* file;
    const char* server;  // "" when none is found
  } cases[] = {
      {"txt", "C:\\x\\abcdefghijklmnopqrstuvwxy.txt", "f/ABCDEFGHIJ042.txt"},  // 25 -> 20 taken -> 10
      {"txt", "C:\\x\\abcdefghijklmnopqrstuvwxy", "f/ABCDEFGHIJ042.txt"},
      {"", "readme", "f/README042."},
      {"bmp", "C:\\x\\new file.bmp", "f/NEWFILE.bmp"},
      {"bmp", "C:\\x\\ .bmp", ""},  // no stem left
  };
  for (const auto& c : cases) {
    std::string name = "none";
    EXPECT_EQ(folder.MakeServerName(c.extension, c.file, name), *c.server != 0) << c.file;
    if (*c.server) {
      EXPECT_EQ(name, c.server) << c.file;
    }
  }
  // Uniqueness is judged against the titles, not the server names: "report.doc" is the title of
  // the file stored as ABCDEFGHIJKLMNOPQRST.txt.
  EXPECT_EQ(folder.MakeUniqueName("C:\\x\\report.doc"), "report(2).doc");
  EXPECT_EQ(folder.MakeUniqueName("notes"), "notes(2).");
  EXPECT_EQ(folder.MakeUniqueName("fresh.doc"), "fresh.doc");
}

TEST_F(DistribFolderTest, ExtensionComesFromTheFileNameOnly) {
  LocalFile("C:\\Data.old\\ Lay out", "layout");
  LocalFile("C:\\Pics\\sky.j pg", "jpeg");
  client::DistribFolder folder;
  distribution_.AddFile("layouts", "KEEP.x", "");
  ASSERT_TRUE(folder.Read("layouts/"));
  std::string server;
  // The empty title falls back to the local file name with its leading blank kept, while the
  // server name drops the blanks. The dot in Data.old must not be taken for the start of an
  // extension.
  ASSERT_EQ(folder.Upload("C:\\Data.old\\ Lay out", "", nullptr, &server), 1);
  EXPECT_EQ(server, "layouts/LAYOUT.");
  EXPECT_EQ(distribution_.Key(server, "REALNAME"), " Lay out");
  // Blanks are removed from the extension as well, so "j pg" arrives as jpg.
  ASSERT_EQ(folder.Upload("C:\\Pics\\sky.j pg", "Sky", nullptr, &server), 1);
  EXPECT_EQ(server, "layouts/SKY.jpg");
}

TEST_F(DistribFolderTest, FetchesReuseTheLocalCopyUntilDeleted) {
  distribution_.AddFile("greet", "HELLO.wav", "RIFF hello");
  distribution_.AddFile("greet", "BYE.wav", "RIFF bye");
  distribution_.FailGet("greet/BYE.wav");
  std::vector<std::string> copies;
  {
    client::DistribFolder folder;
    ASSERT_TRUE(folder.Read("greet"));  // "greet/BYE.wav" then "greet/HELLO.wav"
    std::string path, again, display;
    ASSERT_TRUE(folder.FetchByName("greet/HELLO.wav", path, display));
    EXPECT_EQ(display, "HELLO.wav");
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("lgo[0-9]{5}\\.lgo"))) << path;
    EXPECT_EQ(fs::path(path).parent_path(), user_);
    EXPECT_EQ(ReadAll(path), "RIFF hello");
    // Index 1 is the file just fetched by name. The same path and an unchanged number of get
    // commands together show that the copy is shared between the ways of fetching.
    const int gets = framework_tests::CommandsStartingWith(distribution_, "get ");
    ASSERT_TRUE(folder.FetchLocalCopy(1, again));
    EXPECT_EQ(again, path);
    EXPECT_EQ(framework_tests::CommandsStartingWith(distribution_, "get "), gets);  // no second transfer
    // A remembered path is not enough for reuse: once the file itself is missing, the next fetch
    // has to transfer it again.
    fs::remove(path);  // gone: fetched anew
    ASSERT_TRUE(folder.FetchByServerName("greet/HELLO.wav", again));
    EXPECT_EQ(ReadAll(again), "RIFF hello");

    // A failed fetch leaves no file behind and an empty path.
    const auto before = LocalCopies();
    EXPECT_FALSE(folder.FetchByServerName("greet/BYE.wav", path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(folder.FetchByServerName("greet/NONE.wav", path));
    EXPECT_EQ(LocalCopies(), before);
    copies = LocalCopies();
    EXPECT_EQ(copies.size(), 1u);
  }
  EXPECT_TRUE(LocalCopies().empty());  // the destructor removed every local copy
}

TEST_F(DistribFolderTest, DeleteRemovesServerFileLocalCopyAndRecord) {
  distribution_.AddFile("logos", "A.bmp", "a");
  distribution_.AddFile("logos", "B.bmp", "b");
  client::DistribFolder folder;
  ASSERT_TRUE(folder.Read("logos/"));
  std::string copy;
  // Index 1 is B.bmp, and a local copy is made first so that Delete has a server file, a copy and
  // a record to remove.
  ASSERT_TRUE(folder.FetchLocalCopy(1, copy, true));
  ASSERT_TRUE(fs::exists(copy));
  ASSERT_TRUE(folder.Delete(1));
  EXPECT_FALSE(distribution_.File("logos/B.bmp"));
  EXPECT_FALSE(fs::exists(copy));
  ASSERT_EQ(folder.GetCount(), 1);
  EXPECT_EQ(folder.GetName(0), "logos/A.bmp");

  // Refused by the server (removed behind the folder's back): nothing changes.
  ASSERT_TRUE(folder.FetchLocalCopy(0, copy, true));
  // This removal bypasses the folder object, which still has its record and copy. The server then
  // refuses the second removal, and Delete must drop neither of them before it knows the server's
  // answer.
  ASSERT_TRUE(tpx::distrib::rm("logos/A.bmp"));
  EXPECT_FALSE(folder.Delete(0));
  EXPECT_EQ(folder.GetCount(), 1);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(InvalidArgument([&] { folder.Delete(3); }));
}

}  // namespace

#endif  // TPX_PROGRAM
