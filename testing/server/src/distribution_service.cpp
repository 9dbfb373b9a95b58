// The distribution service (see testing_server/distribution_service.h).
#include "testing_server/distribution_service.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "tpxclient/tpx_distrib.h"
#include "tpxclient/wire.h"

namespace testing_server {
namespace {

// Run builds both answers up front and returns one of them, so these are the two statuses a
// command can end with.
constexpr std::uint16_t kDistribOk = 1;
constexpr std::uint16_t kDistribFailed = 2;

// One file of the tree. Folder and name repeat what the map's path key already says, so whatever
// stores a file under a new path must set them as well: "ls" matches on the folder, and the node
// record carries the name.
struct DistribFile {
  std::string folder;
  std::string name;
  std::string content;
  DistributionService::Date date{};
};

// Gives paths one spelling before they are stored or looked up: "/a/b//" becomes "/a/b". The size
// check keeps the root "/" as it is, and an empty path stays empty. Doubled slashes inside a path
// are left alone.
std::string DistribNormal(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Words of a command; a word may be enclosed in double quotes to hold blanks.
std::vector<std::string> DistribWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // For the text get "/a b/c" the quote is at 4 and its partner at 11, so 6 characters are taken
    // and the scan goes on at 12. A quote that is not closed takes the rest of the text, and two
    // quotes side by side give an empty word. A quote in the middle of a word has no special
    // meaning.
    if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      words.push_back(text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = text.find(' ', i);
      words.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? text.size() : end;
    }
  }
  return words;
}

template <std::size_t N>
std::string DistribBytes(const std::array<std::uint8_t, N>& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

}  // namespace

// The state shared by all copies of a service. The public methods take the lock themselves, and
// the mutex is not recursive, so nothing that runs under it may call them.
struct DistributionService::Impl {
  mutable std::mutex lock;
  std::map<std::string, DistribFile> files;  // by path
  // Holds what "mkdir" and "mktree" made. A folder that exists just because files lie in it is not
  // entered here, which is why "ls" looks at the files too.
  std::set<std::string> folders;
  // Independent of the files: a path can have keys without a file, and "cp" and "mv" leave the
  // keys where they were.
  std::map<std::string, std::map<std::string, std::string>> keys;  // by path, then key name
  // By the name as given, without the path normalising used elsewhere.
  std::map<std::string, std::uint8_t> flags;
  std::set<std::string> failing;
  std::set<std::pair<std::string, std::string>> refused;  // verb, path
  std::map<std::string, std::size_t> short_sends;  // path -> bytes sent
  // In order of arrival, with failed and refused commands included.
  std::vector<std::string> commands;

  tpx::distrib::Node NodeOf(const std::string& path, const DistribFile& f) const {
    tpx::distrib::Node node;
    node.path = path;
    node.name = f.name;
    // The full size, even for a path with a short send, so that a client can notice the missing
    // bytes.
    node.size = static_cast<std::uint32_t>(f.content.size());
    node.date = f.date;
    return node;
  }

