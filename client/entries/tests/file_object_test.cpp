/*
 * Tests how a CFileObject behaves according to its kind: its image, what its constructors keep,
 * whether it expands, its directory name and its context menu. Answers that the object cannot work
 * out from its own fields come from a shared context of settings and callbacks, which a test fills
 * and installs with SetContext before it asks. Most tests run a table of cases, set the fields
 * directly and compare one result. The folder and file cases also use the registry, an environment
 * variable and temporary directories.
 */
#include "client_entries/file_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/root_fixture.h"
#include "win32/environment.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

namespace fs = std::filesystem;

// A fresh system root (registry) per case; the shared context is reset after each.
class FileObjectTest : public testing_support::RootTest {
 protected:
  void TearDown() override {
    file_object::SetContext({});
    RootTest::TearDown();
  }
};

TEST_F(FileObjectTest, ImageIndexByKindFlagsAndKey) {
  file_object::Context c;
  c.supervisor = true;
  // "Sales" is the one session group, so any other key shows the image of an ordinary group.
  c.isSessionGroup = [](const std::string& g) { return g == "Sales"; };
  file_object::SetContext(c);
  struct Case {
    std::uint32_t kind;
    std::uint32_t flags;
    const char* key;
    int image;
  };
  // For the folder and group kinds that show an open state, kFileOpen adds one to the image: 34
  // becomes 35, 26 becomes 27. Kind 7 with key "0" stays at 1 either way. A link is decided before
  // the session group: kind 17 with key "Sales" gives 28 as a link, while kind 16 with the same
  // key and no link gives 30.
  const Case cases[] = {
      {1, 0, "", 17},           {5, 0, "", 23},           {7, 0, "0", 1},           {7, kFileOpen, "0", 1},
      {7, 0, "12", 34},         {7, kFileOpen, "12", 35}, {63, kFileOpen, "", 35},  {16, 0, "Support", 26},
      {16, kFileOpen, "Support", 27}, {17, kFileLink, "Sales", 28}, {18, kFileLink | kFileOpen, "", 29},
      {16, 0, "Sales", 30},     {11, kFileOpen, "Sales", 31}, {26, 0, "", 26},     {37, kFileOpen, "", 27},
      {41, 0, "", 0},           {46, 0, "", 13},          {47, 0, "", 13},          {50, 0, "", 0},
      {64, 0, "", 62},          {0, 0, "", 0},            {99, 0, "", 0},
  };
  for (const auto& k : cases) {
    // The fields are set one by one because the constructors drop what a kind does not take; kind
    // 17, for instance, would lose its key.
    CFileObject o;
    o.kind = k.kind;
    o.flags = k.flags;
    o.key = k.key;
    EXPECT_EQ(o.GetImageIndex(), k.image) << "kind " << k.kind << " flags " << k.flags << " key " << k.key;
  }
  // The session group image is for supervisors only: the same kind 16 and key "Sales" that gave 30
  // above now give 26.
  c.supervisor = false;
  file_object::SetContext(c);
  CFileObject group(16, std::string("x"));
  group.key = "Sales";
  EXPECT_EQ(group.GetImageIndex(), 26);
}

// The argument types choose the constructor: two unsigned numbers make a journal entry, a kind
// with a string and a number sets key and number, and a kind with a string alone sets the name.
TEST_F(FileObjectTest, ConstructorsKeepWhatTheirKindTakes) {
  const CFileObject def;
  EXPECT_EQ(def.kind, kKindLocalFile);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(def.sort));
  // Journal entries: only 41-43 keep their kind; a marker means queued.
  EXPECT_EQ(CFileObject(40u, 7u, 0).kind, 0u);
  const CFileObject queued(42u, 90u, 1, "3");
  EXPECT_EQ(queued.kind, 42u);
  EXPECT_TRUE(queued.Pending());
  EXPECT_EQ(queued.Mid(), 90u);
  EXPECT_EQ(queued.key, "3");
  // Key and number: the key only for contacts and phone book entries.
  EXPECT_EQ(CFileObject(46, std::string("alice"), 5).key, "alice");
  EXPECT_EQ(CFileObject(48, std::string("k"), 5).key, "k");
  // Kind 17 takes no key from this constructor, but the number is still kept.
  const CFileObject other(17, std::string("grp"), 5);
  EXPECT_EQ(other.key, "");
  EXPECT_EQ(other.number, 5);
  // Copies take neither the sort value; Assign does.
  CFileObject sorted(41u, 1u, 0);
  sorted.note = "n";
  sorted.sort = std::uint32_t{4};
  const CFileObject copy(sorted);
  EXPECT_EQ(copy.note, "n");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(copy.sort));
  CFileObject assigned;
  assigned.Assign(sorted);
  EXPECT_EQ(assigned.kind, 41u);
  EXPECT_EQ(std::get<std::uint32_t>(assigned.sort), 4u);
}

