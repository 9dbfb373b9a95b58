// The reports of the telephone's playback script and of the CTI service: "name=value" lists as
// in `PLAYWAVE ADDR="ZVK:VP/3" POSMS=1200 PUTPOS` and `MONITORSTATUS DEVICE=200 STATE=IDLE`.
// Names are matched without regard to case, values may be enclosed in double or single quotation
// marks, a bare name is a flag; texts are cut to their field's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The pairs of a list (the words after the first one): upper-cased names, values (none for flags).
std::vector<std::pair<std::string, std::optional<std::string>>> ParseReportPairs(const std::string& text);

struct PlayWaveReport {
  std::optional<std::string> addr;     // at most 126 characters
  std::optional<std::string> error;    // at most 259
  std::optional<std::string> outfile;  // at most 259
  std::optional<std::string> prot;     // at most 126
  std::uint32_t lenms = 0;
  std::uint32_t posms = 0;
  bool close = false, endplay = false, exit = false, open = false, pause = false, play = false, putpos = false,
       record = false, seek = false;
};
PlayWaveReport ParsePlayWave(const std::string& text);

// The value of one key of a report (cut to `limit` characters); none when the key is absent.
std::optional<std::string> ReportValue(const std::string& text, const std::string& key, std::size_t limit);

// A value that may go between the double quotes of a voice-port command: no double quote and no
// control character (the peer's format has no escape for them).
bool IsQuotableCommandValue(const std::string& value);
