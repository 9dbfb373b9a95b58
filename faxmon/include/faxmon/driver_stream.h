// The fax printer driver's token stream and its coding into the two fax file formats.
//
// The driver sends fixed 10-byte ASCII tags, some followed by fixed-width decimal parameters and
// raster bytes. DriverStream parses them across any split of the bytes into calls, codes the
// raster lines with the conversion library's G3/G4 row coders and writes either the FAX container
// (54-byte header, 200-entry page table, the pages' data) or a multi-page TIFF file whose pages
// each hold one IFD, its two resolutions and one strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace faxmon {

enum class OutputFormat : std::uint16_t { Fax = 1, Tiff = 2, RawPs = 3, RawText = 4 };

// Event ids of the monitor's messages.
enum : std::uint32_t {
  kEvtOpenPortFailed = 0xC0020002,
  kEvtNoMemory = 0xC0020004,
  kEvtLauncherUnreachable = 0xC002000A,
  kEvtConfigUnreadable = 0xC002000B,
  kEvtOutputFileFailed = 0xC0040003,
  kEvtWriteFailed = 0xC0040005,
};

// Where the coded file goes: appended bytes, and rewrites of bytes written before.
class FaxSink {
 public:
  virtual ~FaxSink() = default;
  virtual bool Append(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
};

class MemorySink : public FaxSink {
 public:
  bool Append(const std::uint8_t* data, std::size_t size) override;
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
  std::vector<std::uint8_t> bytes;
};

// Where the stream's trace lines and event messages go.
struct StreamReports {
  std::function<void(const std::string&)> trace;
  std::function<void(std::uint32_t)> event;
};

inline constexpr std::size_t kFaxHeaderSize = 54, kFaxEntrySize = 56, kFaxEntries = 200;
inline constexpr std::size_t kFaxDataStart = kFaxHeaderSize + kFaxEntrySize * kFaxEntries;  // 11254
inline constexpr int kFaxPageLimit = 197;  // pages a FAX file codes
inline constexpr std::size_t kTiffBlockHead = 178;  // IFD, next-IFD field and two rationals

// One port's parser and coder. Paper size and TIFF format code stay from job to job; all else
// belongs to a job (StartJob .. EndJob).
class DriverStream {
 public:
  explicit DriverStream(StreamReports reports = {});
  ~DriverStream();
  DriverStream(const DriverStream&) = delete;
  DriverStream& operator=(const DriverStream&) = delete;

  // A new job writing `format` (Fax or Tiff) into `sink`, which must outlive the job.
  void StartJob(OutputFormat format, FaxSink* sink);
  // Parses one piece of the stream. False only when coded data could not be written (event
  // 0xC0040005); every other problem is traced and the bytes count as taken.
  bool Write(const std::uint8_t* data, std::size_t size);
  // Ends the job: an unfinished document is closed as at the end of the stream, the carry-over
  // dropped. False when that last write failed.
  bool EndJob();

  bool pageMismatch() const { return pageMismatch_; }
  bool stopped() const { return stopped_; }
  // Pages coded in the job's document.
  int pagesCoded() const { return pages_; }
  // Bytes of an incomplete token kept for the next call.
  std::size_t carryOver() const { return carry_.size(); }
  // Page length in 1/1200 inch and paper code (1 A4, 2 letter, 3 A5) for the next document.
  int pageLength() const { return pageLength_; }
  int paperCode() const { return paperCode_; }
  // A hook for the first page coded in a document (the server build's "end of page one").
  std::function<void()> onFirstPage;
  // A hook for an abort of the document (the server build tells the server).
  std::function<void()> onAbort;

 private:
  struct Document;
  // Answers the length of the complete token at data[0..size), 0 when more bytes are needed, or
  // -1 when the bytes there are no token (synchronisation error).
  long TokenLength(const std::uint8_t* data, std::size_t size);
  bool HandleToken(const std::uint8_t* token, std::size_t length, bool& endOfCall);
  bool StartDocument(bool g4, int value);
  bool BeginPage();
  bool EndPage();
  bool EndDocument();
  void Abort(bool codingFailure);
  bool CodeLine(const std::uint8_t* bytes, std::size_t n);
  bool CodeBlankLines(long count);
  bool Flush(bool whole);
  bool WriteIfd(std::uint64_t at, long lines, std::uint32_t bytes);
  void Trace(const std::string& text);
  void Event(std::uint32_t id);
  bool WriteFailed();

  StreamReports reports_;
  OutputFormat format_ = OutputFormat::Fax;
  FaxSink* sink_ = nullptr;
  std::unique_ptr<Document> doc_;
  std::vector<std::uint8_t> carry_;
  bool finished_ = false;  // document ended or aborted: later bytes are ignored
  bool stopped_ = false, pageMismatch_ = false, pageOpen_ = false;
  int pageLength_ = 14028, paperCode_ = 1, tiffCode_ = 0;
  int pageNumber_ = 0, pages_ = 0;
};

}  // namespace faxmon
