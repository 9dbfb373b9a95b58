// The event log: one line per event and source, and the text of the source's message file.
#include "win32/eventlog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/environment.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/resources.h"

namespace {

class EventLog : public testing_support::RootTest {};

TEST_F(EventLog, ReportsAppendWholeLinesPerSource) {
  HANDLE h = RegisterEventSourceA(nullptr, "TpxApi");
  ASSERT_NE(h, nullptr);
  // This string already ends in a newline. The log must not gain an empty line from it, which
  // would shift the four lines read back below.
  LPCSTR one[] = {"05.09:07:03.045 TpxApi  E 0x00001A2B broken\n"};
  ASSERT_TRUE(ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, one, nullptr));
  // The newline inside the first string has to become a space, and the strings are joined with a
  // bar: "a b | c".
  LPCWSTR two[] = {u"a\nb", u"c"};
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_WARNING_TYPE, 2, 7, nullptr, 2, 0, two, nullptr));
  // 3 is not an event type (error is 1, warning 2, information 4), so the call fails and must
  // leave no line in the file.
  EXPECT_FALSE(ReportEventA(h, 3, 0, 0, nullptr, 1, 0, one, nullptr));
  // Data bytes are logged as lower-case hex in memory order, so these four read back as 0100abff.
  const unsigned char data[] = {0x01, 0x00, 0xAB, 0xFF};
  ASSERT_TRUE(ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, 9, nullptr, 0, sizeof data, nullptr, const_cast<unsigned char*>(data)));
  LPCWSTR three[] = {u"x"};
  // Passes two of the four data bytes, so the line ends in [data 0100] after the string.
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 10, nullptr, 1, 2, three, const_cast<unsigned char*>(data)));
  EXPECT_TRUE(DeregisterEventSource(h));
  EXPECT_FALSE(DeregisterEventSource(h));
  EXPECT_EQ(RegisterEventSourceA("\\\\other", "x"), nullptr);

  std::ifstream in(win32::EventLogFile("TpxApi"));
  std::string l1, l2, l3, l4, l5;
  ASSERT_TRUE(std::getline(in, l1));
  ASSERT_TRUE(std::getline(in, l2));
  ASSERT_TRUE(std::getline(in, l3));
  ASSERT_TRUE(std::getline(in, l4));
  // A fifth line would mean that the refused event had been written after all.
  EXPECT_FALSE(std::getline(in, l5));
  // The time stamp differs from run to run, so its shape is matched and the rest of the line, in
  // group 1, is compared exactly.
  const std::regex head(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l1, m, head)) << l1;
  EXPECT_EQ(m[1].str(), "ERROR 0 0 05.09:07:03.045 TpxApi  E 0x00001A2B broken");
  ASSERT_TRUE(std::regex_match(l2, m, head)) << l2;
  EXPECT_EQ(m[1].str(), "WARNING 2 7 a b | c");
  ASSERT_TRUE(std::regex_match(l3, m, head)) << l3;
  EXPECT_EQ(m[1].str(), "ERROR 0 9 [data 0100abff]");
  ASSERT_TRUE(std::regex_match(l4, m, head)) << l4;
  EXPECT_EQ(m[1].str(), "ERROR 0 10 x [data 0100]");
  // The slashes become underscores and one more stands before the leading dots, so this source
  // name stays a plain file name inside the eventlog directory.
  EXPECT_EQ(win32::EventLogFile("../x/y").filename(), "_.._x_y.log");
  EXPECT_EQ(win32::EventLogFile("../x/y").parent_path(), root() / "eventlog");
}


// The lines of a source's file, each without its time stamp.
std::vector<std::string> LoggedEvents(const std::string& source) {
  std::ifstream in(win32::EventLogFile(source));
  std::vector<std::string> lines;
  const std::regex head(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*))");
  std::smatch m;
  // A line without a proper time stamp is kept with a "bad: " prefix, so the caller's comparison
  // fails and shows it.
  for (std::string l; std::getline(in, l);) lines.push_back(std::regex_match(l, m, head) ? m[1].str() : "bad: " + l);
  return lines;
}

