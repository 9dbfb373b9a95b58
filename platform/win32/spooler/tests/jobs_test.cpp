// Raw jobs through a port monitor, AddJob/ScheduleJob, and job information and control.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "spool_fixture.h"
#include "spool_internal.h"
#include "ui_driver/printing.h"

namespace spooler_test {
namespace {

class Jobs : public SpoolTest {};

// Byte i is (i * 7 + i / 251) mod 256: 0 for i = 0, 7 for i = 1, 222 for i = 251. The i / 251 part
// keeps the data from repeating every 256 bytes (byte 256 is 1, not 0), so a lost, doubled or
// misplaced block shows up in a comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xff);
  return s;
}

// A raw job of `chunks`; answers its id.
DWORD PrintRaw(HANDLE h, const std::u16string& doc, const std::vector<std::string>& chunks, int pages = 1) {
  // Copies, because DOC_INFO_1W takes pointers to writable strings. The document is left open on
  // return: the caller ends it with EndDocPrinter, or closes the handle to cancel it.
  std::u16string d = doc, type = u"RAW";
  DOC_INFO_1W di{d.data(), nullptr, type.data()};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  EXPECT_NE(job, 0u) << GetLastError();
  for (int p = 0; p < pages; ++p) {
    EXPECT_TRUE(StartPagePrinter(h));
    // Each page sends all the chunks again, so the job's size is the sum of the chunks times the
    // pages.
    for (auto& c : chunks) {
      DWORD written = 0;
      EXPECT_TRUE(WritePrinter(h, const_cast<char*>(c.data()), DWORD(c.size()), &written));
      EXPECT_EQ(written, c.size());
    }
    EXPECT_TRUE(EndPagePrinter(h));
  }
  return job;
}

TEST_F(Jobs, MonitorReceivesTheRawBytesOnTheSpoolerThreadAsTheOwner) {
  AddTestMonitor();
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Fax", u"TEST:"));
  HANDLE h = Open(u"Fax");
  std::vector<std::string> chunks = {Pattern(3000), Pattern(1), Pattern(6000)};
  DWORD job = PrintRaw(h, u"Fax document", chunks);
  // The log is read right after this without waiting, so the test relies on EndDocPrinter
  // returning only once the monitor has finished, although the monitor runs on another thread.
  ASSERT_TRUE(EndDocPrinter(h)) << GetLastError();
  ClosePrinter(h);
  auto& log = Log();
  EXPECT_EQ(log.data, chunks[0] + chunks[1] + chunks[2]);
  // The chunks add up to 3000 + 1 + 6000 = 9001 bytes, which need at least ten calls.
  EXPECT_GT(log.chunks.size(), 9u);  // 1000 bytes at most per call: the spooler wrote the rest again
  EXPECT_EQ(log.printer, u"Fax");
  EXPECT_EQ(log.document, u"Fax document");
  EXPECT_EQ(log.job, job);
  EXPECT_NE(log.thread, std::this_thread::get_id());
  EXPECT_EQ(log.fsuid, geteuid());
  // WritePort is left out and neighbouring repeats are folded, so the expected order does not
  // depend on how many pieces the data went out in.
  std::vector<std::string> order;
  for (auto& c : log.calls)
    if (c != "WritePort" && (order.empty() || order.back() != c)) order.push_back(c);
  EXPECT_EQ(order, (std::vector<std::string>{"Initialize", "OpenPort", "StartDocPort", "EndDocPort", "ClosePort"}));
  auto rec = win32::spooler::FindJob(job);
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->status & JOB_STATUS_PRINTED);  // SetJob from the monitor's EndDocPort
  EXPECT_TRUE(log.reported);
  EXPECT_EQ(log.owner, rec->user);
  EXPECT_EQ(rec->size, 9001u);
}

