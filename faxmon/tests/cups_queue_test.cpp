// A fax queue of a private cupsd (own ServerRoot and socket): a PDF printed with lp goes through
// CUPS's raster filters, our filter and our backend, and the fax reaches the printing user's
// launcher.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "monitor_fixture.h"
#include "testing/private_cupsd.h"
#include "testing/run_command.h"
#include "testing/wait.h"

namespace faxmon_test {
namespace {

namespace fs = std::filesystem;

class CupsQueue : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    for (auto tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/lib/cups/daemon/cups-exec",
                      "/usr/lib/cups/filter/pdftopdf", "/usr/lib/cups/filter/gstoraster"})
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing: install cups, cups-client and cups-filters";
    if (geteuid() != 0) GTEST_SKIP() << "the backend runs as root only under a cupsd started by root";
    dir = root() / "cups";
    for (auto sub : {"tmp", "bin/filter", "bin/backend"}) fs::create_directories(dir / sub);
    for (auto p : {root(), dir, dir / "bin", dir / "bin" / "filter", dir / "bin" / "backend"})
      fs::permissions(p, fs::perms(0755));
    // The filters run as the user lp and write their temporary files here.
    fs::permissions(dir / "tmp", fs::perms(01777));
    for (auto f : {"pdftopdf", "gstoraster"})
      fs::create_symlink(std::string("/usr/lib/cups/filter/") + f, dir / "bin/filter" / f);
    const std::string built = VELDRA_BINARY_DIR "/faxmon/";
    fs::create_symlink(built + "zbfax-rastertofax", dir / "bin/filter/zbfax-rastertofax");
    // Mode 0700: CUPS runs the backend as root, and it acts as the job's owner.
    fs::copy_file(built + "zbfax", dir / "bin/backend/zbfax");
    fs::permissions(dir / "bin/backend/zbfax", fs::perms(0700));
    std::string error;
    ASSERT_TRUE(cupsd.Start(dir, "debug", "SetEnv VELDRA_ROOT " + root().string() + "\nSetEnv ASAN_OPTIONS detect_leaks=0\n",
                            &error))
        << error;
    server = "CUPS_SERVER='" + cupsd.socket().string() + "' ";
    if (testing_support::RunCommand(server + "/usr/bin/lpstat -r 2>&1").second.find("is running") == std::string::npos)
      GTEST_SKIP() << "cupsd did not start here: " << Log();
  }

  void TearDown() override {
    cupsd.Stop();
    MonitorTest::TearDown();
  }

  std::string Log() const { return cupsd.Log(); }

  // The fax queue and a one-page PDF to print on it.
  std::string AddQueueAndDocument() {
    auto [rc, text] = testing_support::RunCommand(server + "/usr/sbin/lpadmin -p Fax -E -v 'zbfax:/ZBFAX:?printer=Fax%20Tiff' -P " +
                                                  VELDRA_SOURCE_DIR "/faxmon/cups/zbfax.ppd 2>&1");
    EXPECT_EQ(rc, 0) << text;
    const std::string ps = (dir / "doc.ps").string(), pdf = (dir / "doc.pdf").string();
    std::ofstream(ps) << "%!PS\n/Helvetica findfont 30 scalefont setfont 72 700 moveto (Offer) show showpage\n";
    EXPECT_EQ(testing_support::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + ps).first,
              0);
    fs::permissions(pdf, fs::perms(0644));
    return pdf;
  }

  // An ordinary account of the machine, acting through setpriv; the fax folder and the shared
  // run folders are open to it as they are on a machine in use.
  std::string AsOrdinaryUser() {
    const passwd* pw = getpwuid(kOrdinaryUid);
    if (!pw || access("/usr/bin/setpriv", X_OK) != 0) return {};
    ordinaryName = pw->pw_name;
    fs::permissions(faxDir, fs::perms(01777));
    for (auto p : {root() / "run", root() / "run" / "pipe"}) {
      fs::create_directories(p);
      fs::permissions(p, fs::perms(01777));
    }
    return "/usr/bin/setpriv --reuid=" + std::to_string(kOrdinaryUid) + " --regid=" + std::to_string(kOrdinaryUid) +
           " --clear-groups ";
  }
  static constexpr uid_t kOrdinaryUid = 65534;
  std::string ordinaryName;

  fs::path dir;
  std::string server;
  testing_support::PrivateCupsd cupsd;
};

