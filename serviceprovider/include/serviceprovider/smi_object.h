// The service provider's object model of an SMI message: a header (the client library's
// SmiHeader fields) and owned objects holding data or a file. Converts between the flat form
// applets exchange (at most 4096 bytes, the client library's layout) and the stream form that
// travels over TCP/IP, where file objects carry the file's content and everything after the
// first 8 bytes may be PackBits-coded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tpxclient/smi.h"

namespace sp {

// The exception of this layer; the text is cut to 511 characters.
class smi_exception : public std::runtime_error {
 public:
  explicit smi_exception(const std::string& text);
  // printf-style
  static smi_exception Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// Name of a request type ("SMI_???" for an unknown one) and of an object tag ("SMI_OBJTAG_???").
const char* SmiRequestTypeName(std::uint32_t request_type);
const char* SmiObjectTagName(std::uint32_t tag);

// Where received file objects are stored: a directory and a three-letter name prefix. Defaults
// to the system temp directory and "tpx".
void SmiSetTempPath(const std::string& directory, const std::string& prefix);
// Deletes the files "<prefix>*.tmp" left in the temporary folder by an earlier run (deliveries
// that nobody took); for the start-up, while no session runs. Returns how many went.
std::size_t SmiRemoveStaleTempFiles();

// Progress of a file object's content: (value, address, call id, bytes so far, bytes owed or file
// size). Called at most once a second per object; false stops further calls for that object.
using SmiProgress = std::function<bool(void* value, const char* address, std::uint32_t call_id,
                                       std::uint32_t done, std::uint32_t total)>;

// Whether a peer (by uid) may read the file a file object names, and, for objects that ask for
// the file to be deleted after sending, delete it. Paths are checked with the peer's user and
// groups against owner/group/other bits of the file and every directory above it. A file is
// judged on what was opened: the folders are walked from the root without following links, and
// the name itself must not be a link. Deletion is judged on the name itself: write and search on
// its directory, and ownership when that directory is sticky.
bool PeerMayRead(const std::string& path, uid_t uid);
bool PeerMayDelete(const std::string& path, uid_t uid);

// The stream form of a plain message: not run-length coded, data objects only. Its head has the
// flat header's layout (SMI_HEADER_SIZE bytes, the object count where the flat form has it), and
// each object follows as its 16-byte head and its bytes.
enum class SmiScan {
  kWhole,  // a whole plain message
  kPart,   // the beginning of one (or too few bytes to tell)
  kOther,  // something else: a coded message, a file object, a data object over SMI_MAX_SIZE, or
           // no SMI message at all; CSmiHdr::ReadStream reads (or refuses) those
};
// What [p, p + have) begins with; `length` is the size of a whole message.
SmiScan SmiScanPlain(const std::uint8_t* p, std::size_t have, std::size_t& length);

// A file opened (read-only) for a peer after its rights were checked on the open descriptor,
// with the folder it was found in; shared by the copies of its message.
class CheckedFile;

class CSmiBasic {
 public:
  CSmiBasic(std::uint16_t event_type, std::uint16_t event_class, bool check);
  virtual ~CSmiBasic() = default;
  virtual void write(std::ostream& out) const;
  // Reads the 4 bytes; when the stream is still good, applies the type/class check.
  virtual void read(std::istream& in);

  std::uint16_t event_type() const { return event_type_; }
  std::uint16_t event_class() const { return event_class_; }

 protected:
  static void Check(std::uint16_t event_type, std::uint16_t event_class);

  std::uint16_t event_type_;
  std::uint16_t event_class_;
};

class CSmiObj {
 public:
  // Type 2 (data): up to 4096 bytes. Type 1 (file): `bytes` is the path (under 128 characters),
  // `length` the file size.
  CSmiObj(std::uint32_t tag, std::uint16_t type, const void* bytes, std::uint32_t length);
  // A data object (type 2) that takes over `bytes` (up to 4096 of them) instead of copying them.
  static std::unique_ptr<CSmiObj> Data(std::uint32_t tag, std::string bytes);
  // From its flat form; `available` bytes lie at `flat`.
  static std::unique_ptr<CSmiObj> FromFlat(const std::uint8_t* flat, std::size_t available);

  std::uint32_t moid() const { return moid_; }
  std::uint32_t tag() const { return tag_; }
  std::uint32_t length() const { return length_; }
  std::uint16_t type() const { return type_; }
  std::uint16_t flags() const { return flags_; }
  void set_flags(std::uint16_t flags) { flags_ = flags; }
  bool is_file() const { return type_ != SMI_OBJTYPE_DATA; }
  const std::string& payload() const { return payload_; }  // data bytes or the path
  // Hands the payload over (the object keeps an empty one), for a reader done with the object.
  std::string TakePayload() { return std::move(payload_); }

