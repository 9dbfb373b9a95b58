// CUPS queues as printers: the spooled document goes to the queue as PDF (or raw bytes), job
// states and control go through IPP. The server is chosen as spooler_model.h says.
#include <cups/cups.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "spool_internal.h"
#include "win32/utf.h"

namespace win32::spooler {
namespace {

// Presents CUPS queues as PrinterDef records, hands spooled files to them and translates job
// states and control commands between Win32 and IPP. Each exchange with the server runs on a
// short-lived CupsConnection, whose address comes from CupsServer and which closes with its scope,
// so callers must test it before use. CupsSubmit stores the CUPS job number in the JobRecord; once
// that record is saved, CupsJobs uses the number to match the server's jobs with local records.
// Job and printer control both go through CupsOperation, which turns the IPP outcome into a last
// error.
struct CupsConnection {
  http_t* http = nullptr;
  CupsConnection() {
    std::string server = CupsServer();
    // With no server configured http stays null, and the bool conversion tells the caller so.
    if (server.empty()) return;
    std::string host = server;
    int port = 631;
    // A name starting with a slash is a domain socket path and is passed whole as the host; only
    // other names can carry a port.
    if (server[0] != '/') {
      size_t colon = server.rfind(':');
      // A colon followed by a closing bracket belongs to an IPv6 address: "[::1]" keeps port 631,
      // while "[::1]:8631" splits into host "[::1]" and port 8631.
      if (colon != std::string::npos && server.find(']', colon) == std::string::npos) {
        port = std::atoi(server.c_str() + colon + 1);
        host = server.substr(0, colon);
      }
    }
    // The connect attempt is blocking but limited to 3000 milliseconds, so an unreachable server
    // delays a spooler call instead of hanging it.
    http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 3000, nullptr);
  }
  ~CupsConnection() {
    if (http) httpClose(http);
  }
  // The destructor closes the connection, so a copy would close the same http_t twice.
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;
  explicit operator bool() const { return http != nullptr; }
};

// The host in the URI is "localhost" whichever server is used: the connection picks the server and
// the path picks the queue. Port 0 leaves the port out, and the coding flag percent-encodes
// characters a URI cannot hold.
std::string CupsPrinterUri(const std::string& name) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", name.c_str());
  return uri;
}

// Successful IPP codes are the low ones, including those that report ignored attributes. The value
// belongs to the last CUPS request of this thread, so it must be read before another request is
// made.
bool CupsOk() { return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// IPP job states are single values and Win32 job statuses are bit flags; a completed job gets two
// of them.
DWORD CupsStatusOf(int state) {
  switch (state) {
    case IPP_JSTATE_HELD: return JOB_STATUS_PAUSED;
    case IPP_JSTATE_PROCESSING: return JOB_STATUS_PRINTING;
    case IPP_JSTATE_STOPPED: return JOB_STATUS_BLOCKED_DEVQ;
    case IPP_JSTATE_CANCELED: return JOB_STATUS_DELETED;
    case IPP_JSTATE_ABORTED: return JOB_STATUS_ERROR;
    case IPP_JSTATE_COMPLETED: return JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
  }
  return 0;  // pending
}

// A queue's paper: its default media and resolution (CUPS takes them from the queue's PPD), A4 at
// 300 dpi when it names none.
gdi::PrinterPaper CupsPaper(http_t* http, const std::string& name) {
  gdi::PrinterPaper paper;
  ipp_t* req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, CupsPrinterUri(name).c_str());
  static const char* const attrs[] = {"media-default", "printer-resolution-default"};
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(attrs)), nullptr, attrs);
  // cupsDoRequest frees the request even when it fails, so only the response has to be deleted
  // here.
  ipp_t* resp = cupsDoRequest(http, req, "/");
  if (!resp) return paper;
  if (ipp_attribute_t* media = ippFindAttribute(resp, "media-default", IPP_TAG_ZERO))
    if (pwg_media_t* pwg = pwgMediaForPWG(ippGetString(media, 0, nullptr))) {
      // The PWG table counts in hundredths of a millimetre and the paper in tenths: an A4 width of
      // 21000 becomes 2100.
      paper.width = std::lround(pwg->width / 10.0);  // hundredths of a millimetre
      paper.length = std::lround(pwg->length / 10.0);
    }
  if (ipp_attribute_t* res = ippFindAttribute(resp, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
    ipp_res_t units;
    int yres = 0, xres = ippGetResolution(res, 0, &yres, &units);
    // A resolution per centimetre is converted to dots per inch: 118 gives 299.72, rounded to 300.
    // Only the cross-feed value is used.
    int dpi = units == IPP_RES_PER_INCH ? xres : int(std::lround(xres * 2.54));
    // A value outside 72 to 2400 leaves the default resolution in place.
    if (dpi >= 72 && dpi <= 2400) paper.dpi = dpi;
  }
  ippDelete(resp);
  return paper;
}

