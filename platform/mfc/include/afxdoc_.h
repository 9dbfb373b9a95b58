#pragma once
// Documents and document templates. Included by afxframe_.h.

#include <vector>

class CArchive;
class CFile;
class CFileException;
class CException;

// The data of a document: its title and file, the modified flag, the views showing it. A
// document with m_bAutoDelete deletes itself when its last view goes.
class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)

 public:
  CDocument();
  ~CDocument() override;

  const CString& GetTitle() const { return m_strTitle; }
  // Sets the title and the captions of the frames showing the document.
  virtual void SetTitle(LPCWSTR lpszTitle);
  const CString& GetPathName() const { return m_strPathName; }
  // Sets the file (made absolute), the title from its name and, with bAddToMRU, adds it to the
  // application's recent file list.
  virtual void SetPathName(LPCWSTR lpszPathName, BOOL bAddToMRU = TRUE);
  void ClearPathName() { m_strPathName.Empty(); }
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

  // ---- Views.
  virtual POSITION GetFirstViewPosition() const;
  virtual CView* GetNextView(POSITION& rPosition) const;
  void AddView(CView* pView);
  void RemoveView(CView* pView);
  // OnUpdate of every view but pSender.
  void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);
  // After a view came or went: the last view going closes an auto-delete document.
  virtual void OnChangedViewList();
  virtual void UpdateFrameCounts();

  // ---- Life cycle. Serialize (of CObject) reads and writes the data through the archive.
  virtual void DeleteContents() {}
  virtual BOOL OnNewDocument();
  // Reads the file through Serialize; on failure the user is told, the contents are emptied and
  // the answer is FALSE.
  virtual BOOL OnOpenDocument(LPCWSTR lpszPathName);
  // Writes the document through Serialize to a temporary file beside the target, which then
  // replaces the target: a failed save leaves the old file as it was.
  virtual BOOL OnSaveDocument(LPCWSTR lpszPathName);
  // Destroys the frames showing the document, empties it and deletes it when auto-delete.
  virtual void OnCloseDocument();
  virtual void ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault);
  virtual CFile* GetFile(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError);
  virtual void ReleaseFile(CFile* pFile, BOOL bAbort);

  // Asks "Save changes to <name>?" when modified: Yes saves, No discards, Cancel answers FALSE.
  virtual BOOL SaveModified();
  // Whether the frame may close: the last frame of the document asks SaveModified.
  virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
  virtual void PreCloseFrame(CFrameWnd*) {}
  // Saves to lpszPathName, or asks the application for a name when it is null or empty; with
  // bReplace the document takes the new name.
  virtual BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE);
  // Saves to its own file, asking for a name when it has none or the file is read-only.
  virtual BOOL DoFileSave();

  // Commands go to the document's map, then to its template.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  BOOL m_bAutoDelete = TRUE;
  BOOL m_bEmbedded = FALSE;
  CString m_strTitle;
  CString m_strPathName;
  CDocTemplate* m_pDocTemplate = nullptr;
  BOOL m_bModified = FALSE;

 protected:
  afx_msg void OnFileClose();
  afx_msg void OnFileSave();
  afx_msg void OnFileSaveAs();
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<CView*> m_viewList;
  friend class CDocTemplate;
};

