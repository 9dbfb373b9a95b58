// The document of the text bodies of a message: plain text, rich text, telex and the other text
// formats. It keeps the body's format mask and saves the body either as a plain file or into a
// container with its plain-text alternative and the attachments; the DOS-character formats are
// read and written through the OEM code page.
#pragma once

#include <cstdint>
#include <string>

#include "afxrich.h"
#include "editors/body_frame.h"

class CRtfView;

// Tells the views that the format changed (value 0).
class CRtfUpdateHint : public CObject {
 public:
  explicit CRtfUpdateHint(DWORD value = 0) : m_dwValue(value) {}
  DWORD m_dwValue;
};

// A file that reports its progress in the frame's message bar while a body is read or written.
class CTrackFile : public CFile {
 public:
  explicit CTrackFile(CFrameWnd* frame);
  ~CTrackFile() override;
  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

 protected:
  void Progress(ULONGLONG done);
  int m_nLastPercent = -1;
  ULONGLONG m_dwLength = 0;  // 0 while writing
  CFrameWnd* m_pFrame;
  CString m_strComplete, m_strFormatting, m_strSaving;
};

// The same through the OEM code page: read bytes are converted to ANSI, written ones from it.
class COEMFile : public CTrackFile {
 public:
  using CTrackFile::CTrackFile;
  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
};

// An object embedded in a rich-text body.
class CWordPadCntrItem : public CRichEditCntrItem {
  DECLARE_SERIAL(CWordPadCntrItem)

 public:
  explicit CWordPadCntrItem(REOBJECT* preo = nullptr, CRichEditDoc* pContainer = nullptr);
};

class CRtfDoc : public CRichEditDoc {
  DECLARE_DYNCREATE(CRtfDoc)

 public:
  CRtfDoc();
  void Serialize(CArchive& ar) override;
  BOOL IsModified() override;
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCWSTR lpszPathName) override;
  BOOL OnSaveDocument(LPCWSTR lpszPathName) override;
  void ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault) override;
  CFile* GetFile(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) override;
  BOOL SaveModified() override;
  BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE) override;
  COleClientItem* GetPrimarySelectedItem(CView* pView) override;
  CRichEditCntrItem* CreateClientItem(REOBJECT* preo = nullptr) const override;
  // Saves to a path without making it the document's path.
  virtual BOOL SaveCopyAs(LPCWSTR lpszPathName);

  // Stores the format mask, sets the rich-text flag from it and tells the views.
  void SetFormat(std::uint32_t format);
  std::uint32_t Format() const { return m_nFormat; }
  bool IsRich() const { return m_nFormat == CVL_MSK_RTF; }
  // The view of the document: its second when it has two, else its first.
  CRtfView* GetRtfView() const;
  // Whether the text holds an embedded object.
  bool HasObjects() const;

  void SetBodyFrame(editors::BodyFrame* frame) { m_pFrame = frame; }
  editors::BodyFrame& Frame() const { return m_pFrame ? *m_pFrame : editors::DefaultBodyFrame(); }

  CString m_strSavePath;
  std::uint32_t m_nFormat = 0xFFFFFFFFu;
  BOOL m_bPlainFile = FALSE;
  BOOL m_bForceContainer = FALSE;
  // The file the last plain save wrote (its name from m_strSavePath).
  std::string m_strPlainFile;

 private:
  // Saves the document as it is (RTF or plain text by the flag) into the file.
  BOOL SaveAs(const CString& path, BOOL rtf);
  // The blank-body refusal (not when forwarding): true when refused.
  bool RefuseBlank(const std::string& textFile);
  editors::BodyFrame* m_pFrame = nullptr;
};
