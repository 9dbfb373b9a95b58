// The voice document: one voice message on a private working copy that an MCI "WaveAudio"
// device keeps open for the voice view. It comes from a local file, from the server's file store
// ("/userdata/..."), or is new and empty; saving writes the device's buffer back to the working
// copy and copies it to where the document came from, or uploads it.
#pragma once

#include <string>

#include "afxwin.h"
#include "win32/mci.h"

class CWaveView;

class CWaveDoc : public CDocument {
  DECLARE_DYNCREATE(CWaveDoc)

 public:
  CWaveDoc();
  ~CWaveDoc() override;

  BOOL IsModified() override;
  void SetModifiedFlag(BOOL bModified = TRUE) override;
  void DeleteContents() override;
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCWSTR lpszPathName) override;
  BOOL OnSaveDocument(LPCWSTR lpszPathName) override;
  void OnCloseDocument() override;
  BOOL SaveModified() override;
  BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE) override;

  void SetModifiedFlagEx(BOOL bModified);
  void DeleteTemporaryDocuments();
  // Uploads the working copy (an empty voice file when there is no sound) under a new name in the
  // server's file store; TRUE when uploaded.
  BOOL CreateTempDistribFilename();
  // 1 when opened (or nothing to open), 2 when the device could not open the file.
  int WaveOpen(LPCWSTR lpszFileName);
  BOOL DoSaveAsTemp(LPCWSTR lpszFileName);
  BOOL OpenChangedDocument(LPCWSTR lpszName);

  // The next server name CreateTempDistribFilename uses for the user.
  static CString MakeTempDistribName(const CString& user);

  CWaveView* GetWaveView() const;

  CString m_strWorkFile;
  CString m_strSourceFile;
  MCIDEVICEID m_nDeviceId = 0;
  BOOL m_bOpenedLocal = FALSE;
  CString m_strServerCopy;
  CString m_strDistribFile;
  BOOL m_bDistribCreated = FALSE;
  BOOL m_bTempLocal = FALSE;
  BOOL m_bLocalModified = FALSE;
  CString m_strOpenedName;

 private:
  // Creates the working copy (an empty 8 kHz 8-bit mono WAVE file) when there is none yet.
  void EnsureWorkFile();
  void ReportWindowsError(const char* operation);
};

// True for a name in the server's file store.
bool IsServerPath(const CString& path);
// The 44-byte empty WAVE file of a new document.
std::string EmptyWaveFileBytes();
