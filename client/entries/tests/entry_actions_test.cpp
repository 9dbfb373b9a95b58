// Opening and calling entries by kind, with the shell's requests recorded; the shell's icons
// shared by extension and the executables' own image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_entries/entry_images.h"
#include "client_entries/file_object.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// Replaces the outside world with hooks that write a line to log_, so a test can compare what an
// entry asked for, and in which order. The hooks return fixed answers for a few chosen names, keys
// and numbers.
class EntryActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("entry_actions_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_object::Context c;
    c.hasPreview = [] { return true; };
    // Reads the member at call time, so a test can change the previewed entry after the context is
    // set. An empty name means the preview shows none of the entries.
    c.previewShows = [this](const CFileObject& e) { return !shownInPreview_.empty() && e.name == shownInPreview_; };
    c.openJournal = [this](std::uint32_t kind, std::uint32_t mid, bool preview) {
      Log("journal " + std::to_string(kind) + " " + std::to_string(mid) + (preview ? " preview" : ""));
    };
    c.browse = [this](const std::string& url, bool preview) { Log("browse " + url + (preview ? " preview" : "")); };
    // The length test comes first because size() - 4 would wrap around for a shorter path and make
    // substr throw.
    c.documentType = [](const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".pmf" ? 16u : 1u; };
    c.openSendDocument = [this](const std::string& path, bool preview) {
      Log("send " + fs::path(path).filename().string() + (preview ? " preview" : ""));
    };
    c.openContact = [this](const std::string& name, bool isPrivate, bool preview) {
      Log("contact " + name + (isPrivate ? " private" : "") + (preview ? " preview" : ""));
    };
    c.inPublicDirectory = [](const std::string& name) { return name == "jones"; };
    c.showNoPreview = [this](int id) { Log("no preview " + std::to_string(id)); };
    c.phoneBookNumber = [](const std::string& key) { return key == "k1" ? std::string("0301234") : std::string(); };
    // Only mid 5 has a peer address; the call test uses 5 and 6 to reach both outcomes.
    c.journalPeerAddress = [](std::uint32_t, std::uint32_t mid) {
      return mid == 5 ? std::string("ZVK:VOICE/0309876") : std::string();
    };
    c.dial = [this](const std::string& target, bool number) {
      Log("dial " + target + (number ? " number" : ""));
      return true;
    };
    c.newContact = [this](const std::string& address) { Log("new contact " + address); };
    file_object::SetContext(c);
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are dropped before it goes away.
    file_object::SetContext({});
    fs::remove_all(dir_);
  }
  void Log(std::string s) { log_.push_back(std::move(s)); }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // Binary mode keeps the \r\n of the .url file as given. The temporary stream closes at the end
    // of the statement, so the content is written before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  ui::Driver driver_;
  fs::path dir_;
  std::string shownInPreview_;
  std::vector<std::string> log_;
};

