// The body views of a message window by view kind. The editors register the view of each kind
// they serve; until they do, a kind is served by a small stand-in registered here: a text body on
// a multi-line edit for the text, SMS and HTML kinds (its save writes the body and the window's
// attachments as the text document does), and an empty view for the fax and picture kinds. The
// voice kind takes the voice engine's view.
#pragma once

#include <functional>
#include <string>

#include "afxwin.h"
#include "message/message_document.h"

namespace message_ui {

class CAttachmentsView;

using BodyViewMaker = std::function<CView*()>;
// Replaces the maker of a kind (1..7); a null maker restores the stand-in.
void RegisterBodyView(int kind, BodyViewMaker maker);
// A new body view of the kind (never null).
CView* MakeBodyView(int kind);

// The stand-in text body.
class CTextBodyView : public CView, public message::MessageEditor {
 public:
  static constexpr UINT kEditId = 59648;

  void SetText(const std::string& text);
  std::string Text() const;
  // Reads a text file into the body; false when it cannot be read.
  bool LoadFile(const std::string& path);
  void SetReadOnly(bool readOnly);
  // Characters the body takes (0: the control's default).
  void SetLimit(int characters);
  // The attachments packed with the body when it is saved.
  void SetAttachments(const CAttachmentsView* attachments) { attachments_ = attachments; }
  CEdit& Edit() { return edit_; }

  // message::MessageEditor
  void InsertAutomaticSignature(const std::vector<std::string>&) override {}
  // The body alone, or a container of the body ("body.txt") and the attachments.
  bool SaveTo(const std::string& path) override;
  void InsertPrepared(const std::string& text) override;
  // The quoted header above the original text.
  void SetSendInformation(const message::SendInformation& info) override;

  void OnDraw(CDC*) override {}

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  DECLARE_MESSAGE_MAP()

 private:
  CEdit edit_;
  const CAttachmentsView* attachments_ = nullptr;
};

// The stand-in of the fax and picture kinds.
class CBlankBodyView : public CView {
 public:
  void OnDraw(CDC* dc) override;
};

}  // namespace message_ui