// Costs one more round trip to the server, because CupsPaper asks for the queue's media and
// resolution. The other details come from options already in the destination.
PrinterDef CupsDefOf(http_t* http, const cups_dest_t& d) {
  PrinterDef p;
  p.name = Utf8ToUtf16(d.name);
  p.cups = true;
  p.port = u"CUPS:" + p.name;
  p.driver = u"CUPS";
  if (const char* info = cupsGetOption("printer-info", d.num_options, d.options)) p.comment = Utf8ToUtf16(info);
  if (const char* loc = cupsGetOption("printer-location", d.num_options, d.options)) p.location = Utf8ToUtf16(loc);
  const char* state = cupsGetOption("printer-state", d.num_options, d.options);
  // Only a stopped queue is shown as paused; idle and processing queues keep the default status.
  if (state && std::atoi(state) == IPP_PSTATE_STOPPED) p.status = PRINTER_STATUS_PAUSED;
  p.paper = CupsPaper(http, d.name);
  p.defaults = DefaultDevMode(p.name, p.paper, DMORIENT_PORTRAIT, DMCOLOR_COLOR);
  return p;
}

// Sends an IPP operation on a printer or a job; true when CUPS accepted it.
bool CupsOperation(ipp_op_t op, const std::string& printer, int job) {
  CupsConnection c;
  if (!c) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  ipp_t* req = ippNewRequest(op);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, CupsPrinterUri(printer).c_str());
  // Job 0 means that the operation addresses the printer itself, so no job number is sent.
  if (job) ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // The answer's attributes are not needed, only the status that CupsOk reads afterwards. Printer
  // operations go to the administrative resource, job operations to the jobs resource.
  ippDelete(cupsDoRequest(c.http, req, job ? "/jobs/" : "/admin/"));
  if (!CupsOk()) {
    // Refusals other than "not found" are all reported as ERROR_ACCESS_DENIED.
    SetLastError(cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

// The registry value comes first, then the CUPS_SERVER variable, then the local socket if it
// exists. An empty result means that there is no server to talk to.
std::string CupsServer() {
  SpoolKey key(HKEY_LOCAL_MACHINE, kPrintKey, false);
  std::string server = Utf16ToUtf8(key.String(u"CupsServer"));
  // "none" switches CUPS off at once, without trying the environment or the socket.
  if (server == "none") return {};
  if (server.empty())
    if (const char* env = std::getenv("CUPS_SERVER")) server = env;
  if (server.empty() && access("/run/cups/cups.sock", F_OK) == 0) server = "/run/cups/cups.sock";
  return server;
}

// Makes a real connection and drops it again, so the answer may take as long as the connect
// timeout.
bool CupsAvailable() {
  CupsConnection c;
  return bool(c);
}

std::vector<PrinterDef> CupsPrinters() {
  std::vector<PrinterDef> out;
  CupsConnection c;
  if (!c) return out;
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(c.http, &dests);
  // A destination with an instance is a saved set of options for a queue that is also listed
  // without one, so taking both would show the queue twice.
  for (int i = 0; i < n; ++i)
    if (!dests[i].instance && ValidName(Utf8ToUtf16(dests[i].name))) out.push_back(CupsDefOf(c.http, dests[i]));
  cupsFreeDests(n, dests);
  return out;
}

// The comparison ignores case, and the returned definition carries the queue's own spelling.
// CupsDefOf runs only for the match, which spares the paper request for the other queues.
std::optional<PrinterDef> FindCupsPrinter(const std::u16string& name) {
  CupsConnection c;
  if (!c) return std::nullopt;
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(c.http, &dests);
  std::optional<PrinterDef> found;
  std::string want = Utf16ToUtf8(name);
  for (int i = 0; i < n && !found; ++i)
    if (!dests[i].instance && strcasecmp(dests[i].name, want.c_str()) == 0) found = CupsDefOf(c.http, dests[i]);
  cupsFreeDests(n, dests);
  return found;
}

// Creates the job first, then streams the file as its single document. On success the record gets
// the CUPS job number, but saving the record is left to the caller.
bool CupsSubmit(JobRecord& job, const std::filesystem::path& data, bool hold) {
  CupsConnection c;
  if (!c) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  std::string printer = Utf16ToUtf8(job.printer), title = Utf16ToUtf8(job.document);
  cups_option_t* options = nullptr;
  int n = 0;
  // Each call may move the option array and returns the new count, so both n and options must be
  // passed on to the next one.
  n = cupsAddIntegerOption("copies", job.copies > 0 ? job.copies : 1, n, &options);
  if (job.pages) n = cupsAddIntegerOption("job-impressions", int(job.pages), n, &options);
  if (hold) n = cupsAddOption("job-hold-until", "indefinite", n, &options);
  int id = cupsCreateJob(c.http, printer.c_str(), title.c_str(), n, options);
  cupsFreeOptions(n, options);
  if (id <= 0) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  // PDF goes through the queue's filters; other data is marked raw so that CUPS passes it on
  // unconverted.
  const char* format = job.datatype == u"PDF" ? CUPS_FORMAT_PDF : CUPS_FORMAT_RAW;
  // The last argument marks this as the job's last document, so CUPS need not wait for another.
  bool ok = cupsStartDocument(c.http, printer.c_str(), id, title.c_str(), format, 1) == HTTP_STATUS_CONTINUE;
  std::ifstream in(data, std::ios::binary);
  char buf[16384];
  while (ok && in) {
    in.read(buf, sizeof buf);
    if (in.gcount() > 0) ok = cupsWriteRequestData(c.http, buf, size_t(in.gcount())) == HTTP_STATUS_CONTINUE;
  }
  // The call stands before "&& ok" so that the request is finished even after a failed write.
  ok = cupsFinishDocument(c.http, printer.c_str()) == IPP_STATUS_OK && ok;
  if (!ok) {
    // The job already exists on the server, so it is cancelled rather than left there incomplete.
    cupsCancelJob2(c.http, printer.c_str(), id, 0);
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  job.cups = true;
  job.cupsJob = DWORD(id);
  return true;
}

std::vector<JobRecord> CupsJobs(const std::u16string& printer) {
  std::vector<JobRecord> out;
  CupsConnection c;
  if (!c) return out;
  std::string name = Utf16ToUtf8(printer);
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, CupsPrinterUri(name).c_str());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  // Names of jobs are private to their owners: ask as the user.
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const attrs[] = {"job-id", "job-name", "job-originating-user-name", "job-state",
                                      "job-impressions", "job-k-octets", "time-at-creation", "copies"};
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(attrs)), nullptr, attrs);
  ipp_t* resp = cupsDoRequest(c.http, req, "/");
  if (!resp) return out;
  // Local records of jobs handed to CUPS know their pages.
  std::vector<JobRecord> local = LoadJobs();
  JobRecord cur;
  bool have = false;
  // Completes the current job and adds it to the result; with no job begun it does nothing, so
  // extra calls are harmless. The server's page count wins, and the local one only replaces zero.
  auto flush = [&] {
    if (!have) return;
    for (auto& l : local)
      if (l.cups && l.cupsJob == cur.id && l.printer == printer) {
        if (!cur.pages) cur.pages = l.pages;
        cur.data = l.data;
      }
    out.push_back(cur);
    have = false;
  };
  // One group of job attributes per job, in any order.
  for (ipp_attribute_t* a = ippFirstAttribute(resp); a; a = ippNextAttribute(resp)) {
    const char* an = ippGetName(a);
    // Groups are divided by an attribute without a name, which therefore ends the current job.
    if (!an || ippGetGroupTag(a) != IPP_TAG_JOB) {
      flush();
      continue;
    }
    if (!have) {
      // Starting from a blank record keeps values of the previous job from leaking into one that
      // lacks an attribute.
      cur = JobRecord{};
      cur.cups = true;
      cur.printer = printer;
      cur.datatype = u"PDF";
      have = true;
    }
    std::string key = an;
    if (key == "job-id") {
      cur.id = cur.cupsJob = DWORD(ippGetInteger(a, 0));
    } else if (key == "job-name") {
      cur.document = Utf8ToUtf16(ippGetString(a, 0, nullptr));
    } else if (key == "job-originating-user-name") {
      cur.user = Utf8ToUtf16(ippGetString(a, 0, nullptr));
    } else if (key == "job-state") {
      cur.status = CupsStatusOf(ippGetInteger(a, 0));
    } else if (key == "job-impressions") {
      cur.pages = DWORD(ippGetInteger(a, 0));
    } else if (key == "job-k-octets") {
      cur.size = DWORD(ippGetInteger(a, 0)) * 1024;
    } else if (key == "time-at-creation") {
      // Unix seconds become 100-nanosecond ticks since 1601: second 0 gives 116444736000000000.
      cur.submitted = (ULONGLONG(ippGetInteger(a, 0)) + 11644473600ULL) * 10000000ULL;
    } else if (key == "copies") {
      cur.copies = short(ippGetInteger(a, 0));
    }
  }
  // The last group may have no separator after it, so its job is added here.
  flush();
  ippDelete(resp);
  return out;
}

