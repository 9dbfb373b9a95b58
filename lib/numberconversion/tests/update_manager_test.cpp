// The update manager on a configuration share: the layout a first start makes, full and
// differential updates written by one manager and taken over by another, the up-to-date check,
// gaps that force a full reload, and restoring a backup without going back in update IDs.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cfg_diff_tree_builder.h"
#include "foundation/config_archive.h"
#include "foundation/ini_entries.h"
#include "child_process.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/conversion_drivers.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/update_guard.h"
#include "numberconversion/update_manager.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

namespace {

constexpr char16_t kShare[] = u"C:\\Share\\NCO";

std::string ShareText(const std::filesystem::path& path) {
  return nc_test::ReadTextFile(path.string());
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
    tree.Update(*nc_test::ReadXml(nc_test::FixtureText("NCOMainTree.xml")));
  }
  int InfoId(UpdateManager& m) { return m.GetInfoUpdateID(); }
};

// What a writer of the share does: changes a copy of its tree and writes the difference; its
// own tree then equals the copy.
int WriteChange(UpdateManager& writer, NCMainTree& tree, const std::function<void(NCMainTree&)>& change) {
  Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(tree.Clone());
  Vo::Config::CfgDiffTreeBuilder builder(tree, true);
  change(*changed);
  const int written = writer.WriteDiffUpdate(*builder.BuildDiffTree(*changed));
  if (written == 1) {
    EXPECT_EQ(TreeXml(tree), TreeXml(*changed));  // the writer's memory follows
  }
  return written;
}

// A writer and a reader of the share, both holding the fixture as update 1.
struct WriterAndReader {
  NCMainTree writerTree, readerTree;
  UpdateManager writer{writerTree, kShare, u"Writer", nullptr};
  UpdateManager reader{readerTree, kShare, u"Reader", nullptr};
  WriterAndReader() {
    writerTree.Update(*nc_test::ReadXml(nc_test::FixtureText("NCOMainTree.xml")));
    EXPECT_EQ(writer.WriteFullUpdate(writerTree), 1);
    EXPECT_EQ(reader.PerformUpdate(), 1);
  }
};

void SetMunichSubscriber(NCMainTree& tree) {
  tree.GetLocationAdmin().GetLocation(u"Munich").GetLevel(DomainLevelType::SubscriberCode, 0)->SetNumber(u"7008");
}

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
  // Taken over field by field: the nodes above the changed field stay the same objects and
  // derive their state again, the field is new, and the results cached before are gone.
  const ConfigObject* locations = &readerTree.GetLocationAdmin();
  const ConfigObject* ncos = &readerTree.GetNCOAdmin();
  const NumberConversionObject* berlin = &readerTree.GetNCOAdmin().GetNCO(u"BerlinNCO");
  const ConfigObject* field = &berlin->GetChildObject(Vo::String(u"LocationReference"));
  readerTree.GetRuleInAdmin().AddResult(u"k", PhoneNumber(u"+49891"), nullptr);
  EXPECT_EQ(reader.PerformUpdate(), 2);
  EXPECT_EQ(TreeXml(readerTree), TreeXml(writerTree));
  EXPECT_EQ(&readerTree.GetLocationAdmin(), locations);
  EXPECT_EQ(&readerTree.GetNCOAdmin(), ncos);
  EXPECT_EQ(&readerTree.GetNCOAdmin().GetNCO(u"BerlinNCO"), berlin);
  EXPECT_NE(&berlin->GetChildObject(Vo::String(u"LocationReference")), field);
  EXPECT_EQ(Narrow(readerTree.GetNCOAdmin().GetNCO(u"BerlinNCO").GetLocationReference()), "Munich");
  PhoneNumber cached;
  EXPECT_FALSE(readerTree.GetRuleInAdmin().GetResult(u"k", cached, nullptr));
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

