#include "message_codec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "serviceprovider/smi_object.h"

namespace testing_server {
namespace {

// Temporary files holding the content of outgoing file objects; removed when the write is over.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() {
    for (const auto& p : paths_) unlink(p.c_str());
  }

  std::string Stage(const std::string& content) {
    std::string name = (std::filesystem::temp_directory_path() / "vtsXXXXXX").string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) throw sp::smi_exception::Format("Cannot create file <%s> (%d)", name.c_str(), errno);
    name.assign(buffer.data());
    paths_.push_back(name);
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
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

// The file's content in one read of its known size; the file is removed.
std::string TakeFile(const std::string& path) {
  std::string content;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (in) {
    content.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
  }
  in.close();
  unlink(path.c_str());
  return content;
}

}  // namespace

void WriteMessage(std::ostream& out, const Message& message) {
  StagedFiles staged;
  sp::CSmiHdr header;
  header.fields() = message.header;
  for (const Object& o : message.objects) {
    std::unique_ptr<sp::CSmiObj> object;
    if (o.is_file()) {
      if (o.data.size() > 0xFFFFFFFFu) throw sp::smi_exception("File object too large");
      const std::string path = staged.Stage(o.data);
      object = std::make_unique<sp::CSmiObj>(o.tag, SMI_OBJTYPE_FILE, path.c_str(),
                                             static_cast<std::uint32_t>(o.data.size()));
    } else {
      object = std::make_unique<sp::CSmiObj>(o.tag, SMI_OBJTYPE_DATA, o.data.data(),
                                             static_cast<std::uint32_t>(o.data.size()));
    }
    object->set_flags(o.flags);
    header.AddObject(std::move(object));
  }
  header.WriteStream(out);
  out.flush();
}

std::optional<Message> ReadMessage(std::istream& in) {
  sp::CSmiHdr header;
  header.read(in);
  if (!in.good()) return std::nullopt;
  if (!header.ReadStream(in)) return std::nullopt;
  Message message;
  message.header = header.fields();
  for (std::size_t i = 0; i < header.object_count(); ++i) {
    const sp::CSmiObj* o = header.Object(i);
    Object object;
    object.tag = o->tag();
    object.type = o->type();
    object.flags = o->flags();
    object.data = o->is_file() ? TakeFile(o->payload()) : o->payload();
    message.objects.push_back(std::move(object));
  }
  return message;
}

}  // namespace testing_server
