/*
 * Converts messages to and from the SMI stream form. Write encodes through sp::CSmiHdr, which
 * wants file objects as paths, so content held in memory is first staged in temporary files.
 * AppendPlainMessage lays out the same stream straight into a buffer for messages of data objects
 * alone, and returns false for those that must take the other way. ReadMessage decodes, handing
 * received files to StoredFile, which deletes them when the last object sharing them is gone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "serviceprovider/smi_object.h"
#include "testing_server/smi_stream.h"

namespace testing_server {
namespace {

// Temporary files holding the in-memory content of outgoing file objects; removed when the write
// is over.
class StagedFiles {
 public:
  StagedFiles() = default;
  // A copy would remove the same files a second time, perhaps while the other still needs them.
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() {
    for (const auto& p : paths_) unlink(p.c_str());
  }

  std::string Stage(const std::string& content) {
    std::string name = (std::filesystem::temp_directory_path() / "vtsXXXXXX").string();
    // mkstemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) throw sp::smi_exception::Format("Cannot create file <%s> (%d)", name.c_str(), errno);
    name.assign(buffer.data());
    // Noted before the first byte is written, so the file is removed even if the writing fails.
    paths_.push_back(name);
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = write(fd, content.data() + done, content.size() - done);
      // An interrupted call wrote nothing and is repeated; a partial write goes on from done.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved because close may change errno.
        const int error = errno;
        close(fd);
        throw sp::smi_exception::Format("Cannot write to file <%s> (%d)", name.c_str(), error);
      }
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    return name;
  }

 private:
  std::vector<std::string> paths_;
};

}  // namespace

// ---- StoredFile

StoredFile::~StoredFile() {
  // An empty path means that there is no file to remove.
  if (!path_.empty()) unlink(path_.c_str());
}

std::string StoredFile::Read() const {
  if (path_.empty()) throw std::runtime_error("the content of this file object was not kept");
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
  std::string content(size_, '\0');
  std::size_t done = 0;
  int error = 0;
  while (done < content.size()) {
    const ssize_t n = read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero marks a file that ended early, which has no errno and gets its own text below.
      error = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (done != content.size())
    throw std::runtime_error("cannot read " + path_ + ": " + (error ? std::strerror(error) : "file shorter than stored"));
  return content;
}

// ---- the stream

namespace {

// Writes the message; with `lent` (the message's own objects), the data objects' bytes are moved
// into the encoder instead of copied, and moved back when the write is over or fails.
void Write(std::ostream& out, const Message& message, std::vector<Object>* lent) {
  // The order of these locals matters, as they are destroyed in reverse: the lent bytes go back
  // while the header still exists, and the staged files are removed last, after the header that
  // refers to them.
  StagedFiles staged;
  sp::CSmiHdr header;
  header.fields() = message.header;
  // The header's i-th object is made from the message's i-th; lent bytes go back from there.
  struct GiveBack {
    sp::CSmiHdr& header;
    std::vector<Object>* objects;
    ~GiveBack() {
      if (!objects) return;
      // Bounded by the header's count, not the message's: if the third object throws, two were
      // added and just those two are given back. File objects are skipped, since their data was
      // not moved.
      for (std::size_t i = 0; i < header.object_count(); ++i)
        if (!(*objects)[i].is_file()) (*objects)[i].data = header.Object(i)->TakePayload();
    }
  } give_back{header, lent};
  for (std::size_t i = 0; i < message.objects.size(); ++i) {
    const Object& o = message.objects[i];
    std::unique_ptr<sp::CSmiObj> object;
    if (o.is_file()) {
      // The length is cast to 32 bits below, so a larger size would be cut off without this check.
      if (o.size() > 0xFFFFFFFFu) throw sp::smi_exception("File object too large");
      if (o.stored && o.stored->path().empty()) throw sp::smi_exception("File object without its content");
      const std::string path = o.stored ? o.stored->path() : staged.Stage(o.data);
      object = std::make_unique<sp::CSmiObj>(o.tag, SMI_OBJTYPE_FILE, path.c_str(),
                                             static_cast<std::uint32_t>(o.size()));
      // The flag that has a sent file deleted does not travel; a stored file stays for the
      // other copies of its object.
      object->set_flags(static_cast<std::uint16_t>(o.flags & ~SMI_OBJFLAG_TEMPFILE));
    } else if (lent && o.data.size() <= SMI_MAX_SIZE) {
      // (Too many bytes are refused below, before anything was moved.)
      object = sp::CSmiObj::Data(o.tag, std::move((*lent)[i].data));
      object->set_flags(o.flags);
    } else {
      object = std::make_unique<sp::CSmiObj>(o.tag, SMI_OBJTYPE_DATA, o.data.data(),
                                             static_cast<std::uint32_t>(o.data.size()));
      object->set_flags(o.flags);
    }
    header.AddObject(std::move(object));
  }
  header.WriteStream(out);
  out.flush();
}

}  // namespace

// The decision is made before out is touched, so after false the caller can still encode the
// message another way. After true the bytes follow whatever out held before.
bool AppendPlainMessage(std::vector<char>& out, const Message& message) {
  if ((message.header.flags & 0xFF) == 1) return false;
  // Adds up the exact size so that one resize is enough: objects of 10 and 0 bytes take the
  // header, two object heads and 10 bytes.
  std::size_t size = SMI_HEADER_SIZE;
  for (const Object& o : message.objects) {
    if (o.is_file() || o.data.size() > SMI_MAX_SIZE) return false;
    size += SMI_OBJECT_HEAD_SIZE + o.data.size();
  }
  const std::size_t start = out.size();
  out.resize(start + size);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data() + start);
  // The stream head is the flat header's layout, as CSmiHdr writes it.
  SmiHeader head = message.header;
  // Set on a copy of the header, whatever the message says; the count comes from the objects
  // really present.
  head.event_type = EVENT_SMI;
  head.event_class = EVENT_CLASS_SF;
  head.object_count = static_cast<std::uint32_t>(message.objects.size());
  head.Write(p);
  std::size_t at = SMI_HEADER_SIZE;
  for (const Object& o : message.objects) {
    SmiObjectHead{SMI_MOID, o.tag, static_cast<std::uint32_t>(o.data.size()), SMI_OBJTYPE_DATA, o.flags}.Write(p + at);
    at += SMI_OBJECT_HEAD_SIZE;
    // An empty object has just its head, and there is nothing to copy.
    if (!o.data.empty()) std::memcpy(p + at, o.data.data(), o.data.size());
    at += o.data.size();
  }
  return true;
}

void WriteMessage(std::ostream& out, const Message& message) { Write(out, message, nullptr); }

// The message must not be used elsewhere during the call, as its data objects are empty meanwhile.
// They are filled again on return, also when an exception leaves Write.
void WriteMessageLent(std::ostream& out, Message& message) { Write(out, message, &message.objects); }

std::optional<Message> ReadMessage(std::istream& in, FileContent files) {
  sp::CSmiHdr header;
  // Set before anything is read, since the choice has to be known when the file objects arrive.
  header.set_store_files(files == FileContent::kStore);
  header.read(in);
  // A stream that ends or fails within the header gives nullopt, as does a failed read of the
  // objects after it.
  if (!in.good()) return std::nullopt;
  if (!header.ReadStream(in)) return std::nullopt;
  Message message;
  message.header = header.fields();
  message.objects.reserve(header.object_count());
  for (std::size_t i = 0; i < header.object_count(); ++i) {
    sp::CSmiObj* o = header.Object(i);
    Object object;
    object.tag = o->tag();
    object.type = o->type();
    object.flags = o->flags();
    if (o->is_file())
      object.stored = std::make_shared<const StoredFile>(o->payload(), o->length());
    else
      object.data = o->TakePayload();
    message.objects.push_back(std::move(object));
  }
  return message;
}

}  // namespace testing_server