// Each kind of change a difference carries, taken over by another manager: the tree equals the
// writer's, items the change does not reach stay the same objects, and an item whose field
// changed derives its state from the new field.
TEST_F(UpdateManagerTest, DifferencesAreTakenOverWithoutCopyingWhatTheyDoNotReach) {
  LogCapture quiet;
  WriterAndReader share;
  NCMainTree &writerTree = share.writerTree, &readerTree = share.readerTree;
  const struct {
    const char* what;
    std::function<void(NCMainTree&)> change;
  } changes[] = {
      {"a location's subscriber code", SetMunichSubscriber},
      {"a location's variable changed and one added",
       [](NCMainTree& t) {
         VariableSet& variables = t.GetLocationAdmin().GetLocation(u"Munich").GetVarSet();
         variables.SetVariable(u"MaxExtensionLength", u"5");
         variables.SetVariable(u"Operator", u"Night");
       }},
      {"a location added",
       [](NCMainTree& t) {
         Vo::RefHolder<Location> copy = t.GetLocationAdmin().CloneLocation(u"Munich");
         copy->SetKey(u"Dresden");
         t.GetLocationAdmin().AddLocation(*copy);
       }},
      {"a location removed", [](NCMainTree& t) { t.GetLocationAdmin().RemoveLocation(u"Zagreb"); }},
      {"an NCO's rule set and a global variable",
       [](NCMainTree& t) {
         t.GetNCOAdmin().GetNCO(u"MunichNCO").SetRuleOutReference(u"Other");
         t.GetGlobalVarSet().SetVariable(u"Operator", u"Day");
       }},
  };
  for (const auto& row : changes) {
    SCOPED_TRACE(row.what);
    const Location* untouchedLocation = &readerTree.GetLocationAdmin().GetLocation(u"Berlin");
    const NumberConversionObject* untouchedNco = &readerTree.GetNCOAdmin().GetNCO(u"BerlinNCO");
    const Location* munich = &readerTree.GetLocationAdmin().GetLocation(u"Munich");
    ASSERT_EQ(WriteChange(share.writer, writerTree, row.change), 1);
    ASSERT_EQ(share.reader.PerformUpdate(), share.writer.GetLocalUpdateID());
    EXPECT_FALSE(share.reader.ReadUpdateInfo()->IsFullUpdate());
    EXPECT_EQ(TreeXml(readerTree), TreeXml(writerTree));
    EXPECT_EQ(&readerTree.GetLocationAdmin().GetLocation(u"Berlin"), untouchedLocation);
    EXPECT_EQ(&readerTree.GetNCOAdmin().GetNCO(u"BerlinNCO"), untouchedNco);
    EXPECT_EQ(&readerTree.GetLocationAdmin().GetLocation(u"Munich"), munich);
  }
  const Location& munich = readerTree.GetLocationAdmin().GetLocation(u"Munich");
  EXPECT_EQ(Narrow(munich.GetLocalPrefix()), "49897008");
  EXPECT_EQ(munich.GetMaxExtensionLength(), 5u);
  EXPECT_EQ(Narrow(readerTree.GetLocationAdmin().GetLocation(u"Dresden").GetLocalPrefix()), "49897008");
  EXPECT_FALSE(readerTree.GetLocationAdmin().HasLocation(u"Zagreb"));
  EXPECT_EQ(Narrow(readerTree.GetNCOAdmin().GetNCO(u"MunichNCO").GetRuleOutReference()), "Other");
}