  // Under lock.
  Message Run(const Message& request, const std::vector<std::string>& w) {
    Message ok = Message::AnswerTo(request, kDistribOk);
    const Message failed = Message::AnswerTo(request, kDistribFailed);
    // Every command needs a verb and one argument; an empty text yields no words and ends here
    // too.
    if (w.size() < 2) return failed;
    const std::string& verb = w[0];
    const std::string path = DistribNormal(w[1]);
    // Comes before any verb is handled, so a refused command changes nothing. The verb must match
    // exactly: refusing "get" does not refuse "getkey".
    if (refused.count({verb, path})) return failed;
    if (verb == "getkey" && w.size() == 3) {
      const auto k = keys.find(path);
      // The check for the key name must precede the [] below, which would otherwise create an
      // empty value for an unknown key.
      if (k == keys.end() || !k->second.count(w[2])) return failed;
      ok.objects.push_back(Object::Data(SMI_OBJTAG_SFTKEY, DistribBytes(tpx::distrib::KeyRecord(w[2], k->second[w[2]]))));
      return ok;
    }
    if (verb == "setkey") {
      const Object* o = request.Find(SMI_OBJTAG_SFTKEY);
      // The parser gets a bare pointer and cannot see the length, so a short record has to be
      // stopped here.
      if (!o || o->data.size() < tpx::distrib::kKeyRecordSize) return failed;
      const auto key = tpx::distrib::ParseKeyRecord(reinterpret_cast<const std::uint8_t*>(o->data.data()));
      keys[path][key.name] = key.value;
      return ok;
    }
    if (verb == "getkeys") {
      std::string file;
      // A path without keys gets an empty entry from [], and the answer is ok with an empty file
      // instead of a failure. The records follow the order of the key names.
      for (const auto& [name, value] : keys[path]) file += DistribBytes(tpx::distrib::KeyRecord(name, value));
      ok.objects.push_back(Object::File(SMI_OBJTAG_SFTKEY, file));
      return ok;
    }
    if (verb == "ls" || verb == "find") {
      std::string listing;
      // Tells an empty folder from an unknown one: a folder that was made but holds no files
      // answers ok with an empty listing, while a path that is neither made nor holds a file
      // fails.
      bool known = folders.count(path) > 0;
      for (const auto& [p, f] : files) {
        // Lists the files directly in the folder, not those further down. The stored folder is
        // normalised again because "put" cuts it at the last slash: "/a//b" leaves "/a/", which
        // must still match "/a".
        if (DistribNormal(f.folder) != path) continue;
        known = true;
        listing += DistribBytes(tpx::distrib::NodeRecord(NodeOf(p, f)));
      }
      if (!known) return failed;
      ok.objects.push_back(Object::File(SMI_OBJTAG_SFTDIR, listing));
      return ok;
    }
    if (verb == "get") {
      const auto f = files.find(path);
      if (f == files.end() || failing.count(path)) return failed;
      ok.objects.push_back(Object::Data(SMI_OBJTAG_SFTDIR, DistribBytes(tpx::distrib::NodeRecord(NodeOf(path, f->second)))));
      // With a short send of 3, the content "hello" goes out as "hel" while the node record before
      // it still says 5.
      const auto cut = short_sends.find(path);
      ok.objects.push_back(Object::File(
          SMI_OBJTAG_DOC, cut == short_sends.end() ? f->second.content : f->second.content.substr(0, cut->second)));
      return ok;
    }
    if (verb == "put") {
      const Object* doc = request.Find(SMI_OBJTAG_DOC);
      const Object* dir = request.Find(SMI_OBJTAG_SFTDIR);
      const std::string node_record = dir ? dir->Content() : std::string();
      if (!doc || node_record.size() < tpx::distrib::kNodeRecordSize) return failed;
      const auto node = tpx::distrib::ParseNodeRecord(reinterpret_cast<const std::uint8_t*>(node_record.data()));
      const std::size_t slash = path.rfind('/');
      // Just the date is taken from the sent node record; folder and name come from the command's
      // path and the size from the content. "/a/b/c.txt" has its last slash at 4 and so gets the
      // folder "/a/b". A file already at the path is replaced.
      files[path] = DistribFile{slash == std::string::npos ? std::string() : path.substr(0, slash),
                                tpx::distrib::BaseName(path), doc->Content(), node.date};
      return ok;
    }
    if (verb == "rm") {
      // Added up with + so that all three erases run; || would stop at the first hit and leave the
      // keys behind. Files below a removed folder stay.
      const bool removed = files.erase(path) + keys.erase(path) + folders.erase(path) > 0;
      return removed ? ok : failed;
    }
    if ((verb == "cp" || verb == "mv") && w.size() == 3) {
      const auto f = files.find(path);
      if (f == files.end()) return failed;
      const std::string target = DistribNormal(w[2]);
      DistribFile copy = f->second;
      const std::size_t slash = target.rfind('/');
      copy.folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
      copy.name = tpx::distrib::BaseName(target);
      // The copy was taken before this, as erasing ends the iterator. Erasing before storing also
      // lets a move onto the same path keep its file.
      if (verb == "mv") files.erase(f);
      files[target] = copy;
      return ok;
    }
    if (verb == "mkdir" || verb == "mktree") {
      folders.insert(path);
      return ok;
    }
    if (verb == "getflag" || verb == "getfileformat") {
      // Looks up the raw word, because SetFlag stores names unnormalised. An unknown flag is no
      // failure but answers 0.
      const auto f = flags.find(w[1]);
      const std::uint8_t value = f == flags.end() ? 0 : f->second;
      // The braces make a string of exactly four characters, zeros included, with the flag in the
      // first.
      ok.objects.push_back(Object::Data(SMI_OBJTAG_SFTCMD, std::string{static_cast<char>(value), 0, 0, 0}));
      return ok;
    }
    if (verb == "clean_inventory") {
      // Removes files at any depth below the path. The added slash keeps "/a/bc" when "/a/b" is
      // cleaned. Going on from what erase returns is needed because the erased iterator is no
      // longer valid.
      for (auto it = files.begin(); it != files.end();)
        it = it->first.rfind(path + "/", 0) == 0 ? files.erase(it) : std::next(it);
      return ok;
    }
    // Reached by unknown verbs, and by "getkey", "cp" and "mv" with the wrong number of words.
    return failed;
  }
};

DistributionService::DistributionService() : impl_(std::make_shared<Impl>()) {}

// The handler owns a copy that holds the same Impl, so it keeps working when this object is gone,
// and files added later through this object are still seen by it.
void DistributionService::Serve(MessagingServer& server) {
  DistributionService self = *this;  // shares the tree
  server.SetRequestHandler(SMI_SFT_CMD, [self](const Exchange& ex) mutable { ex.Send(self.Answer(ex.request)); });
}

// A request without a command object fails and leaves no trace in Commands(). Otherwise the text
// is noted before it runs, under the same lock, so the list has the order in which the commands
// took effect.
Message DistributionService::Answer(const Message& request) {
  const Object* command = request.Find(SMI_OBJTAG_SFTCMD);
  if (!command) return Message::AnswerTo(request, kDistribFailed);
  const std::string text = tpx::wire::GetFieldText(reinterpret_cast<const std::uint8_t*>(command->data.data()),
                                                   command->data.size());
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->commands.push_back(text);
  return impl_->Run(request, DistribWords(text));
}

void DistributionService::AddFile(const std::string& folder, const std::string& name, std::string content, Date date) {
  std::lock_guard<std::mutex> g(impl_->lock);
  const std::string path = DistribNormal(folder) + "/" + name;
  impl_->files[path] = DistribFile{DistribNormal(folder), name, std::move(content), date};
}

// Returns a copy, so the caller needs no lock. An empty file gives an empty string, a missing one
// nullopt.
std::optional<std::string> DistributionService::File(const std::string& path) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  const auto f = impl_->files.find(DistribNormal(path));
  if (f == impl_->files.end()) return std::nullopt;
  return f->second.content;
}