TEST_F(Jobs, MonitorWritesItsFilesAsTheJobOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "printing as another user needs a spooler running as root";
  AddTestMonitor();
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Fax", u"TEST:"));
  HANDLE h = Open(u"Fax", PRINTER_ALL_ACCESS);
  // The pause keeps the job in the spool after EndDocPrinter, which leaves time to rewrite its
  // owner before delivery.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DWORD job = PrintRaw(h, u"Someone else's fax", {"data"});
  ASSERT_TRUE(EndDocPrinter(h));
  // The held job belongs to another user, as a job spooled for them would.
  auto rec = win32::spooler::LoadJob(job);
  ASSERT_TRUE(rec);
  const uid_t nobody = 65534;
  rec->owner = nobody;
  ASSERT_TRUE(win32::spooler::SaveJob(*rec));
  char tmpl[] = "/tmp/veldra-spool-owner-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // mkdtemp makes the folder for its creator alone; the monitor, working under the other user's
  // id, could not create its file there.
  std::filesystem::permissions(tmpl, std::filesystem::perms::all);
  Log().writeDir = tmpl;
  // Resuming sends the held job out before the call returns, so the checks below need no wait.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_EQ(Log().fsuid, nobody);
  struct stat st {};
  std::string written = std::string(tmpl) + "/job" + std::to_string(job) + ".out";
  ASSERT_EQ(stat(written.c_str(), &st), 0);
  // A new file belongs to the fsuid of the thread that creates it, so this proves the switch had
  // effect on disk as well as in the log.
  EXPECT_EQ(st.st_uid, nobody);
  // The monitor's report reached the job record, which only the spooler may write.
  EXPECT_TRUE(Log().reported);
  // Only the uid in the record was changed; the user name saved with the job is still the original
  // one, and that is what the monitor is told.
  EXPECT_EQ(Log().owner, rec->user);
  // The spooler's own thread is itself again afterwards.
  Log().Reset();
  // The printer is running again, so this job goes out at once, with the test's own user as owner.
  PrintRaw(h, u"mine", {"x"});
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(Log().fsuid, 0u);
  std::filesystem::remove_all(tmpl);
  ClosePrinter(h);
}

TEST_F(Jobs, AddJobSpoolFileGoesOutWhenScheduled) {
  AddTestMonitor();
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Fax", u"TEST:"));
  HANDLE h = Open(u"Fax");
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size; the second gets the job id and the
  // path to write to.
  EXPECT_FALSE(AddJobW(h, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(AddJobW(h, 1, buf.data(), needed, &needed));
  auto* info = reinterpret_cast<ADDJOB_INFO_1W*>(buf.data());
  std::string path = win32::Utf16ToUtf8(info->Path);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before ScheduleJob reads it.
  std::ofstream(path, std::ios::binary) << "raw spool bytes";
  // An id that AddJob did not give out is refused, and the refusal must leave the real job ready
  // to be scheduled.
  EXPECT_FALSE(ScheduleJob(h, info->JobId + 1000));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_ADDJOB);
  ASSERT_TRUE(ScheduleJob(h, info->JobId));
  EXPECT_EQ(Log().data, "raw spool bytes");
  // The spool file is removed once its data has been delivered.
  EXPECT_FALSE(std::filesystem::exists(path));
  ClosePrinter(h);
}

TEST_F(Jobs, FailedStartDocPortLeavesAJobInErrorThatRestarts) {
  AddTestMonitor();
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Fax", u"TEST:"));
  HANDLE h = Open(u"Fax");
  Log().failStartDoc = true;
  DWORD job = PrintRaw(h, u"doc", {"abc"});
  // The monitor's refusal comes back through EndDocPrinter, while StartDocPrinter and the writes
  // before it succeed because they only spool.
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  auto rec = win32::spooler::FindJob(job);
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->status & JOB_STATUS_ERROR);
  EXPECT_TRUE(std::filesystem::exists(rec->data));  // nothing is lost
  // Clears the log and the forced failure, so the restart can deliver the data kept from the first
  // attempt.
  Log().Reset();
  ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_RESTART));
  EXPECT_EQ(Log().data, "abc");
  ClosePrinter(h);
}