TEST_F(FileObjectTest, FavoritesAndContactsFoldersComeFromTheUserAndTheSession) {
  // The process id in the name keeps test runs at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("entries-folders-" + std::to_string(getpid()));
  // Without a registry value or a data folder the name stays.
  EXPECT_EQ(CFileObject(kKindFavorites, std::string("Favorites")).name, "Favorites");
  EXPECT_EQ(CFileObject(kKindContactsFolder, std::string("Contacts")).name, "Contacts");
  win32::ScopedHKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  const std::string value = "%ENTRIES_TEST_HOME%/Favorites";
  // The size passed for a string value includes the closing NUL, hence the + 1.
  RegSetValueExA(key.get(), "Favorites", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  key.reset();
  // The registry stores the text unexpanded, so the variable can be set after the value is
  // written; it has to be there when the constructor reads the value.
  SetEnvironmentVariableA("ENTRIES_TEST_HOME", dir.string().c_str());
  EXPECT_EQ(CFileObject(kKindFavorites, std::string("Favorites")).name, dir.string() + "/Favorites");
  file_object::Context c;
  c.userDataFolder = dir.string();
  c.privateTag = "PRIV";
  for (const int mode : {0, 1, 2, 3}) {
    c.editionMode = mode;
    file_object::SetContext(c);
    // Modes 1 and 2 append the private tag to the folder name, giving "ContactsPRIV"; modes 0 and
    // 3 use plain "Contacts".
    const std::string expected = (dir / (mode == 1 || mode == 2 ? "ContactsPRIV" : "Contacts")).string();
    EXPECT_EQ(CFileObject(kKindContactsFolder, std::string()).name, expected) << mode;
    // The test itself creates neither this folder nor its parent, so constructing the entry has to
    // make both. Mode 2 then meets the folder that mode 1 left behind and must accept it.
    EXPECT_TRUE(fs::is_directory(expected)) << mode;
  }
  fs::remove_all(dir);
}

TEST_F(FileObjectTest, UserInfoFileNames) {
  struct Case {
    const char* path;
    bool ok;
    const char* key;
    bool isPrivate;
  };
  const Case cases[] = {
      {"C:\\Users\\me\\Contacts\\pub@alice@PRIV.usi", true, "alice", true},
      {"/home/me/Contacts/pub@alice@OTHER.usi", true, "alice", false},
      {"/home/me/Contacts/pub@alice.usi", false, "", false},
      {"/home/me/Contacts/pub@john.smith@PRIV@x.usi", true, "john.smith", true},
      {"/home/me/a@b/pub@bob.usi", false, "", false},  // "@" of a directory does not count
      {"pub@carol@", true, "carol", false},
      {"noats.usi", false, "", false},
  };
  for (const auto& c : cases) {
    std::string key;
    // Starts as true so that a false result, also that of a refused name, must have been written
    // by the parser.
    bool isPrivate = true;
    EXPECT_EQ(file_object::ParseUserInfoName(c.path, "PRIV", key, isPrivate), c.ok) << c.path;
    EXPECT_EQ(key, c.key) << c.path;
    EXPECT_EQ(isPrivate, c.isPrivate) << c.path;
  }
  // The kind-47 constructor reads names of files that exist only.
  const fs::path dir = fs::temp_directory_path() / ("entries-usi-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "pub@dave@PRIV.usi").string();
  std::ofstream(file) << "[UserInfo]\nKey=dave\n";
  file_object::Context ctx;
  ctx.privateTag = "PRIV";
  file_object::SetContext(ctx);
  const CFileObject present(kKindUserInfoFile, file);
  EXPECT_EQ(present.key, "dave");
  // The flag can only stem from the PRIV tag in the name, as the file's content says nothing about
  // privacy.
  EXPECT_EQ(present.flags, kFilePrivate);
  // Same pattern of name and same tag, but no such file on disk: key and flags stay at their
  // defaults.
  const CFileObject missing(kKindUserInfoFile, (dir / "pub@erin@PRIV.usi").string());
  EXPECT_EQ(missing.key, "");
  EXPECT_EQ(missing.flags, 0u);
  fs::remove_all(dir);
}

TEST_F(FileObjectTest, CanExpandByKind) {
  const fs::path dir = fs::temp_directory_path() / ("entries-expand-" + std::to_string(getpid()));
  // Only subfolders make a disk folder expandable: "withSub" has one, "filesOnly" holds just a
  // file, and "gone" is not created at all.
  fs::create_directories(dir / "withSub" / "child");
  fs::create_directories(dir / "filesOnly");
  std::ofstream(dir / "filesOnly" / "a.txt") << "a";
  file_object::Context c;
  // Mail folders are asked about by name, groups by kind and key. That is why kind 7 "Projects"
  // expands, and why the key "Nested" expands for kind 18 but not for 17.
  c.hasSubfolders = [](const std::string& f) { return f == "Projects"; };
  c.groupNests = [](std::uint32_t kind, const std::string& g) { return kind == 18 && g == "Nested"; };
  file_object::SetContext(c);
  struct Case {
    std::uint32_t kind;
    std::string name;
    std::string key;
    bool expands;
  };
  // Kinds 1, 59 and 62 expand even without a name. Kinds 3 and 27 depend on what is on disk.
  const Case cases[] = {
      {1, "", "", true},          {2, "/", "", true},          {62, "", "", true},         {59, "", "", true},
      {3, (dir / "withSub").string(), "", true},    {27, (dir / "withSub").string(), "", true},
      {3, (dir / "filesOnly").string(), "", false}, {3, (dir / "gone").string(), "", false},
      {7, "Projects", "4", true}, {7, "Other", "5", false},   {18, "", "Nested", true},   {17, "", "Nested", false},
      {16, "", "Nested", false},  {46, "", "", false},        {44, "", "", false},        {63, "", "", false},
  };
  for (const auto& k : cases) {
    CFileObject o(k.kind, k.name);
    o.key = k.key;
    EXPECT_EQ(o.CanExpand(), k.expands) << "kind " << k.kind << " " << k.name << k.key;
  }
  fs::remove_all(dir);
}

TEST_F(FileObjectTest, DirectoryNameByKind) {
  file_object::Context c;
  c.solveName = [](const std::string& n, std::string& out, bool& p) {
    if (n != "Alice Smith") return false;
    out = "ALICE";
    p = true;
    return true;
  };
  // This callback writes a name even when it returns false, so the kind 43 case with number 0 also
  // checks that no such leftover reaches the caller.
  c.journalPeer = [](std::uint32_t kind, std::uint32_t mid, std::string& out) {
    out = kind == 42 ? "RECIPIENT" : "SENDER";
    return mid != 0;
  };
  // An empty string means that the phone book has no number, which makes the directory name fail,
  // as for "k2".
  c.phoneBookNumber = [](const std::string& key) { return key == "k1" ? std::string("0301234") : std::string(); };
  file_object::SetContext(c);
  struct Case {
    std::uint32_t kind;
    const char* name;
    std::string key;
    std::uint32_t flags;
    std::int32_t number;
    bool ok;
    std::string out;
    bool isPrivate;
  };
  // A key wins over the name: "BOB" is returned without the name being solved to "ALICE". Kind 47
  // takes its private mark from the flags, but only if there is a key. Journal kinds pass their
  // number to the callback as the mid. A result is cut to 63 characters, so 80 become 63.
  const Case cases[] = {
      {46, "Alice Smith", "BOB", 0, 0, true, "BOB", false},
      {46, "Alice Smith", "", 0, 0, true, "ALICE", true},
      {33, "Nobody", "", 0, 0, false, "", false},
      {47, "", "CAROL", kFilePrivate, 0, true, "CAROL", true},
      {47, "", "", kFilePrivate, 0, false, "", false},
      {41, "", "", 0, 5, true, "SENDER", false},
      {42, "", "", 0, 5, true, "RECIPIENT", false},
      {43, "", "", 0, 0, false, "", false},
      {48, "", "k1", 0, 0, true, "0301234", false},
      {48, "", "k2", 0, 0, false, "", false},
      {17, "", "GROUP", 0, 0, false, "", false},
      {46, "", std::string(80, 'L'), 0, 0, true, std::string(63, 'L'), false},
  };
  for (const auto& k : cases) {
    CFileObject o;
    o.kind = k.kind;
    o.name = k.name;
    o.key = k.key;
    o.flags = k.flags;
    o.number = k.number;
    // Both outputs start out wrong on purpose: the method has to set them on failure too, to an
    // empty name and not private.
    std::string out = "stale";
    bool isPrivate = !k.isPrivate;
    EXPECT_EQ(o.GetDirectoryName(out, isPrivate), k.ok) << "kind " << k.kind << " " << k.name << k.key;
    EXPECT_EQ(out, k.out) << "kind " << k.kind;
    EXPECT_EQ(isPrivate, k.isPrivate) << "kind " << k.kind;
  }
}

TEST_F(FileObjectTest, ContextMenuByKindAndPlace) {
  struct Case {
    std::uint32_t kind;
    bool inTree, contactMenu, journalView, supervisor;
    int menu;
  };
  // The place matters as much as the kind. Kind 41 gives 7251 in a journal view and 7205
  // elsewhere; kind 7 gives 263 in the tree for a supervisor, 7320 there for others, and 0 outside
  // the tree. The contact menu flag leads to 7319 for kinds 46 and 17 alike.
  const Case cases[] = {
      {41, false, false, true, false, 7251}, {42, false, false, true, false, 7251}, {43, false, false, true, false, 7205},
      {41, false, false, false, false, 7205}, {42, false, false, false, false, 7153}, {38, false, false, false, false, 7334},
      {44, true, false, false, false, 226},   {48, false, false, false, false, 7232}, {46, false, true, false, false, 7319},
      {47, false, false, false, false, 7210}, {17, false, true, false, false, 7319},  {7, true, false, false, true, 263},
      {7, true, false, false, false, 7320},   {7, false, false, false, false, 0},     {5, true, false, false, true, 0},
      {55, true, false, false, true, 0},      {65, true, false, false, true, 0},      {0, true, false, false, true, 0},
  };
  for (const auto& k : cases) {
    CFileObject o;
    o.kind = k.kind;
    EXPECT_EQ(o.ContextMenuId(k.inTree, k.contactMenu, k.journalView, k.supervisor), k.menu) << "kind " << k.kind;
  }
}

}  // namespace