// A difference that fails part of the way changes nothing: the parts before the failure were
// made on copies. Here the full reload it falls back to fails too, so the tree stays as it was.
TEST_F(UpdateManagerTest, ADifferenceThatFailsChangesNothing) {
  LogCapture capture;
  WriterAndReader share;
  UpdateManager& reader = share.reader;
  const std::string before = TreeXml(share.readerTree);
  ASSERT_EQ(WriteChange(share.writer, share.writerTree, [](NCMainTree& t) {
              SetMunichSubscriber(t);
              t.GetNCOAdmin().GetNCO(u"MunichNCO").SetRuleOutReference(u"Other");
            }),
            1);
  // The NCO's field (merged after the location's) turns into a leaf where the tree has a node.
  std::string diff = ShareText(Native("DiffTree/NCODiffTree_2.xml"));
  const std::string field = "<Variable name=\"RuleOutReference\"";
  ASSERT_NE(diff.find(field), std::string::npos) << diff;
  diff.replace(diff.find(field), field.size(), "<leaf objectType=\"Variable\" name=\"RuleOutReference\"");
  std::ofstream(Native("DiffTree/NCODiffTree_2.xml")) << diff;
  std::filesystem::remove(Native("MainTreeBackup/NCOMainTree_2.xml"));
  std::filesystem::remove(Native("NCOMainTree.xml"));
  capture.Take();

  EXPECT_THROW(reader.PerformUpdate(), Vo::Exception);
  EXPECT_TRUE(Logged(capture.Take(), "Trying to perform full update."));
  EXPECT_EQ(TreeXml(share.readerTree), before);
  EXPECT_EQ(Narrow(share.readerTree.GetLocationAdmin().GetLocation(u"Munich").GetLocalPrefix()), "49897007");
  EXPECT_EQ(reader.GetLocalUpdateID(), 1);
  EXPECT_FALSE(reader.GetMainTreeLock().IsHeld());
}

// Conversions on other threads while differences and full reloads another manager wrote are
// taken over: a conversion that starts after a take-over completed answers with the rules it
// brought, never from a result of the rules it replaced (which lived in the results cache), and
// none touches what a take-over freed (the thread sanitizer's and address sanitizer's builds).
TEST_F(UpdateManagerTest, ConversionsNeverAnswerWithRulesATakeOverReplaced) {
  std::optional<WriterAndReader> share;
  Vo::RefHolder<NumberConversionObject> nco;
  {
    LogCapture quiet;
    share.emplace();
    nco = share->readerTree.GetNCOAdmin().GetNCOCopy(u"MunichNCO");
  }
  SetEngineMainTree(&share->readerTree);
  struct Detach {
    ~Detach() { SetEngineMainTree(nullptr); }
  } detach;
  // Take-over g leaves Munich with the area code 30 when g is odd, 89 when even.
  auto expected = [](int generation) { return generation % 2 ? std::string("+49301234") : std::string("+49891234"); };
  std::atomic<int> started{0}, taken{0};  // take-overs begun, and completed
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, checked{0}, conversions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      VariableSet results;
      PhoneNumber number;
      const NormalizeParam request(u"1234", u"Fax", u"Office", VariableSet());
      while (!done.load()) {
        const int before = taken.load();
        NormalizeWithNCO(*nco, request, number, results, nullptr);
        const int begun = started.load();
        ++conversions;
        if (begun != before) continue;  // a take-over ran meanwhile: either answer is right
        ++checked;
        if (Narrow(number.GetText()) != expected(before)) ++wrong;
      }
    });
  constexpr int kTakeOvers = 12;
  for (int g = 1; g <= kTakeOvers; ++g) {
    // Conversions run before each take-over, filling the cache with the rules in force.
    for (const int start = conversions.load(); conversions.load() < start + 8;) std::this_thread::yield();
    started.store(g);
    const char16_t* area = g % 2 ? u"30" : u"89";
    auto setArea = [area](NCMainTree& t) {
      t.GetLocationAdmin().GetLocation(u"Munich").GetLevel(DomainLevelType::AreaCode, 0)->SetNumber(area);
    };
    int written = 0;
    if (g % 3 == 0) {
      Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(share->writerTree.Clone());
      setArea(*changed);
      written = share->writer.WriteFullUpdate(*changed);
    } else {
      written = WriteChange(share->writer, share->writerTree, setArea);
    }
    const bool takenOver = written == 1 && share->reader.PerformUpdate() == share->writer.GetLocalUpdateID();
    EXPECT_TRUE(takenOver) << "take-over " << g;
    if (!takenOver) break;  // the threads still have to be stopped
    taken.store(g);
  }
  for (const int start = conversions.load(); conversions.load() < start + 8;) std::this_thread::yield();
  done.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << checked.load();
  EXPECT_GT(checked.load(), 0);
  EXPECT_GT(share->readerTree.GetNormalizeCache().GetHitCount(), 0u);
}

