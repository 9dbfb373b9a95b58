// A directory library connected, without processes, to the test server's directory service: the
// library's call is replaced by one that hands each request to an in-process DirectoryService
// (or to a scripted answer) and copies the answer back as the client library would. Result files
// are written to the test's own folder. Every request body is kept for inspection.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dba/directory.h"
#include "dba/entries.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "win32/crt_printf.h"

namespace dba_test {

// One request as FakeCall saw it. Only the first object's bytes are kept, and a request without
// objects leaves the body empty.
struct SentRequest {
  std::uint32_t request_type = 0;
  std::string third_address;
  std::string body;  // the one object's data
};

// A static inside an inline function is one object for the whole test program, so the list
// outlives a test and SetUp has to clear it.
inline std::vector<SentRequest>& Sent() {
  static std::vector<SentRequest> sent;
  return sent;
}
inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
// Answers requests; by default the directory service of the fixture.
inline std::function<testing_server::Message(const testing_server::Message&)>& Responder() {
  static std::function<testing_server::Message(const testing_server::Message&)> responder;
  return responder;
}
inline std::filesystem::path& FileFolder() {
  static std::filesystem::path folder;
  return folder;
}

inline int CaptureLog(int level, int, const char* format, va_list args) {
  char line[512];
  _vsnprintf(line, sizeof line - 1, format, args);
  // _vsnprintf writes no terminator when the text fills the 511 characters it is given, so the
  // last byte is set here before the line is used as a string.
  line[sizeof line - 1] = '\0';
  LogLines().push_back(std::to_string(level) + " " + line);
  return 0;
}

// The library's call: request bytes → Message → responder → flat answer in the caller's buffer.
inline bool FakeCall(const void* request, void* answer, std::uint32_t) {
  const std::size_t size = SMI_Size(request, SMI_MAX_SIZE);
  testing_server::Message m;
  if (!size || !SmiHeader::Read(request, size, m.header)) return false;
  SentRequest sent{m.header.request_type, SmiHeader::Text(m.header.third_address), {}};
  for (int i = 0;; ++i) {
    const std::uint8_t* o = SMI_GetObject(request, size, i);
    if (!o) break;
    const SmiObjectHead head = SmiObjectHead::Read(o);
    testing_server::Object obj;
    obj.tag = head.tag;
    obj.type = head.type;
    obj.data.assign(reinterpret_cast<const char*>(o + SMI_OBJECT_HEAD_SIZE), head.length);
    if (i == 0) sent.body = obj.data;
    m.objects.push_back(obj);
  }
  // Recorded before the responder runs, so a request whose answer fails can still be inspected,
  // and the count used in the result file's name starts at 1.
  Sent().push_back(sent);
  const testing_server::Message reply = Responder()(m);
  std::vector<SMI_OBJDESC> objects;
  std::vector<std::string> names;
  // The descriptors below keep c_str() pointers into this vector. Without the reserve, a push_back
  // could move the strings and leave earlier pointers dangling before the answer is built.
  names.reserve(reply.objects.size());
  for (const auto& o : reply.objects) {
    SMI_OBJDESC d;
    d.tag = o.tag;
    d.type = o.type;
    if (o.is_file()) {
      names.push_back((FileFolder() / ("result" + std::to_string(Sent().size()) + ".dat")).string());
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the library learns its name.
      std::ofstream(names.back(), std::ios::binary) << o.data;
      // For a file the length counts the content's bytes while data points to the path, so the two
      // do not describe the same text.
      d.length = static_cast<std::uint32_t>(o.data.size());
      d.data = names.back().c_str();
    } else {
      d.length = static_cast<std::uint32_t>(o.data.size());
      d.data = o.data.data();
    }
    objects.push_back(d);
  }
  SmiMessagePtr flat(SMI_GenAnswerObjects(request, static_cast<int>(objects.size()), objects.data(),
                                          reply.header.status));
  // A null answer counts as size 0, so a reply that cannot be flattened makes the call fail with
  // the caller's buffer untouched.
  const std::size_t n = flat ? SMI_Size(flat.get(), SMI_MAX_SIZE) : 0;
  if (!n) return false;
  std::memcpy(answer, flat.get(), n);
  return true;
}

// Gives each test a fresh directory service and a library initialised as system SYS with user
// ALICE. The library's hooks and the lists above are global, so SetUp resets them and TearDown
// unhooks whatever points into this object.
class DirectoryTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    Sent().clear();
    LogLines().clear();
    FileFolder() = root();
    Responder() = [this](const testing_server::Message& m) { return directory_.Answer(m); };
    dba::SetCallForTesting(&FakeCall);
    DBA_SetLogHook(&CaptureLog);
    // While initialised the library keeps its first system name, so state left by another test has
    // to end before SYS can take effect.
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("SYS", 1));
    tpx::set_user_address("SYS", "ALICE");
  }
  void TearDown() override {
    tpx::clear_user_address();
    DBA_Exit();
    DBA_SetLogHook(nullptr);
    dba::SetCallForTesting(nullptr);
    dba::SetKeyFlagsLookup(nullptr);
    // The default responder captures this fixture, so it must not outlive it.
    Responder() = nullptr;
    RootTest::TearDown();
  }

  // snprintf cuts each text to its field and terminates it, so a test that needs an unterminated
  // field has to overwrite the record afterwards.
  static T_CORREL Entry(const char* domain, const char* cls, const char* cval, const char* key, const char* value,
                        std::uint16_t flags = 0) {
    T_CORREL r;
    std::snprintf(r.domain, sizeof r.domain, "%s", domain);
    std::snprintf(r.classname, sizeof r.classname, "%s", cls);
    std::snprintf(r.classvalue, sizeof r.classvalue, "%s", cval);
    std::snprintf(r.keyname, sizeof r.keyname, "%s", key);
    std::snprintf(r.keyvalue, sizeof r.keyvalue, "%s", value);
    r.flags = flags;
    return r;
  }
  // Stores straight into the service without passing through FakeCall, so preparing data adds
  // nothing to Sent(). Returns the new record's id.
  std::uint32_t Put(const char* domain, const char* cls, const char* cval, const char* key, const char* value,
                    std::uint16_t flags = 0) {
    return directory_.Put(Entry(domain, cls, cval, key, value, flags));
  }

  testing_server::DirectoryService directory_;
};

}  // namespace dba_test