  std::size_t FlatSize() const { return SMI_OBJECT_HEAD_SIZE + (is_file() ? SMI_FILENAME_SIZE : payload_.size()); }
  void WriteFlat(std::uint8_t* out) const;  // FlatSize() bytes

  // The first n bytes of a data object; false for a file object or fewer bytes.
  bool CopyData(void* out, std::size_t n) const;
  // A file object's path with its terminator; false when it does not fit.
  bool CopyPath(char* out, std::size_t size = SMI_FILENAME_SIZE) const;

 private:
  CSmiObj() = default;
  void ReadFlat(const std::uint8_t* flat, std::size_t available);  // every member anew
  friend class CSmiHdr;

  std::uint32_t moid_ = SMI_MOID;
  std::uint32_t tag_ = 0;
  std::uint32_t length_ = 0;
  std::uint16_t type_ = SMI_OBJTYPE_DATA;
  std::uint16_t flags_ = 0;
  std::string payload_;
  std::shared_ptr<const CheckedFile> checked_;  // what the stream form sends, when set
};

// The status of an answer that succeeded, and of an error answer (whose value is the error code).
inline constexpr std::uint16_t kSmiStatusOk = 1;
inline constexpr std::uint16_t kSmiStatusError = 2;

class CSmiHdr : public CSmiBasic {
 public:
  CSmiHdr();
  CSmiHdr(const CSmiHdr& other);
  CSmiHdr& operator=(const CSmiHdr&) = delete;
  ~CSmiHdr() override;

  // From a flat message held in `length` bytes. The store's variant requires SMI_MHID; the
  // applet's variant checks event type and class and takes the id as it is.
  static std::unique_ptr<CSmiHdr> FromStoreFlat(const void* message, std::size_t length);
  static std::unique_ptr<CSmiHdr> FromAppletFlat(const void* message, std::size_t length);
  // The same into `header`: the one it holds is read anew (its objects and their buffers are
  // kept), else one is made. After a raise it holds no message, only what may be read into.
  static void FromAppletFlat(const void* message, std::size_t length, std::unique_ptr<CSmiHdr>& header);

  SmiHeader& fields() { return fields_; }
  const SmiHeader& fields() const { return fields_; }

  std::size_t object_count() const { return objects_.size(); }
  CSmiObj* Object(std::size_t index) const;
  CSmiObj* FindObject(std::uint32_t tag) const;
  void AddObject(std::unique_ptr<CSmiObj> object);

  std::size_t FlatSize() const;
  // Writes the flat form; raises when it does not fit in `capacity` bytes.
  void WriteFlat(void* out, std::size_t capacity) const;

  // Deletes the file of every file object that names one.
  void DeleteFiles() const;

  // Raises (error text naming the path) unless the peer may read every named file and, where
  // flag bit 0 is set, delete it. The connection calls it with the peer's uid before sending.
  // Each file is opened once, here, and checked on the open descriptor; the stream form sends
  // that file, whatever the name comes to mean later, and deletes (flag bit 0) only the file
  // that was checked, when the name still leads to it.
  void CheckFileAccess(uid_t peer);

  // Stream form. write: raises smi_exception when a named file cannot be opened or read.
  // ReadStream (after event type and class were read with read()): true when the whole message
  // came; false when the stream ended or failed inside it, after deleting the files it created.
  // A message whose file could not be stored (disk full) is still read to its end, so that the
  // stream stays in step; it then comes without objects and refused() tells the error (112).
  // A refused answer becomes an error answer with that code.
  void WriteStream(std::ostream& out, const SmiProgress& progress = {}, void* value = nullptr);
  bool ReadStream(std::istream& in, const SmiProgress& progress = {}, void* value = nullptr);
  std::uint32_t refused() const { return refused_; }
  // Whether ReadStream stores the content of file objects in files (the default) or reads past
  // it: such an object keeps its length and names no file.
  void set_store_files(bool store) { store_files_ = store; }

 private:
  static std::unique_ptr<CSmiHdr> FromFlat(const std::uint8_t* message, std::size_t length);
  void ReadFlat(const std::uint8_t* message, std::size_t length);
  void WriteBody(std::ostream& out, const SmiProgress& progress, void* value);
  bool ReadBody(std::istream& in, const SmiProgress& progress, void* value);
  // Reads past count bytes; false when the stream ends first.
  static bool Skip(std::istream& in, std::uint32_t count);
  // Refuses the message being read with error (files and objects so far are dropped); the
  // first reason is logged.
  void Refuse(std::uint32_t error, const char* format, ...);

  SmiHeader fields_;
  std::vector<std::unique_ptr<CSmiObj>> objects_;
  std::uint32_t refused_ = 0;
  bool store_files_ = true;
};

}  // namespace sp
