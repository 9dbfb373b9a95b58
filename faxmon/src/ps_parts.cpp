// PostScript jobs of the server build split into their documents: one scanner finds the end
// markers ("@@END" inside a PostScript string) and the DSC comments that both the count and the
// copy use.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faxmon/port_monitor.h"
#include "win32/read_file.h"

namespace faxmon {
namespace {

struct PsLine {
  std::size_t begin, end;  // end: past the line break
};

class PsScanner {
 public:
  explicit PsScanner(std::string text) : text_(std::move(text)) { Scan(); }

  const std::string& text() const { return text_; }
  const std::vector<std::size_t>& markers() const { return markers_; }
  // The first line at or after `from` that begins with `comment`; npos-like when none.
  bool FindComment(const char* comment, std::size_t from, PsLine& line) const {
    const std::size_t n = std::char_traits<char>::length(comment);
    for (const PsLine& l : lines_)
      if (l.begin >= from && text_.compare(l.begin, n, comment) == 0) {
        line = l;
        return true;
      }
    return false;
  }

 private:
  void Scan() {
    int depth = 0;  // nesting of PostScript string parentheses
    bool comment = false;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '\n' || c == '\r') {
        if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        lines_.push_back({lineStart, i + 1});
        lineStart = i + 1;
        comment = false;
        continue;
      }
      if (comment) continue;
      if (depth > 0) {
        if (c == '\\') {
          ++i;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        } else if (c == '@' && text_.compare(i, 5, "@@END") == 0) {
          markers_.push_back(i);
          i += 4;
        }
      } else if (c == '(') {
        depth = 1;
      } else if (c == '%') {
        comment = true;
      }
    }
    if (lineStart < text_.size()) lines_.push_back({lineStart, text_.size()});
  }

  std::string text_;
  std::vector<std::size_t> markers_;
  std::vector<PsLine> lines_;
};

bool PsLoad(const std::string& path, std::string& text) {
  return win32::ReadWholeFile(path, text);
}

}  // namespace

int GetNPecEND(const std::string& path) {
  std::string text;
  if (!PsLoad(path, text)) return 0;
  return int(PsScanner(std::move(text)).markers().size());
}

bool ExtractPartFromPS(int part, const std::string& source, const std::string& destination) {
  std::string text;
  if (part < 0 || !PsLoad(source, text)) return false;
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  PsScanner ps(std::move(text));
  const std::string& t = ps.text();
  const auto& markers = ps.markers();
  std::string copy;
  std::size_t start = 0;
  PsLine line{};
  if (part > 0) {
    // The job's header, then the documents before this one are passed over.
    if (ps.FindComment("%%EndSetup", 0, line)) {
      copy.append(t, 0, line.end);
      if (line.end == line.begin || (t[line.end - 1] != '\n' && t[line.end - 1] != '\r')) copy += "\r\n";
    }
    if (std::size_t(part) > markers.size()) {
      start = t.size();
    } else {
      start = markers[std::size_t(part) - 1] + 5;
      start = ps.FindComment("%%PageTrailer", start, line) ? line.end : t.size();
    }
  }
  // This document: up to its marker (blanked) and the page trailer after it, or up to the trailer.
  std::size_t end = t.size();
  std::size_t marker = t.size();
  for (std::size_t m : markers)
    if (m >= start) {
      marker = m;
      break;
    }
  PsLine trailer{};
  bool hasTrailer = ps.FindComment("%%Trailer", start, trailer);
  if (marker < t.size() && (!hasTrailer || marker < trailer.begin)) {
    end = ps.FindComment("%%PageTrailer", marker, line) ? line.end : t.size();
  } else if (hasTrailer) {
    end = trailer.begin;
  }
  std::string body = t.substr(start, end - start);
  if (marker < end) body.replace(marker - start, 5, "     ");
  copy += body;
  copy += "\r\n%%EOF\r\n\x04";
  out.write(copy.data(), std::streamsize(copy.size()));
  return bool(out);
}

}  // namespace faxmon
