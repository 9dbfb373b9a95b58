// The update manager on a configuration share: the layout a first start makes, full and
// differential updates written by one manager and taken over by another, the up-to-date check,
// gaps that force a full reload, and restoring a backup without going back in update IDs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/cfg_diff_tree_builder.h"
#include "foundation/config_archive.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/update_manager.h"
#include "testing/root_fixture.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

namespace {

constexpr char16_t kShare[] = u"C:\\Share\\NCO";

std::string ShareText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The XML text of a tree, for comparing two trees whole.
std::string TreeXml(const Vo::Config::ConfigNode& node) {
  auto target = Vo::RefHolder<Vo::Config::XMLMemoryTarget>::Adopt(new Vo::Config::XMLMemoryTarget());
  Vo::Config::ConfigArchiveXML archive(target.Get());
  archive.Write(node);
  return target->GetBytes();
}

bool Logged(const std::vector<std::string>& lines, const char* text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

struct RecordingObserver : UpdateObserver {
  std::vector<int> ids;
  void OnUpdate(std::int32_t id) override { ids.push_back(id); }
};

class UpdateManagerTest : public testing_support::RootTest {
 protected:
  std::filesystem::path Native(const char* relative) const { return root() / "drive_c" / "Share" / "NCO" / relative; }
  static void LoadFixture(NCMainTree& tree) {
    tree.Update(*nc_test::ReadXml(ShareText(VELDRA_SOURCE_DIR "/lib/numberconversion/tests/fixtures/NCOMainTree.xml")));
  }
  int InfoId(UpdateManager& m) { return m.GetInfoUpdateID(); }
};

}  // namespace

TEST_F(UpdateManagerTest, FirstStartMakesTheLayoutAndCannotLoadWhatIsNotThere) {
  LogCapture capture;
  NCMainTree tree;
  UpdateManager manager(tree, kShare, u"Fax", nullptr);
  for (const char* dir : {"MainTreeBackup", "DiffTree", "UpdateInfo"}) EXPECT_TRUE(std::filesystem::is_directory(Native(dir))) << dir;
  auto info = manager.ReadUpdateInfo();
  EXPECT_EQ(info->GetUpdateID(), 0);
  EXPECT_TRUE(info->IsFullUpdate());
  EXPECT_TRUE(Logged(capture.Take(), "Missing update info file"));
  EXPECT_THROW(manager.PerformUpdate(), Vo::Exception);
  EXPECT_FALSE(manager.GetMainTreeLock().IsHeld());  // released on the way out

  // A root that is a file cannot be used.
  std::ofstream(root() / "drive_c" / "File").put('x');
  EXPECT_THROW(UpdateManager(tree, u"C:\\File", u"Fax", nullptr), Vo::Exception);
}

TEST_F(UpdateManagerTest, AnotherManagerTakesOverFullAndDifferentialUpdates) {
  LogCapture quiet;
  NCMainTree writerTree, readerTree;
  UpdateManager writer(writerTree, kShare, u"Writer", nullptr);
  UpdateManager reader(readerTree, kShare, u"Reader", nullptr);
  RecordingObserver observer;
  reader.AttachObserver(&observer);
  reader.AttachObserver(&observer);  // kept once

  NCMainTree source;
  LoadFixture(source);
  ASSERT_EQ(writer.WriteFullUpdate(source), 1);  // no main configuration yet: a full update
  EXPECT_EQ(writer.GetLocalUpdateID(), 1);
  EXPECT_EQ(reader.PerformUpdate(), 1);
  EXPECT_EQ(TreeXml(readerTree), TreeXml(source));
  EXPECT_EQ(ShareText(Native("MainTreeBackup/NCOMainTree_1.xml")), ShareText(Native("NCOMainTree.xml")));

  // A differential update: one NCO's location changes.
  auto change = [&](const char16_t* location) {
    Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(writerTree.Clone());
    Vo::Config::CfgDiffTreeBuilder builder(writerTree, true);
    changed->GetNCOAdmin().GetNCO(u"BerlinNCO").SetLocationReference(location);
    return builder.BuildDiffTree(*changed);
  };
  ASSERT_EQ(writer.WriteDiffUpdate(*change(u"Munich")), 1);
  EXPECT_TRUE(std::filesystem::exists(Native("DiffTree/NCODiffTree_2.xml")));
  EXPECT_EQ(Narrow(writerTree.GetNCOAdmin().GetNCO(u"BerlinNCO").GetLocationReference()), "Munich");
  EXPECT_FALSE(reader.ReadUpdateInfo()->IsFullUpdate());
  EXPECT_EQ(reader.PerformUpdate(), 2);
  EXPECT_EQ(TreeXml(readerTree), TreeXml(writerTree));
  EXPECT_EQ(reader.PerformUpdate(), 2);  // nothing new

  // The reader is behind by two updates: it reloads the whole configuration.
  ASSERT_EQ(writer.WriteDiffUpdate(*change(u"Berlin")), 1);
  ASSERT_EQ(writer.WriteDiffUpdate(*change(u"Hamburg")), 1);
  EXPECT_EQ(reader.PerformUpdate(), 4);
  EXPECT_EQ(TreeXml(readerTree), TreeXml(writerTree));
  EXPECT_EQ(observer.ids, (std::vector<int>{1, 2, 4}));

  // A manager that missed an update may not write over it.
  ASSERT_EQ(writer.WriteDiffUpdate(*change(u"Munich")), 1);
  const std::string before = ShareText(Native("NCOMainTree.xml"));
  EXPECT_EQ(reader.WriteDiffUpdate(*change(u"Berlin")), -10);
  EXPECT_EQ(ShareText(Native("NCOMainTree.xml")), before);
  EXPECT_EQ(reader.GetInfoUpdateID(), 5);

  reader.DetachObserver(&observer);
  EXPECT_THROW(reader.DetachObserver(&observer), Vo::InvalidArgumentException);
}

TEST_F(UpdateManagerTest, AnOldDifferenceFileFallsBackToAFullReload) {
  LogCapture capture;
  NCMainTree writerTree, readerTree;
  UpdateManager writer(writerTree, kShare, u"Writer", nullptr);
  UpdateManager reader(readerTree, kShare, u"Reader", nullptr);
  LoadFixture(writerTree);
  ASSERT_EQ(writer.WriteFullUpdate(writerTree), 1);  // the tree itself, written unchanged
  ASSERT_EQ(reader.PerformUpdate(), 1);
  Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(writerTree.Clone());
  Vo::Config::CfgDiffTreeBuilder builder(writerTree, true);
  changed->GetNCOAdmin().GetNCO(u"MunichNCO").SetRuleOutReference(u"Other");
  ASSERT_EQ(writer.WriteDiffUpdate(*builder.BuildDiffTree(*changed)), 1);
  // The difference file claims an archive version before 1.2.
  std::string diff = ShareText(Native("DiffTree/NCODiffTree_2.xml"));
  diff.replace(diff.find("version=\"1.2\""), 13, "version=\"1.1\"");
  std::ofstream(Native("DiffTree/NCODiffTree_2.xml")) << diff;
  capture.Take();
  EXPECT_EQ(reader.PerformUpdate(), 2);
  EXPECT_TRUE(Logged(capture.Take(), "Trying to perform full update."));
  EXPECT_EQ(TreeXml(readerTree), TreeXml(writerTree));
}

TEST_F(UpdateManagerTest, BackupsAreCountedAndARestorePublishesANewUpdate) {
  LogCapture quiet;
  NCMainTree tree;
  UpdateManager manager(tree, kShare, u"Fax", nullptr);
  LoadFixture(tree);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(manager.WriteFullUpdate(tree), 1);
  std::ofstream(Native("MainTreeBackup/NCOMainTree_x.xml")) << "x";
  EXPECT_EQ(manager.GetHighestBackupID(), 5);

  std::ofstream(Native("MainTreeBackup/NCOMainTree_5.xml")) << "<broken";
  std::ofstream(Native("NCOMainTree.xml")) << "<broken";
  ASSERT_TRUE(manager.RestoreBackupMainTree());
  EXPECT_TRUE(std::filesystem::exists(Native("MainTreeBackup/NCOMainTree_5.broken")));
  EXPECT_EQ(ShareText(Native("NCOMainTree.xml")), ShareText(Native("MainTreeBackup/NCOMainTree_4.xml")));
  // Update IDs never go back: the restored tree is update 6, a full one.
  auto info = manager.ReadUpdateInfo();
  EXPECT_EQ(info->GetUpdateID(), 6);
  EXPECT_TRUE(info->IsFullUpdate());
  EXPECT_EQ(manager.GetLocalUpdateID(), 6);
  EXPECT_TRUE(tree.GetNCOAdmin().HasNCO(u"MunichNCO"));
}
