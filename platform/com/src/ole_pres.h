// Cached presentations of embedded objects: their stream form, their conversion to and from
// media, and drawing them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/oleobj.h"

namespace com::pres {

// One presentation: a picture in one format for one aspect, as the bytes of its stream's data
// (an enhanced metafile, a Windows metafile or a packed DIB) and its size in .01 mm.
struct Presentation {
  CLIPFORMAT format = 0;
  DWORD aspect = DVASPECT_CONTENT;
  LONG lindex = -1;
  DWORD advf = 0;
  SIZEL size{};
  std::vector<BYTE> data;
};

// "\2OlePres000", "\2OlePres001", ...
std::u16string StreamName(int index);

// The stream form: format (-1 and a standard format number), target device (none), aspect,
// lindex, advise flags, reserved, width, height, data size and data.
std::vector<BYTE> Serialize(const Presentation& p);
// False when the bytes are not a presentation of a standard picture format.
bool Parse(const BYTE* data, std::size_t size, Presentation* out);

// True for CF_ENHMETAFILE, CF_METAFILEPICT and CF_DIB.
bool IsPictureFormat(CLIPFORMAT cf);
DWORD TymedOf(CLIPFORMAT cf);

// The presentation of a medium in format cf (TYMED_ENHMF, TYMED_MFPICT or a global DIB). The
// medium stays the caller's.
bool FromMedium(CLIPFORMAT cf, const STGMEDIUM& medium, Presentation* out);
// A new medium the caller releases.
HRESULT ToMedium(const Presentation& p, STGMEDIUM* medium);

// Draws the picture stretched into the rectangle; false when the data cannot be drawn.
bool Draw(const Presentation& p, HDC hdc, const RECT& r);

// Bytes of a whole stream, at most `limit`; false on a read error or a longer stream.
bool ReadStream(IStream* stm, std::vector<BYTE>* out, std::size_t limit);
HRESULT WriteStream(IStorage* stg, const std::u16string& name, const std::vector<BYTE>& bytes);

// A copy of the text in task memory (null when out of memory).
LPOLESTR TaskString(std::u16string_view text);

// The advise sinks of an object: cookies from 1, each sink held until it is unadvised or the
// list goes. Notices go to a held copy of the list, so a sink may unadvise while it is told.
class AdviseSinkList {
 public:
  AdviseSinkList() = default;
  AdviseSinkList(const AdviseSinkList&) = delete;
  AdviseSinkList& operator=(const AdviseSinkList&) = delete;
  ~AdviseSinkList() {
    for (auto& entry : sinks_) entry.second->Release();
  }
  HRESULT Advise(IAdviseSink* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_INVALIDARG;
    sink->AddRef();
    *cookie = next_++;
    sinks_.emplace_back(*cookie, sink);
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
      if (it->first == cookie) {
        IAdviseSink* sink = it->second;
        sinks_.erase(it);
        sink->Release();
        return S_OK;
      }
    return OLE_E_NOCONNECTION;
  }
  template <class Notice>
  void Tell(Notice notice) const {
    std::vector<std::pair<DWORD, IAdviseSink*>> held = sinks_;
    for (auto& entry : held) entry.second->AddRef();
    for (auto& entry : held) {
      notice(entry.second);
      entry.second->Release();
    }
  }

 private:
  std::vector<std::pair<DWORD, IAdviseSink*>> sinks_;
  DWORD next_ = 1;
};

}  // namespace com::pres