// The engine converting through a location that another program changes: after taking the
// difference over it answers the new way (no result from the old configuration is served), and a
// conversion through another location answers as before.
TEST_F(UpdateManagerTest, TheEngineAnswersFromTheChangedLocationAfterTakingItOver) {
  LogCapture quiet;
  {
    NCMainTree fixture, tree;
    LoadFixture(fixture);
    UpdateManager setup(tree, kShare, u"Setup", nullptr);
    ASSERT_EQ(setup.WriteFullUpdate(fixture), 1);
  }
  ASSERT_TRUE(InitNCOLib(u"Fax", kShare, nullptr, 0, false));
  struct Release {
    ~Release() { ReleaseNCOLib(); }
  } release;
  NumberConversionAdmin& admin = NumberConversionAdmin::GetSingletonInst();
  auto normalize = [&](const char16_t* connectPoint) {
    return Narrow(admin.Normalize(NormalizeParam(u"1234", u"Fax", connectPoint, VariableSet())).GetText());
  };
  EXPECT_EQ(normalize(u"DefaultConnectPoint"), "+49891234");
  const std::string berlin = normalize(u"Berlin desk");
  EXPECT_EQ(normalize(u"DefaultConnectPoint"), "+49891234");  // from the cache

  NCMainTree writerTree;
  UpdateManager writer(writerTree, kShare, u"Writer", nullptr);
  writer.PerformUpdate();
  ASSERT_EQ(WriteChange(writer, writerTree,
                        [](NCMainTree& t) {
                          t.GetLocationAdmin().GetLocation(u"Munich").GetLevel(DomainLevelType::AreaCode, 0)->SetNumber(u"30");
                        }),
            1);
  EXPECT_EQ(admin.GetUpdateManager()->PerformUpdate(), writer.GetLocalUpdateID());
  EXPECT_EQ(normalize(u"DefaultConnectPoint"), "+49301234");
  EXPECT_EQ(normalize(u"Berlin desk"), berlin);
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

namespace {

constexpr char kWriterEnv[] = "VELDRA_NC_SHARE_WRITER";

// Records the update IDs a manager performs and lets a test wait for one.
struct WaitingObserver : UpdateObserver {
  std::mutex mutex;
  std::condition_variable changed;
  int last = -1;
  void OnUpdate(std::int32_t id) override {
    {
      std::lock_guard lock(mutex);
      last = id;
    }
    changed.notify_all();
  }
  bool WaitFor(int id) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return last >= id; });
  }
};

std::string C14n(const std::filesystem::path& file) {
  return testing_support::RunCommand("xmllint --c14n '" + file.string() + "'").second;
}

}  // namespace

// Runs only as the child process of the two-process tests: takes the share's configuration and
// writes the given number of differential updates, reporting each ID.
TEST(UpdateManagerWriter, WritesUpdatesForItsParent) {
  const char* count = std::getenv(kWriterEnv);
  if (!count) GTEST_SKIP() << "runs as a helper process only";
  LogCapture quiet;
  NCMainTree tree;
  UpdateManager manager(tree, kShare, u"Writer", nullptr);
  manager.PerformUpdate();
  const char16_t* locations[] = {u"Munich", u"Berlin", u"Hamburg"};
  for (int i = 0; i < std::atoi(count); ++i) {
    Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(tree.Clone());
    Vo::Config::CfgDiffTreeBuilder builder(tree, true);
    changed->GetNCOAdmin().GetNCO(u"BerlinNCO").SetLocationReference(locations[i % 3]);
    changed->GetGlobalVarSet().SetFromText(Vo::String().Format(u"Operator=%d", i));
    ASSERT_EQ(manager.WriteDiffUpdate(*builder.BuildDiffTree(*changed)), 1);
    std::printf("writer: %d\n", manager.GetLocalUpdateID());
    std::fflush(stdout);
  }
}