TEST_F(EntryActionsTest, OpenDoesWhatTheKindSays) {
  ui::Shell shell(driver_);
  const std::string url = File("site.url", "[InternetShortcut]\r\nURL=http://example.org/a?b=1\r\n");
  const std::string picture = File("photo.JPG", "x"), message = File("note.pmf", "x"), text = File("read.txt", "x");
  CFileObject contact(kKindContact, std::string("jones"), 0);
  contact.name = "Jones";
  contact.flags = kFilePrivate;
  // One call of Open with its two flags, the hook lines it must log and the files it must pass to
  // the shell. An empty list means that route must stay unused.
  struct Case {
    CFileObject entry;
    bool preview, keepPrivate;
    std::vector<std::string> log;
    std::vector<std::string> shellOpened;
  };
  std::vector<Case> cases;
  // With preview the address inside the .url file is browsed; without it, in the next case, the
  // file itself goes to the shell.
  cases.push_back({CFileObject(40, url), true, false, {"browse http://example.org/a?b=1 preview"}, {}});
  cases.push_back({CFileObject(40, url), false, false, {}, {url}});
  cases.push_back({CFileObject(kKindInboxEntry, 77, 0), true, false, {"journal 41 77 preview"}, {}});
  // The upper-case extension shows that the match ignores case. A picture is browsed even without
  // preview, and the shell is not involved.
  cases.push_back({CFileObject(kKindLocalFile, picture), false, false, {"browse " + picture}, {}});
  // Two lines from one call: the message is first shown in the preview and then opened, and the
  // comparison checks that order.
  cases.push_back({CFileObject(kKindLocalFile, message), false, false, {"send note.pmf preview", "send note.pmf"}, {}});
  cases.push_back({CFileObject(kKindLocalFile, text), true, false, {"no preview 1080"}, {}});
  cases.push_back({CFileObject(kKindLocalFile, text), false, false, {}, {text}});
  // A server file reports 1079 where the local text file above reports 1080.
  cases.push_back({CFileObject(kKindServerFile, std::string("/srv/x.doc")), true, false, {"no preview 1079"}, {}});
  // Both contact cases use the same entry, flagged kFilePrivate, whose key the public directory
  // hook knows. The private mark reaches the hook only when keepPrivate is true.
  cases.push_back({CFileObject(contact), false, false, {"contact jones"}, {}});
  cases.push_back({CFileObject(contact), true, true, {"contact jones private preview"}, {}});
  // The key k1 is looked up as 0301234 and dialled as a number, after the preview has reported
  // that it has nothing to show.
  cases.push_back({CFileObject(kKindPhoneBookEntry, std::string("k1"), 3), false, false,
                   {"no preview 1080", "dial 0301234 number"}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry.kind) + " " + c.entry.name + (c.preview ? " preview" : ""));
    log_.clear();
    // The shell's record grows over all cases, so only the requests from this index on belong to
    // the current one.
    const std::size_t before = shell.Executions().size();
    c.entry.Open(c.preview, c.keepPrivate);
    EXPECT_EQ(log_, c.log);
    std::vector<std::string> opened;
    const auto records = shell.Executions();
    for (std::size_t i = before; i < records.size(); ++i) {
      EXPECT_EQ(records[i].request.verb, u"open");
      EXPECT_EQ(records[i].request.show, SW_SHOWDEFAULT);
      opened.push_back(win32::Utf16ToUtf8(records[i].request.file));
    }
    EXPECT_EQ(opened, c.shellOpened);
  }
  // The preview already showing the entry: nothing happens.
  shownInPreview_ = text;
  log_.clear();
  // The same call logged "no preview 1080" in the table; now that the preview shows this file,
  // even that is left out.
  CFileObject(kKindLocalFile, text).Open(true, false);
  EXPECT_TRUE(log_.empty());
}

TEST_F(EntryActionsTest, CallDialsThePeerOrOffersANewContact) {
  // Mid 5 gives "ZVK:VOICE/0309876"; the log below shows that only the part after the slash is
  // dialled.
  CFileObject voice(kKindInboxEntry, 5, 0);
  EXPECT_TRUE(voice.Call(false));
  CFileObject unknown(kKindOutboxEntry, 6, 0);
  unknown.name = "Mr X";
  EXPECT_FALSE(unknown.Call(true));  // from a dialog: no question
  // Registered before the call that opens the box. Answering yes leads to the new contact, whose
  // address is built from the entry's name because mid 6 has no peer address. Call still returns
  // false, as nothing was dialled.
  driver_.ExpectMessageBox(IDYES);
  EXPECT_FALSE(unknown.Call(false));
  EXPECT_EQ(log_, (std::vector<std::string>{"dial 0309876 number", "new contact ZVK:PHONE/Mr X"}));
  // One box for two failed calls proves that the call from a dialog did not ask.
  ASSERT_EQ(driver_.MessageBoxes().size(), 1u);
}