// The id is the CUPS job number, which is also the id that CupsJobs reports.
bool CupsControlJob(const std::u16string& printer, DWORD id, DWORD command) {
  std::string name = Utf16ToUtf8(printer);
  switch (command) {
    case JOB_CONTROL_PAUSE: return CupsOperation(IPP_OP_HOLD_JOB, name, int(id));
    case JOB_CONTROL_RESUME: return CupsOperation(IPP_OP_RELEASE_JOB, name, int(id));
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: return CupsOperation(IPP_OP_CANCEL_JOB, name, int(id));
    case JOB_CONTROL_RESTART: return CupsOperation(IPP_OP_RESTART_JOB, name, int(id));
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED: return true;  // CUPS follows its own jobs
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Passes job 0 to CupsOperation so that the request addresses the queue. Unknown commands fail
// without contacting the server.
bool CupsControlPrinter(const std::u16string& printer, DWORD command) {
  std::string name = Utf16ToUtf8(printer);
  switch (command) {
    case PRINTER_CONTROL_PAUSE: return CupsOperation(IPP_OP_PAUSE_PRINTER, name, 0);
    case PRINTER_CONTROL_RESUME: return CupsOperation(IPP_OP_RESUME_PRINTER, name, 0);
    case PRINTER_CONTROL_PURGE: return CupsOperation(IPP_OP_PURGE_JOBS, name, 0);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace win32::spooler