TEST_F(UpdateManagerTest, AGuardTakesOverWhatAnotherProcessWrites) {
  LogCapture quiet;
  NCMainTree tree;
  auto guard = Vo::RefHolder<UpdateGuardFileMon>::Adopt(new UpdateGuardFileMon());
  guard->SetMaxDelay(0);
  UpdateManager manager(tree, kShare, u"Reader", guard.Get());
  NCMainTree source;
  LoadFixture(source);
  ASSERT_EQ(manager.WriteFullUpdate(source), 1);
  WaitingObserver observer;
  manager.AttachObserver(&observer);
  manager.PerformUpdateAndStartGuard();
  ASSERT_TRUE(manager.IsUpdateGuardRunning());

  nc_test::ChildProcess writer(kWriterEnv, "20", "UpdateManagerWriter.WritesUpdatesForItsParent");
  std::string last;
  for (std::string id = writer.Line("writer: "); !id.empty(); id = writer.Line("writer: ")) last = id;
  ASSERT_EQ(writer.Wait(), 0);
  ASSERT_EQ(last, "21");
  ASSERT_TRUE(observer.WaitFor(21));
  EXPECT_TRUE(manager.StopUpdateGuard(20000));  // the thread has ended: its last ID is final
  EXPECT_FALSE(manager.IsUpdateGuardRunning());
  EXPECT_EQ(guard->GetLastUpdateID(), 21);

  // The tree in memory is the one on the share, judged by a canonical XML form.
  {
    auto target = Vo::RefHolder<Vo::Config::XMLFileTarget>::Adopt(
        new Vo::Config::XMLFileTarget(Vo::String((root() / "reader.xml").string().c_str()), true, 0));
    Vo::Config::ConfigArchiveXML archive(target.Get());
    Vo::GuardRead read(tree.GetLock());
    archive.Write(tree);
    target->Close();
  }
  const std::string mine = C14n(root() / "reader.xml");
  ASSERT_FALSE(mine.empty()) << "xmllint (package libxml2-utils) is needed";
  EXPECT_EQ(mine, C14n(Native("NCOMainTree.xml")));
  manager.DetachObserver(&observer);
}

TEST_F(UpdateManagerTest, AWriterKilledAtAnyMomentLeavesTheShareReadable) {
  LogCapture quiet;
  {
    NCMainTree tree;
    UpdateManager manager(tree, kShare, u"Setup", nullptr);
    LoadFixture(tree);
    ASSERT_EQ(manager.WriteFullUpdate(tree), 1);
  }
  nc_test::ChildProcess writer(kWriterEnv, "1000", "UpdateManagerWriter.WritesUpdatesForItsParent");
  ASSERT_FALSE(writer.Line("writer: ").empty());
  writer.Line("writer: ");
  writer.Kill();
  writer.Wait();
  for (const char* file : {"NCOMainTree.xml", "UpdateInfo/NCOUpdateInfo.xml"})
    EXPECT_EQ(testing_support::RunCommand("xmllint --noout '" + Native(file).string() + "' 2>&1").first, 0) << file;
  // A new process takes the configuration and can write on top of it.
  NCMainTree tree;
  UpdateManager manager(tree, kShare, u"Next", nullptr);
  const int id = manager.PerformUpdate();
  EXPECT_GE(id, 3);
  EXPECT_EQ(manager.WriteFullUpdate(tree), 1);
  EXPECT_EQ(manager.GetLocalUpdateID(), id + 1);
}

