// Journal dump files from outside: any file handed to the box readers is read as far as it is
// sound, or refused, without crashing; the file is always deleted. The dump requests' conversion
// in place (texts and dates) runs first, then both readers of both boxes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "directory/journal_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zoneSet = [] {
    TIME_ZONE_INFORMATION zone{};
    if (win32::TimeZoneInformationForIana("Europe/Berlin", zone)) mailbox::SetJournalDateZone(zone);
    return true;
  }();
  (void)zoneSet;
  auto session = std::make_shared<mailbox::MailboxSessionState>();
  session->SetUserAddress("ZVK:TESTSRV/ALICE");
  for (const int box : {mailbox::kListInbox, mailbox::kListOutbox}) {
    for (const bool update : {false, true}) {
      int handed = 0;
      auto requester = [&](bool, const std::string&, std::uint16_t, std::uint32_t, std::uint16_t) -> std::string {
        if (handed++ > 0) return {};
        char path[] = "/tmp/veldra-journal-dump-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return {};
        const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
        close(fd);
        if (!written) {
          unlink(path);
          return {};
        }
        mailbox::ConvertJournalDump(path);
        return path;
      };
      mailbox::BoxReader reader(session, nullptr, requester);
      std::vector<mailbox::JrnUpdateInfo> list;
      if (update) reader.ReadBoxUpdates(box, list);
      else reader.ReadBoxJournal(box);
    }
  }
  directory::ClearJournalMaps();
  return 0;
}