TEST_F(EntryActionsTest, ShellIconsAreSharedByExtensionAndExecutablesGetTheirImage) {
  // Taken before the first lookup, so an index at or above it must be a newly appended image.
  const int before = entry_images::SmallEntryImages().GetImageCount();
  const int a = CFileObject(kKindLocalFile, File("a.txt", "x")).GetImageIndex();
  const int b = CFileObject(kKindLocalFile, File("b.TXT", "y")).GetImageIndex();
  EXPECT_EQ(a, b);
  EXPECT_GE(a, before);  // the shell's icon was appended
  // The two letters MZ at the start are enough for image 36. The plain text in fake.exe does not
  // get it, so the content decides and not just the extension.
  std::string mz(64, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  EXPECT_EQ(CFileObject(kKindLocalFile, File("tool.exe", mz)).GetImageIndex(), 36);
  EXPECT_NE(CFileObject(kKindLocalFile, File("fake.exe", "plain text")).GetImageIndex(), 36);
  // Counted once .txt and .exe have been looked up, so a third .txt file must leave it unchanged.
  const int count = entry_images::SmallEntryImages().GetImageCount();
  CFileObject(kKindLocalFile, File("c.txt", "z")).GetImageIndex();
  EXPECT_EQ(entry_images::SmallEntryImages().GetImageCount(), count);  // from the cache
}

}  // namespace

namespace {

TEST_F(EntryActionsTest, WhatANodeHoldsAndHowAContactIsClassified) {
  // A new context replaces the fixture's hooks completely, so only those set here can answer.
  file_object::Context c;
  c.hasSubfolders = [](const std::string& folder) { return folder == "Parent"; };
  c.folderHasMessages = [](std::int32_t number) { return number == 12; };
  c.groupHasUsers = [](const std::string& g) { return g == "Sales"; };
  // Takes the kind as well as the name: "Mine" has members as kind 18 but not as kind 17, which
  // shows that the entry's own kind is passed on.
  c.groupHasMembers = [](std::uint32_t kind, const std::string& g) { return kind == 18 && g == "Mine"; };
  c.distributionListExists = [](const std::string& l) { return l == "Friends"; };
  // Reports credentials for each user, even "gone", for whom it returns false. The false values
  // expected below must therefore come from the entry's own rules.
  c.classifyUser = [](const std::string& user, bool& agent, bool& credentials) {
    agent = user == "agent";
    credentials = true;
    return user != "gone";
  };
  file_object::SetContext(c);
  const fs::path empty = dir_ / "empty", full = dir_ / "full";
  fs::create_directories(empty);
  // Holds a subfolder and no file, so a folder alone has to count as content.
  fs::create_directories(full / "sub");
  auto node = [](std::uint32_t kind, std::string name, std::int32_t number = 0, std::string key = {}) {
    CFileObject e;
    e.kind = kind;
    e.name = std::move(name);
    e.number = number;
    e.key = std::move(key);
    return e;
  };
  // Mail folder 13 has no messages: "Old" is empty, while "Parent" has content through its
  // subfolders. "New" has number 0 and counts as having content although both hooks answer false
  // for it.
  const struct {
    CFileObject entry;
    bool content;
  } cases[] = {
      {node(kKindDirectory, empty.string()), false}, {node(kKindFavoritesFolder, full.string()), true},
      {node(kKindMailFolder, "Work", 12), true},     {node(kKindMailFolder, "Old", 13), false},
      {node(kKindMailFolder, "Parent", 13), true},   {node(kKindMailFolder, "New", 0), true},
      {node(16, "", 0, "Sales"), true},              {node(16, "", 0, "Other"), false},
      {node(17, "", 0, "Mine"), false},              {node(18, "", 0, "Mine"), true},
      {node(37, "Friends"), true},                   {node(37, "Enemies"), false},
      {node(28, "$trash"), false},                   {node(22, ""), false},
      {node(kKindContact, "x"), true},
  };
  for (const auto& k : cases) EXPECT_EQ(k.entry.HasContent(), k.content) << k.entry.kind << " " << k.entry.name;

  // An agent, a private contact and an unknown user are each denied credentials; only the ordinary
  // user has them.
  const struct {
    std::string key;
    std::uint32_t flags;
    bool agent, credentials;
  } contacts[] = {
      {"agent", 0, true, false}, {"user", 0, false, true}, {"user", kFilePrivate, false, false}, {"gone", 0, false, false},
  };
  for (const auto& k : contacts) {
    CFileObject e(kKindContact, k.key, 0);
    e.flags = k.flags;
    EXPECT_EQ(e.IsAgentEntry(), k.agent) << k.key;
    EXPECT_EQ(e.HasCredentials(), k.credentials) << k.key;
    // The mark is expected after a failed lookup too, as the "gone" case shows.
    EXPECT_TRUE(e.flags & kFileClassified);
  }
}

}  // namespace