TEST_F(CupsQueue, APdfPrintedWithLpReachesThePrintersLauncherAsATiffFax) {
  auto [rc, text] = testing_support::RunCommand(server + "/usr/sbin/lpadmin -p Fax -E -v 'zbfax:/ZBFAX:?printer=Fax%20Tiff' -P " +
                                                VELDRA_SOURCE_DIR "/faxmon/cups/zbfax.ppd 2>&1");
  ASSERT_EQ(rc, 0) << text;
  const std::string ps = (dir / "doc.ps").string(), pdf = (dir / "doc.pdf").string();
  std::ofstream(ps) << "%!PS\n/Helvetica findfont 30 scalefont setfont 72 700 moveto (Offer) show showpage\n";
  ASSERT_EQ(testing_support::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + ps).first,
            0);
  SetSetting(u"SendMethod", 7);
  PipeLauncher launcher(user, 1, 0);
  auto [lrc, ltext] = testing_support::RunCommand(server + "/usr/bin/lp -d Fax -t 'C:\\Letters\\Offer 2024.doc' " +
                                                  pdf + " 2>&1");
  ASSERT_EQ(lrc, 0) << ltext;
  ASSERT_TRUE(launcher.WaitFor(1)) << Log();
  EXPECT_EQ(launcher.received[0].command, 7);
  EXPECT_STREQ(launcher.received[0].path, "C:\\Faxes\\2024.TIF");
  auto [trc, info] = testing_support::RunCommand("tiffinfo -D " + faxDir + "/2024.TIF 2>&1");
  EXPECT_EQ(trc, 0) << info;
  EXPECT_NE(info.find("Image Width: 1728"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
}

// A job of an ordinary account: the backend reads the machine's settings as root and writes the
// fax as that account, which its own launcher (a peer process of that account) receives.
TEST_F(CupsQueue, AnOrdinaryUsersJobReachesThatUsersLauncher) {
  const std::string as = AsOrdinaryUser();
  if (as.empty()) GTEST_SKIP() << "needs setpriv and an account 65534";
  const std::string pdf = AddQueueAndDocument();
  SetSetting(u"SendMethod", 7);
  FILE* peer = popen((as + "/usr/bin/python3 " VELDRA_SOURCE_DIR "/faxmon/tests/pipe_peer.py '" + root().string() +
                      "' veldralauncher_" + ordinaryName + " 1")
                         .c_str(),
                     "r");
  ASSERT_NE(peer, nullptr);
  char line[512] = {};
  ASSERT_TRUE(fgets(line, sizeof line, peer));
  ASSERT_STREQ(line, "ready\n");
  auto [rc, text] = testing_support::RunCommand(as + "/usr/bin/env " + server + "/usr/bin/lp -d Fax -t 'C:\\Letters\\Offer 2024.doc' " +
                                                pdf + " 2>&1");
  ASSERT_EQ(rc, 0) << text;
  std::string record;
  while (fgets(line, sizeof line, peer)) record += line;
  EXPECT_EQ(pclose(peer), 0);
  EXPECT_EQ(record, "7|C:\\Faxes\\2024.TIF|0\n") << Log();
  struct stat st {};
  ASSERT_EQ(stat((faxDir + "/2024.TIF").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOrdinaryUid);
  auto [trc, info] = testing_support::RunCommand("tiffinfo -D " + faxDir + "/2024.TIF 2>&1");
  EXPECT_EQ(trc, 0) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
}

// No launcher of the job's owner answers: the fax is not reported printed. The backend tells
// CUPS to try the job again later; the job waits in the queue and the printer stays enabled.
TEST_F(CupsQueue, AFaxNoLauncherTookStaysQueuedForAnotherTry) {
  const std::string as = AsOrdinaryUser();
  if (as.empty()) GTEST_SKIP() << "needs setpriv and an account 65534";
  const std::string pdf = AddQueueAndDocument();
  SetSetting(u"SendMethod", 7);
  auto [rc, text] = testing_support::RunCommand(as + "/usr/bin/env " + server + "/usr/bin/lp -d Fax -t offer " + pdf + " 2>&1");
  ASSERT_EQ(rc, 0) << text;
  const std::string told = "the fax could not be handed to the launcher of " + ordinaryName;
  ASSERT_TRUE(testing_support::PollUntil([&] { return Log().find(told) != std::string::npos; })) << Log();
  // The job is still there to be printed (not completed), and nothing stopped the queue.
  EXPECT_TRUE(testing_support::PollUntil([&] {
    return testing_support::RunCommand(server + "/usr/bin/lpstat -W completed -o Fax 2>&1").second.empty() &&
           testing_support::RunCommand(server + "/usr/bin/lpstat -W not-completed -o Fax 2>&1").second.find("Fax-") !=
               std::string::npos;
  })) << Log();
  EXPECT_EQ(testing_support::RunCommand(server + "/usr/bin/lpstat -p Fax 2>&1").second.find("disabled"), std::string::npos);
  EXPECT_FALSE(fs::exists(faxDir + "/offer.TIF"));
}

}  // namespace
}  // namespace faxmon_test
