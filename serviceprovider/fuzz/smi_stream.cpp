// Reads arbitrary bytes as the SMI object stream a messaging server sends over TCP/IP, message
// after message as the session's receiver does (plain and PackBits-coded bodies, data and file
// objects). Whatever the reader accepts must convert to the applets' flat form and back, and a
// reader that reads file content past instead of storing it must see the same messages. The
// same bytes also check the coding stream against the whole-buffer PackBits coder, both ways.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "serviceprovider/coding_stream.h"
#include "serviceprovider/smi_object.h"
#include "serviceprovider/tcp_session.h"
#include "testing/scoped_root.h"

namespace {

// Received file objects go into a folder of a root of their own.
struct Environment {
  testing_support::ScopedRoot root;
  Environment() {
    const auto inbound = root.path() / "inbound";
    std::filesystem::create_directories(inbound);
    sp::SmiSetTempPath(inbound.string(), "fzz");
  }
};

// A message the stream reader accepted, as an applet would get it. The stream reader takes any
// object id and any type other than data as a file, as the peer may send them; the flat readers
// refuse those, so only messages without them must read back.
void CheckFlatForm(const sp::CSmiHdr& header) {
  for (std::size_t i = 0; i < header.object_count(); ++i) {
    const sp::CSmiObj* object = header.Object(i);
    if (object->moid() != SMI_MOID) return;
    if (object->type() != SMI_OBJTYPE_DATA && object->type() != SMI_OBJTYPE_FILE) return;
  }
  std::vector<std::uint8_t> flat(header.FlatSize());
  header.WriteFlat(flat.data(), flat.size());
  auto again = sp::CSmiHdr::FromAppletFlat(flat.data(), flat.size());
  std::vector<std::uint8_t> twice(again->FlatSize());
  again->WriteFlat(twice.data(), twice.size());
  if (twice != flat) __builtin_trap();
}

// What a message brought, file content aside.
std::string Outline(const sp::CSmiHdr& header) {
  std::string outline = std::to_string(header.fields().request_type) + "/" + std::to_string(header.fields().call_id);
  for (std::size_t i = 0; i < header.object_count(); ++i) {
    const sp::CSmiObj* object = header.Object(i);
    outline += " " + std::to_string(object->tag()) + ":" + std::to_string(object->type()) + ":" +
               (object->is_file() ? std::to_string(object->length()) : object->payload());
  }
  return outline + "\n";
}

// The outlines of the messages read, storing file content or reading it past.
std::string ReadMessages(const std::string& bytes, bool store_files) {
  std::istringstream in(bytes);
  std::string outlines;
  try {
    while (in.good()) {
      auto header = std::make_unique<sp::CSmiHdr>();
      header->set_store_files(store_files);
      header->read(in);  // event type and class, checked as the receiver checks them
      if (!in) break;
      if (!header->ReadStream(in)) continue;
      outlines += Outline(*header);
      if (!store_files) continue;
      sp::CSessionTcp::applet_id_of(SmiHeader::Text(header->fields().recipient).c_str());
      try {
        CheckFlatForm(*header);
      } catch (const sp::smi_exception& e) {
        header->DeleteFiles();
        std::fprintf(stderr, "flat form does not read back: %s\n", e.what());
        __builtin_trap();  // the provider's own flat form must read back
      }
      header->DeleteFiles();
    }
  } catch (const sp::smi_exception&) {
    // The receiver ends the connection here.
    outlines += "ended\n";
  }
  return outlines;
}

void CheckCoding(const std::uint8_t* data, std::size_t size, const std::string& bytes) {
  using namespace gen::ipc;
  // Decoding: the stream hands out what the whole-buffer decoder gives for complete input.
  std::vector<std::uint8_t> whole;
  const bool complete = PackBitsDecode(data, size, whole);
  std::istringstream source(bytes);
  cistream coded(source, kCodingPackBits);
  const std::string streamed((std::istreambuf_iterator<char>(coded)), std::istreambuf_iterator<char>());
  if (complete && streamed != std::string(whole.begin(), whole.end())) __builtin_trap();

  // Encoding: the stream writes the same packets as the whole-buffer encoder, which decode back.
  const std::vector<std::uint8_t> packed = PackBitsEncode(data, size);
  std::vector<std::uint8_t> unpacked;
  if (!PackBitsDecode(packed.data(), packed.size(), unpacked) ||
      unpacked != std::vector<std::uint8_t>(data, data + size))
    __builtin_trap();
  std::ostringstream target;
  {
    costream out(target, kCodingPackBits);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (target.str() != std::string(packed.begin(), packed.end())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Environment environment;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (ReadMessages(bytes, true) != ReadMessages(bytes, false)) __builtin_trap();
  CheckCoding(data, size, bytes);
  return 0;
}
