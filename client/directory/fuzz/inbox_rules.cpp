// Rules files from the server: any bytes read into rules and written back without crashing, every
// verbatim line written as it was read, and what is written reads back to the same rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "directory/inbox_rules.h"

namespace {

// Fixed answers stand in for the directory, so the outcome of a run depends on the input bytes
// alone.
directory::RulesContext Context() {
  directory::RulesContext c;
  c.inboxName = "Inbox";
  c.trashName = "Deleted Messages";
  c.groups = {{"SALES", "Sales", false}, {"TEAM", "Team", true}};
  c.folders = {"Inbox", "Inbox/Work", "Archive"};
  // Inverse of contactName below: "Bob" gives "BOB" and "BOB" gives "Bob", so a contact found
  // while reading can be named again while writing.
  c.findContact = [](const std::string& name, std::string& key, bool& isPrivate) {
    if (name != "Bob") return false;
    key = "BOB";
    isPrivate = false;
    return true;
  };
  c.contactName = [](const std::string& key, bool) { return key == "BOB" ? std::string("Bob") : std::string(); };
  return c;
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const directory::RulesContext context = Context();
  // mkstemp replaces the X's in place, so both templates must be writable arrays, filled anew on
  // each run.
  char in[] = "/tmp/veldra-rules-in-XXXXXX";
  char out[] = "/tmp/veldra-rules-out-XXXXXX";
  const int fdIn = mkstemp(in);
  if (fdIn < 0) return 0;
  const bool written = write(fdIn, data, size) == static_cast<ssize_t>(size);
  close(fdIn);
  const int fdOut = mkstemp(out);
  // Only the name is needed here, since WriteRulesFile takes a path.
  if (fdOut >= 0) close(fdOut);
  std::vector<directory::InboxRule> rules, again;
  if (written && fdOut >= 0 && directory::ReadRulesFile(in, context, rules) &&
      directory::WriteRulesFile(out, rules, context)) {
    const std::string bytes = ReadAll(out);
    for (const directory::InboxRule& r : rules)
      if (r.verbatim && bytes.find(r.raw + "\r\n") == std::string::npos) std::abort();
    if (!directory::ReadRulesFile(out, context, again)) std::abort();
    std::size_t kept = 0;
    // The writer leaves out invalid rules, so only valid ones count: three rules read with one
    // incomplete must give two back.
    for (const directory::InboxRule& r : rules) kept += r.IsValid();
    if (again.size() != kept) std::abort();
  }
  // A failed check aborts before this point, which leaves both files in /tmp.
  unlink(in);
  if (fdOut >= 0) unlink(out);
  return 0;
}