// Makes documents of one kind with their frames and views. The string of nIDResource holds
// "\n"-separated fields: window title, document name, file-new name, filter name, filter
// extension, registry file type id and name.
class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)

 public:
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  enum Confidence {
    noAttempt,
    maybeAttemptForeign,
    maybeAttemptNative,
    yesAttemptForeign,
    yesAttemptNative,
    yesAlreadyOpen
  };

  ~CDocTemplate() override;

  virtual void LoadTemplate();
  // One field of the resource string; FALSE (and empty) when absent.
  virtual BOOL GetDocString(CString& rString, DocStringIndex index) const;

  virtual POSITION GetFirstDocPosition() const = 0;
  virtual CDocument* GetNextDoc(POSITION& rPos) const = 0;
  virtual void AddDocument(CDocument* pDoc);
  virtual void RemoveDocument(CDocument* pDoc);

  // A new object of the document class, added to this template; null when it cannot be made.
  virtual CDocument* CreateNewDocument();
  // A new frame of the frame class loaded from nIDResource, with the view class for pDoc.
  virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
  virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
  virtual BOOL SaveAllModified();
  virtual void CloseAllDocuments(BOOL bEndSession);
  // A new (path null) or loaded document in a frame; null (the user was told) on failure.
  virtual CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
  virtual void SetDefaultTitle(CDocument* pDocument) = 0;
  // yesAlreadyOpen (rpDocMatch set) when a document of this template has the file; yesAttemptNative
  // when the file's extension is the template's filter extension; else yesAttemptForeign.
  virtual Confidence MatchDocType(LPCWSTR lpszPathName, CDocument*& rpDocMatch);

  UINT m_nIDResource;
  CRuntimeClass* m_pDocClass;
  CRuntimeClass* m_pFrameClass;
  CRuntimeClass* m_pViewClass;
  CString m_strDocStrings;

 protected:
  CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);
  // Collects the documents first: closing one changes the list.
  std::vector<CDocument*> DocumentsOfTemplate() const;
  // CreateNewFrame for a document that must outlive a failed attempt; the user is told of one.
  CFrameWnd* CreateFrameForDocument(CDocument* pDoc);
  // A new untitled document: the default title, then OnNewDocument.
  BOOL StartUntitled(CDocument* pDoc, BOOL bMakeVisible);
};

// One document at a time, reused for each new or opened file (the first asks to save changes).
class CSingleDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CSingleDocTemplate)

 public:
  CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                     CRuntimeClass* pViewClass);
  ~CSingleDocTemplate() override;

  POSITION GetFirstDocPosition() const override;
  CDocument* GetNextDoc(POSITION& rPos) const override;
  void AddDocument(CDocument* pDoc) override;
  void RemoveDocument(CDocument* pDoc) override;
  CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
  void SetDefaultTitle(CDocument* pDocument) override;

 protected:
  CDocument* m_pOnlyDoc = nullptr;
};

// A new document and frame for each new or opened file; untitled ones are numbered.
class CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)

 public:
  CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                    CRuntimeClass* pViewClass);
  ~CMultiDocTemplate() override;

  POSITION GetFirstDocPosition() const override;
  CDocument* GetNextDoc(POSITION& rPos) const override;
  void AddDocument(CDocument* pDoc) override;
  void RemoveDocument(CDocument* pDoc) override;
  CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
  void SetDefaultTitle(CDocument* pDocument) override;

  HMENU m_hMenuShared = nullptr;
  HACCEL m_hAccelTable = nullptr;
  UINT m_nUntitledCount = 0;

 protected:
  std::vector<CDocument*> m_docList;
};

// The application's recent file list, kept in the profile section "Recent File List" as
// "File1".."FileN" and shown on the menu at ID_FILE_MRU_FILE1.
class CRecentFileList {
 public:
  CRecentFileList(UINT nStart, LPCWSTR lpszSection, LPCWSTR lpszEntryFormat, int nSize);

  int GetSize() const { return static_cast<int>(m_arrNames.size()); }
  int GetMaxSize() const { return m_nSize; }
  CString& operator[](int nIndex) { return m_arrNames.at(static_cast<std::size_t>(nIndex)); }
  // Puts the file first (moving it when listed; names compare without case).
  virtual void Add(LPCWSTR lpszPathName);
  virtual void Remove(int nIndex);
  virtual void ReadList();
  virtual void WriteList();
  // Replaces the menu's entries at the update item by "&1 name".. (a greyed item when empty).
  virtual void UpdateMenu(CCmdUI* pCmdUI);
  virtual ~CRecentFileList() = default;

  UINT m_nStart;
  CString m_strSectionName;
  CString m_strEntryFormat;
  CString m_strOriginal;  // the menu item's text while the list is empty

 private:
  int m_nSize;
  std::vector<CString> m_arrNames;
};