TEST_F(Jobs, HeldJobsAreListedPausedResumedAndCancelled) {
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Office PDF", u"PDF:", 2100, 2970, 300, OutDir()));
  // Two handles of the same user that differ only in access: pausing the printer needs the
  // administrator's one, while printing and controlling one's own jobs works with the plain one.
  HANDLE admin = Open(u"Office PDF", PRINTER_ALL_ACCESS);
  HANDLE user = Open(u"Office PDF");
  EXPECT_FALSE(SetPrinterW(user, 0, nullptr, PRINTER_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_PAUSE));
  // Two pages of the three bytes "one", which is where the size of 6 and the page count of 2 below
  // come from.
  DWORD first = PrintRaw(user, u"First", {"one"}, 2);
  ASSERT_TRUE(EndDocPrinter(user));
  DWORD second = PrintRaw(user, u"Second", {"two"});
  ASSERT_TRUE(EndDocPrinter(user));

  DWORD count = 0;
  auto buf = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumJobsW(user, 0, 10, 2, b, cb, n, &count); });
  ASSERT_EQ(count, 2u);
  auto* jobs = reinterpret_cast<JOB_INFO_2W*>(buf.data());
  EXPECT_EQ(jobs[0].JobId, first);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"First");
  EXPECT_EQ(std::u16string(jobs[0].pUserName), win32::spooler::FindJob(first)->user);
  EXPECT_FALSE(std::u16string(jobs[0].pUserName).empty());
  EXPECT_EQ(jobs[0].TotalPages, 2u);
  EXPECT_EQ(jobs[0].Size, 6u);
  // Positions count from 1 in the order the jobs were submitted.
  EXPECT_EQ(jobs[0].Position, 1u);
  EXPECT_EQ(jobs[1].Position, 2u);
  auto one = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return GetJobW(user, second, 1, b, cb, n); });
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W*>(one.data())->pDocument), u"Second");
  // An unsupported level is reported as such, before the missing buffer is.
  EXPECT_FALSE(EnumJobsW(user, 0, 10, 3, nullptr, 0, &count, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  // The first job is held on its own; the printer resumes and only the second goes out.
  ASSERT_TRUE(SetJobW(user, first, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_RESUME));
  // Raw data sent to this printer lands in its output folder under the document's name with ".prn"
  // added.
  EXPECT_TRUE(std::filesystem::exists(out / "Second.prn"));
  EXPECT_FALSE(std::filesystem::exists(out / "First.prn"));
  ASSERT_TRUE(SetJobW(user, first, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_FALSE(std::filesystem::exists(out / "First.prn"));
  // A cancelled job is gone for GetJobW, yet its record stays in the spool marked as deleted, as
  // the check of the status below shows.
  EXPECT_FALSE(GetJobW(user, first, 1, nullptr, 0, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ui::Printing::Jobs().front().status & JOB_STATUS_DELETED);
  // Job control of a job that is gone, and an unknown command.
  EXPECT_FALSE(SetJobW(user, first, 0, nullptr, JOB_CONTROL_RESUME));
  EXPECT_FALSE(SetJobW(user, second, 0, nullptr, 99));
  ClosePrinter(user);
  ClosePrinter(admin);
}

TEST_F(Jobs, AnotherUsersJobIsTheirsOrTheAdministrators) {
  HANDLE admin = Open(u"PDF", PRINTER_ALL_ACCESS), user = Open(u"PDF");
  ASSERT_TRUE(SetPrinterW(admin, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DWORD job = PrintRaw(user, u"theirs", {"x"});
  ASSERT_TRUE(EndDocPrinter(user));
  auto rec = win32::spooler::LoadJob(job);
  // Any uid other than the caller's makes the job foreign, so this test needs neither root nor a
  // second account.
  rec->owner = geteuid() + 1;
  ASSERT_TRUE(win32::spooler::SaveJob(*rec));
  for (DWORD command : {JOB_CONTROL_PAUSE, JOB_CONTROL_CANCEL, JOB_CONTROL_RESTART}) {
    EXPECT_FALSE(SetJobW(user, job, 0, nullptr, command));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // The caller is the same user as before; what allows the cancel is the access the handle was
  // opened with.
  EXPECT_TRUE(SetJobW(admin, job, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_TRUE(win32::spooler::FindJob(job)->status & JOB_STATUS_DELETED);
  ClosePrinter(user);
  ClosePrinter(admin);
}

TEST_F(Jobs, RawCallsNeedAnOpenDocument) {
  HANDLE h = Open(u"PDF");
  DWORD written = 0;
  char byte = 'x';
  EXPECT_FALSE(WritePrinter(h, &byte, 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  EXPECT_FALSE(EndDocPrinter(h));
  // A datatype the spooler does not take is refused at the start. The handle stays usable, as
  // PrintRaw opens a document on it next.
  std::u16string doc = u"d", type = u"NT EMF 1.008";
  DOC_INFO_1W di{doc.data(), nullptr, type.data()};
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
  // A handle closed with an open document cancels it.
  DWORD job = PrintRaw(h, u"left open", {"abc"});
  ClosePrinter(h);
  EXPECT_TRUE(win32::spooler::FindJob(job)->status & JOB_STATUS_DELETED);
  // The closed handle itself is now refused, a different error from the missing document above.
  EXPECT_FALSE(WritePrinter(h, &byte, 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Jobs, PortsMonitorsAndTheSettingsExchange) {
  AddTestMonitor();
  DWORD count = 0;
  auto ports = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumPortsW(nullptr, 2, b, cb, n, &count); });
  std::vector<std::u16string> names, monitors;
  // Copied into strings because the structures point into the fetched buffer.
  for (DWORD i = 0; i < count; ++i) {
    names.emplace_back(reinterpret_cast<PORT_INFO_2W*>(ports.data())[i].pPortName);
    monitors.emplace_back(reinterpret_cast<PORT_INFO_2W*>(ports.data())[i].pMonitorName);
  }
  // The test monitor's port follows the two that are there without it, so back() below is its
  // monitor.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"PDF:", u"FILE:", u"TEST:"}));
  EXPECT_EQ(monitors.back(), u"Test Monitor");
  auto mons = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumMonitorsW(nullptr, 2, b, cb, n, &count); });
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<MONITOR_INFO_2W*>(mons.data())[1].pDLLName), u"testmon.dll");

  // Both calls share a signature and take the same way through the monitor: an exchange is opened,
  // the call's own name goes over as the data name with the port as input, and the exchange is
  // closed again, even though no handle is seen here.
  struct Case {
    BOOL (*call)(LPWSTR, HWND, LPWSTR);
    const char16_t* data;
  } cases[] = {{ConfigurePortW, u"ConfigurePort"}, {DeletePortW, u"DeletePort"}};
  for (auto& c : cases) {
    Log().Reset();
    std::u16string port = u"TEST:";
    ASSERT_TRUE(c.call(nullptr, nullptr, port.data())) << GetLastError();
    EXPECT_EQ(Log().xcvData, c.data);
    EXPECT_EQ(Log().xcvInput, u"TEST:");
    EXPECT_EQ(Log().calls.back(), "XcvClosePort");
    std::u16string unknown = u"NOPE:";
    EXPECT_FALSE(c.call(nullptr, nullptr, unknown.data()));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
  }
  // Adding a port goes to the monitor named; an unknown monitor is refused.
  std::u16string monitorName = u"Test Monitor", noMonitor = u"No Monitor";
  Log().Reset();
  ASSERT_TRUE(AddPortW(nullptr, nullptr, monitorName.data()));
  EXPECT_EQ(Log().xcvData, u"AddPort");
  EXPECT_FALSE(AddPortW(nullptr, nullptr, noMonitor.data()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINT_MONITOR);
  // An exchange opened by name answers the monitor's status.
  HANDLE x = nullptr;
  // The part after ",XcvPort " names the port, and the monitor receives just "TEST:".
  std::u16string object = u",XcvPort TEST:";
  ASSERT_TRUE(OpenPrinterW(object.data(), &x, nullptr));
  DWORD needed = 0, status = 0;
  // Two results: the call succeeds because the monitor was reached, and the monitor's own refusal
  // arrives in status.
  ASSERT_TRUE(XcvDataW(x, u"Unknown", nullptr, 0, nullptr, 0, &needed, &status));
  EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Log().xcvObject, u"TEST:");
  ClosePrinter(x);
  // A second monitor of the same name, or a module that is none.
  std::u16string name = u"Test Monitor", env = u"Windows x64", dll = u"testmon.dll", other = u"Other",
                 missing = u"no-such-monitor.dll";
  MONITOR_INFO_2W again{name.data(), env.data(), dll.data()}, bad{other.data(), env.data(), missing.data()};
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&again)));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&bad)));
}

TEST_F(Jobs, MonitorOfTheOlderExportSet) {
  // Only makes the modules known. The monitor is added here by hand, since this test needs the
  // other DLL.
  RegisterTestMonitorModule();
  std::u16string name = u"Old Monitor", env = u"Windows x64", dll = u"classicmon.dll";
  MONITOR_INFO_2W mi{name.data(), env.data(), dll.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi))) << GetLastError();
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Old fax", u"OLD:"));
  HANDLE h = Open(u"Old fax");
  PrintRaw(h, u"doc", {Pattern(2500)});
  ASSERT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  EXPECT_EQ(Log().data, Pattern(2500));
  // This module is started through InitializeMonitor, where the first test's monitor logs
  // "Initialize".
  EXPECT_EQ(Log().calls.front(), "InitializeMonitor");
  std::u16string port = u"OLD:";
  ASSERT_TRUE(ConfigurePortW(nullptr, nullptr, port.data()));
  // Here the port is configured by the module's own ConfigurePort, with no exchange opened or
  // closed around it.
  EXPECT_EQ(Log().calls.back(), "ConfigurePort");
  EXPECT_EQ(Log().xcvInput, u"OLD:");
}