// The share's folders and files belong to the share folder's group and are writable for it (not
// for others), so that another account of the group can take the locks and write updates.
TEST_F(UpdateManagerTest, TheShareIsWritableForTheGroupOfItsFolder) {
  namespace fs = std::filesystem;
  const bool root_user = ::geteuid() == 0;
  const gid_t group = root_user ? 54321 : ::getegid();  // as root: a group of no other file
  // The share folder as an administrator makes it: the group's, writable for the group.
  fs::create_directories(Native(""));
  if (root_user) {
    ASSERT_EQ(::chown(Native("").c_str(), static_cast<uid_t>(-1), group), 0);
  }
  ASSERT_EQ(::chmod(Native("").c_str(), 02775), 0);
  LogCapture quiet;
  {
    NCMainTree tree;
    UpdateManager manager(tree, kShare, u"Writer", nullptr);
    LoadFixture(tree);
    ASSERT_EQ(manager.WriteFullUpdate(tree), 1);
  }
  const auto check = [&](const char* relative, mode_t mode) {
    struct stat st{};
    ASSERT_EQ(::stat(Native(relative).c_str(), &st), 0) << relative;
    EXPECT_EQ(st.st_mode & 07777, mode) << relative;
    EXPECT_EQ(st.st_gid, group) << relative;
  };
  for (const char* dir : {"MainTreeBackup", "DiffTree", "UpdateInfo"}) check(dir, 02775);
  for (const char* file : {"NCOMainTree.xml", "NCOMainTreeLock.xml", "UpdateInfo/NCOUpdateInfo.xml",
                           "MainTreeBackup/NCOMainTree_1.xml"})
    check(file, 0664);

  if (!root_user) return;  // no second account to be
  // The test's folders above the share may be entered by the other account.
  for (fs::path p = root() / "drive_c" / "Share"; p != root().parent_path(); p = p.parent_path())
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0) << p;

  // Another account of the group: it takes the lock, replaces files and adds new ones.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(54322) != 0) ::_exit(10);
    const auto writable = [&](const char* relative, int flags) {
      const int fd = ::open(Native(relative).c_str(), flags, 0664);
      if (fd < 0) return false;
      ::close(fd);
      return true;
    };
    const bool ok = writable("NCOMainTreeLock.xml", O_WRONLY) && writable("NCOMainTree.xml", O_WRONLY) &&
                    writable("UpdateInfo/NCOUpdateInfo.xml", O_WRONLY) &&
                    writable("DiffTree/NCODiffTree_2.xml", O_WRONLY | O_CREAT) &&
                    ::rename(Native("DiffTree/NCODiffTree_2.xml").c_str(), Native("NCOMainTree.xml").c_str()) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become the other account";
}

// A group the installation names wins over the share folder's (as root: a group nobody holds).
TEST_F(UpdateManagerTest, AGroupTheInstallationNamesOwnsTheShare) {
  std::filesystem::create_directories(Native(""));
  LogCapture quiet;
  const gid_t named = ::geteuid() == 0 ? 54330 : ::getegid();
  HKEY section = IniEntries_Open("Qel Globals", true);
  ASSERT_NE(section, nullptr);
  const std::string text = std::to_string(named);
  ASSERT_EQ(RegSetValueExA(section, "NcoShareGroup", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  IniEntries_CloseKey(section);
  NCMainTree tree;
  UpdateManager manager(tree, kShare, u"Writer", nullptr);
  LoadFixture(tree);
  ASSERT_EQ(manager.WriteFullUpdate(tree), 1);
  for (const char* relative : {"NCOMainTree.xml", "UpdateInfo"}) {
    struct stat st{};
    ASSERT_EQ(::stat(Native(relative).c_str(), &st), 0) << relative;
    EXPECT_EQ(st.st_gid, named) << relative;
  }
}

namespace {

constexpr char kDieAtEnv[] = "VELDRA_NC_DIE_AT";

// The change the dying writer makes, applied to a copy of `tree`.
Vo::RefHolder<NCMainTree> ChangedTree(NCMainTree& tree) {
  Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(tree.Clone());
  changed->GetNCOAdmin().GetNCO(u"BerlinNCO").SetLocationReference(u"Munich");
  changed->GetGlobalVarSet().SetFromText(Vo::String(u"Operator=77"));
  return changed;
}

std::vector<std::filesystem::path> TemporaryFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().extension() == ".tmp") found.push_back(e.path());
  return found;
}

}  // namespace

