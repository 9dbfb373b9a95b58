// Injected read failures for the in-process directory: every read request whose body mentions one
// of the given texts is answered with an error and no record, the way a broken transport or a
// refusing directory answers; everything else goes to the fixture's directory service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dba/correl.h"
#include "directory_fixture.h"
#include "tpxclient/smi.h"

namespace dba_test {

// `index` 0: reads of any index.
inline void FailReadsMentioning(testing_server::DirectoryService& directory, std::vector<std::string> needles,
                                std::uint16_t index = 0) {
  Responder() = [&directory, needles, index](const testing_server::Message& m) {
    if (m.request_type() == SMI_DBA_READ && !m.objects.empty()) {
      const std::string& body = m.objects[0].data;
      const auto request = dba::ReadRequest::Decode(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
      if (request && (index == 0 || request->index == index))
        for (const std::string& needle : needles)
          if (body.find(needle) != std::string::npos) return testing_server::Message::AnswerTo(m, 2);
    }
    return directory.Answer(m);
  };
}

inline void FailNoReads(testing_server::DirectoryService& directory) {
  Responder() = [&directory](const testing_server::Message& m) { return directory.Answer(m); };
}

}  // namespace dba_test