std::vector<std::string> DistributionService::Files() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::vector<std::string> paths;
  for (const auto& entry : impl_->files) paths.push_back(entry.first);
  return paths;
}

void DistributionService::SetKey(const std::string& path, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->keys[DistribNormal(path)][key] = value;
}

std::optional<std::string> DistributionService::Key(const std::string& path, const std::string& key) const {
  std::lock_guard<std::mutex> g(impl_->lock);
  const auto k = impl_->keys.find(DistribNormal(path));
  if (k == impl_->keys.end() || !k->second.count(key)) return std::nullopt;
  return k->second.at(key);
}

void DistributionService::SetFlag(const std::string& name, std::uint8_t flag) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->flags[name] = flag;
}

// Affects "get" alone: the file is still listed, and a later "put" does not lift the failure.
void DistributionService::FailGet(const std::string& path) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->failing.insert(DistribNormal(path));
}

void DistributionService::Refuse(const std::string& verb, const std::string& path) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->refused.insert({verb, DistribNormal(path)});
}

// Counts bytes from the start of the content; a number beyond its length sends all of it.
void DistributionService::ServeShort(const std::string& path, std::size_t bytes) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->short_sends[DistribNormal(path)] = bytes;
}

std::vector<std::string> DistributionService::Commands() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->commands;
}

}  // namespace testing_server
