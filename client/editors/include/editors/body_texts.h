// The window-free rules of the body editors: which signature goes in, the HTML fragments of
// headers and signatures, where a text body is saved as a plain file, and the container that
// holds a body with its alternative and the attachments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"
#include "directory/signatures.h"
#include "message/message_document.h"

namespace editors {

// ---- Signatures
struct SignatureRequest {
  bool automatic = false;
  int number = 1;       // manual: 1 to 4
  int choice = -1;      // automatic: >= 0 picks signature choice + 1
  bool sms = false;     // a short-message view
  bool allUsers = false;  // every recipient is a user of the messaging server
};
// The index (0 to 3) of the signature to insert, or none (an automatic one after a signature was
// added, or an empty text).
std::optional<int> ChooseSignature(const directory::SignatureSettings& s, const SignatureRequest& r, bool added);
// The signature of a reply: signature 3 for a short message when that option is on; else 1 when
// the standard signature is always 1 or not every recipient is a server user; else 2.
int ReplySignatureIndex(const directory::SignatureSettings& s, bool sms, bool allUsers);
// The separator before an automatic signature: one line break for a short message with its own
// signature, else three.
const char* SignatureSeparator(const directory::SignatureSettings& s, bool sms);

// ---- HTML fragments
std::string HtmlEscape(const std::string& text);
// "<B>label</B> value <BR>" for each value present, values escaped (they come from received
// messages). Labels in the order From, Date, To, CC, Subject and (with attachments) Attachments.
std::string HeaderLinesHtml(const message::SendInformation& info, const std::string& attachments, bool withAttachments);
// The quoting header of a reply or forward, opening in the default face and HTML size.
std::string QuotingHeaderHtml(const message::SendInformation& info, const std::string& face, int size);
// The print header of a stored message.
std::string PrintHeaderHtml(const message::SendInformation& info, const std::string& attachments);
// A signature as paragraphs: every CR LF a new paragraph; automatic ones after three empty ones.
std::string SignatureHtml(const std::string& text, bool automatic);
// The first paragraph of a new body, in the default face and size.
std::string NewBodyHtml(const std::string& face, int size);

// ---- Saving
// Where a text body is saved when it goes as a plain file: the last save path with the
// extension ".txt" for plain text and ".rtf" for rich text (RTF detected under ".txt" would be
// taken for a binary file). None when it goes into a container: forced, or rich text to a target
// that is not ".rtf"/".txt", or plain text with a subject of 80 characters or more.
std::optional<std::string> PlainFileTarget(bool forceContainer, bool rich, std::size_t subjectLength,
                                           const std::string& target, const std::string& savePath);

// One body part of a container.
struct BodyPart {
  std::string file;
  std::string name;
  std::uint32_t flags = PMF_FLAG_BODY;
  std::uint32_t format = 0;  // 0: detected from the file and the name
};
// Writes a new container (texts in OEM) at the target: the body parts, then every attachment
// with part flags 2 (a container attached as BIN). False when it cannot be made or a part cannot
// be added.
bool WriteBodyContainer(const std::string& target, const std::vector<BodyPart>& body,
                        const std::vector<CVL_FILESPEC>& attachments);
// Whether a text file holds no text (blanks, line breaks and non-breaking spaces only).
bool BlankTextFile(const std::string& path);

// The picture sources of saved HTML: every src="…" value, a leading "file:///" dropped; read as
// UTF-16 when the file is, else as 8-bit text.
std::vector<std::string> PictureSources(const std::string& htmlFile);
// The same for the bytes of a file.
std::vector<std::string> PictureSourcesOf(std::string bytes);

}  // namespace editors