// Runs only as the child process of the kill test: writes one differential update and is killed
// (SIGKILL, as by an operator) at the given step of writing it.
TEST(UpdateManagerWriter, IsKilledAtAWriteStep) {
  const char* step = std::getenv(kDieAtEnv);
  if (!step) GTEST_SKIP() << "runs as a helper process only";
  LogCapture quiet;
  NCMainTree tree;
  UpdateManager manager(tree, kShare, u"Writer", nullptr);
  manager.PerformUpdate();
  int steps = 0;
  const int dieAt = std::atoi(step);
  UpdateManager::SetWriteStepHook([&] {
    if (++steps == dieAt) raise(SIGKILL);
  });
  Vo::Config::CfgDiffTreeBuilder builder(tree, true);
  ASSERT_EQ(manager.WriteDiffUpdate(*builder.BuildDiffTree(*ChangedTree(tree))), 1);
  UpdateManager::SetWriteStepHook({});
  std::printf("steps: %d\n", steps);
  std::fflush(stdout);
}

TEST_F(UpdateManagerTest, AWriterKilledAtEachStepLeavesAnUpdateThatReadersTakeWhole) {
  // A process that starts after the kill loads the announced update with exactly that update's
  // tree, finds no temporary file left, and a main tree that is the announced one.
  LogCapture quiet;
  NCMainTree fixture;
  LoadFixture(fixture);
  Vo::RefHolder<NCMainTree> changed = Vo::RefHolder<NCMainTree>::Adopt(fixture.Clone());
  {
    Vo::Config::CfgDiffTreeBuilder builder(fixture, true);
    changed->UpdateDiff(*builder.BuildDiffTree(*ChangedTree(fixture)));
  }
  const std::string before = TreeXml(fixture), after = TreeXml(*changed);
  ASSERT_NE(before, after);
  int steps = 0;
  for (int dieAt = 1; steps == 0 || dieAt <= steps + 1; ++dieAt) {
    SCOPED_TRACE("killed at step " + std::to_string(dieAt));
    std::filesystem::remove_all(Native(""));
    {
      NCMainTree tree;
      UpdateManager manager(tree, kShare, u"Setup", nullptr);
      ASSERT_EQ(manager.WriteFullUpdate(fixture), 1);
    }
    nc_test::ChildProcess writer(kDieAtEnv, std::to_string(dieAt), "UpdateManagerWriter.IsKilledAtAWriteStep");
    const std::string done = writer.Line("steps: ");
    const int status = writer.Wait();
    if (!done.empty()) {
      ASSERT_EQ(status, 0);
      steps = std::stoi(done);  // not killed: the number of steps there are
      ASSERT_GT(steps, 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    NCMainTree tree;
    UpdateManager manager(tree, kShare, u"Next", nullptr);
    const int id = manager.PerformUpdate();
    ASSERT_TRUE(id == 1 || id == 2) << id;
    EXPECT_EQ(TreeXml(tree), id == 1 ? before : after) << "update " << id;
    EXPECT_EQ(TemporaryFiles(Native("")), std::vector<std::filesystem::path>{});
    EXPECT_EQ(ShareText(Native("NCOMainTree.xml")),
              ShareText(Native(("MainTreeBackup/NCOMainTree_" + std::to_string(id) + ".xml").c_str())));
    if (dieAt > 40) FAIL() << "the writer never finished";
  }
  EXPECT_GE(steps, 6);  // difference tree, backup, announcement, main tree: a kill before and after each rename
}
