// The documents a message window's voice and transcription panes show, as the send document
// opens them: a voice part in the voice document, the written transcription of a voice message
// in a text document. The window may install its own templates; the defaults are the voice
// engine's document and a plain text document that holds the file's text.
#pragma once

#include <functional>
#include <string>

#include "afxwin.h"

namespace message {

// A read-only text file as a document: the text of the file it was opened from.
class CPlainTextDoc : public CDocument {
 public:
  // Reads the whole file (a native or a Windows path); FALSE when it cannot be read.
  BOOL OnOpenDocument(LPCWSTR lpszPathName) override;
  void DeleteContents() override { text_.clear(); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Makers of the empty documents the panes' files are opened into.
struct PaneTemplates {
  std::function<CDocument*()> voice, text;
  static PaneTemplates Default();
};

// The part flag that marks the written transcription among a voice message's original files.
inline constexpr std::uint32_t kPartTranscription = 0x40;

}  // namespace message