// A message table as a module holds it: one block of ids 7 and 8, UTF-16 entries.
std::vector<unsigned char> MessageTable() {
  std::vector<unsigned char> t;
  // Writes the value low byte first, as the table format requires whatever the host's byte order.
  const auto dword = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  const auto entry = [&](const std::u16string& text) {
    // Four header bytes plus two per character and terminating null, rounded up to a multiple of
    // four. The "Port" text has 26 characters: 4 + 2 * 27 = 58, stored as 60, with the last two
    // bytes zero.
    const std::size_t length = (4 + 2 * (text.size() + 1) + 3) / 4 * 4, start = t.size();
    t.push_back(static_cast<unsigned char>(length));
    t.push_back(static_cast<unsigned char>(length >> 8));
    // The flags word: 1 marks the text as UTF-16.
    t.push_back(1);
    t.push_back(0);
    for (char16_t c : text) {
      t.push_back(static_cast<unsigned char>(c));
      t.push_back(static_cast<unsigned char>(c >> 8));
    }
    while (t.size() < start + length) t.push_back(0);
  };
  // The header is the number of blocks, then the block's lowest id, highest id and the offset of
  // its entries. These four dwords take 16 bytes, so the entries start at 16. Entries carry no id:
  // the first belongs to 7, the next to 8.
  dword(1);
  dword(7);
  dword(8);
  dword(16);
  entry(u"Port %1 failed: %2 (%3).\r\n");
  entry(u"Plain text.\r\n");
  return t;
}

TEST_F(EventLog, TextsComeFromTheSourcesMessageFile) {
  // Static storage keeps the bytes that the resource entry points to alive beyond this test body.
  static const std::vector<unsigned char> table = MessageTable();
  HMODULE m = win32::RegisterResourceModule("events_test.dll");
  // 11 is RT_MESSAGETABLE, the resource type of message tables.
  const win32::ResourceEntry entries[] = {{MAKEINTRESOURCEW(11), MAKEINTRESOURCEW(1), 0x0409, table.data(),
                                           static_cast<DWORD>(table.size())}};
  win32::RegisterResources(m, entries, 1);
  // A file the program does not hold is passed over; the name may use the environment.
  SetEnvironmentVariableW(u"EVENTS_DIR", u"C:\\Program Files\\Veldra");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Texts", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The second name expands to a full path, while the module was registered under its bare file
  // name; the two must still be matched.
  const std::u16string files = u"missing.dll;%EVENTS_DIR%\\events_test.dll";
  // The size is in bytes and includes the terminating null, hence two per character and one
  // character more.
  ASSERT_EQ(RegSetValueExW(key, u"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(files.c_str()),
                           static_cast<DWORD>(2 * (files.size() + 1))),
            ERROR_SUCCESS);
  RegCloseKey(key);

  HANDLE h = RegisterEventSourceW(nullptr, u"Texts");
  ASSERT_NE(h, nullptr);
  LPCWSTR two[] = {u"ZBFAX:", u"busy"};
  // Two strings fill %1 and %2. Nothing is given for %3, so it stays in the text as written, and
  // the message's closing line break is dropped.
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 7, nullptr, 2, 0, two, nullptr));
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_INFORMATION_TYPE, 0, 8, nullptr, 0, 0, nullptr, nullptr));
  // Without a message text the strings themselves are logged, joined as for a source that has no
  // message file.
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 9, nullptr, 2, 0, two, nullptr));  // not in the table
  DeregisterEventSource(h);
  EXPECT_EQ(LoggedEvents("Texts"), (std::vector<std::string>{"ERROR 0 7 Port ZBFAX: failed: busy (%3).",
                                                             "INFORMATION 0 8 Plain text.", "ERROR 0 9 ZBFAX: | busy"}));
  win32::ClearResources(m);
}

}  // namespace
