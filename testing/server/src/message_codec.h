// Conversion between the server's Message values and the SMI object stream, through the
// service provider's CSmiHdr stream form: file contents travel through temporary files that are
// removed as soon as the message is read or written.
#pragma once

#include <istream>
#include <optional>
#include <ostream>

#include "testing_server/messaging_server.h"

namespace testing_server {

// Writes the message with the header flags it holds. Throws sp::smi_exception when an object
// cannot be carried (a data object over 4096 bytes, a file that cannot be staged).
void WriteMessage(std::ostream& out, const Message& message);

// Reads the next message. Nothing when the stream ended (also inside a message); throws
// sp::smi_exception for a stream that is not an SMI object stream.
std::optional<Message> ReadMessage(std::istream& in);

}  // namespace testing_server