TEST_F(Jobs, DosDevicesStackTheirTargets) {
  EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"ZBFAX", u"\\Device\\NamedPipe\\Spooler\\ZBFAX"));
  EXPECT_TRUE(DefineDosDeviceW(0, u"ZBFAX", u"C:\\fax"));
  WCHAR buf[128];
  DWORD n = QueryDosDeviceW(u"ZBFAX", buf, 128);
  // The newest definition comes first, each target ends in a zero and one more zero ends the list:
  // 6 + 1 + 31 + 1 + 1 = 40 units. The explicit length keeps the zeros inside the expected string.
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"C:\\fax\0\\Device\\NamedPipe\\Spooler\\ZBFAX\0\0", n));
  // Five units cannot hold the list, and the answer is 0, not a shortened list.
  EXPECT_EQ(QueryDosDeviceW(u"ZBFAX", buf, 5), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The exact match takes out the older definition from beneath the newer one, so C:\fax stays and
  // the name still exists.
  EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE | DDD_RAW_TARGET_PATH, u"ZBFAX",
                               u"\\Device\\NamedPipe\\Spooler\\ZBFAX"));
  // A null name lists the device names instead of targets: five letters and two zeros make 7.
  n = QueryDosDeviceW(nullptr, buf, 128);
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"ZBFAX\0\0", 7));
  // Without a target the remaining definition goes, and the name with it, so a further removal
  // fails.
  EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"ZBFAX", nullptr));
  EXPECT_EQ(QueryDosDeviceW(u"ZBFAX", buf, 128), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"ZBFAX", nullptr));
  // Names that are empty or contain a backslash are refused.
  EXPECT_FALSE(DefineDosDeviceW(0, u"", u"x"));
  EXPECT_FALSE(DefineDosDeviceW(0, u"A\\B", u"x"));
}

}  // namespace
}  // namespace spooler_test
