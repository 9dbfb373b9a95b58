// The fax stationery definitions: named pairs of page stationery files (first page, following
// pages) kept as FAXDEF2 objects of the system database, keys "0" (name), "1" and "2" (file names
// in the stationery folder), and the user's default in FAXSTATIONARY of the user's record. Row 0,
// "<No Fax Stationery>", can be made the default but is neither edited nor removed; only holders
// of SYS_EDITLOGO create, edit or remove definitions.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "afxcmn.h"
#include "afxdlgs.h"
#include "client_framework/distrib_folder.h"

struct StationeryFile {
  std::string serverName;   // full server path
  std::string displayName;  // what the user is shown
};

struct FaxStationeryServices {
  bool editLogo = false;  // the user holds SYS_EDITLOGO
  std::string user;
  // The page stationery files of the stationery folder, in listing order.
  std::function<std::vector<StationeryFile>()> files;
  // The session's default definition (display name, class value); both empty for none.
  std::pair<std::string, std::string>* defaultDefinition = nullptr;
  std::function<void()> syncCorrel;
  std::function<void()> syncCorrelSys;  // and waits for it
  // A preview window of a stationery file (its server path) inside `parent`; null when none
  // could be made. Null: no preview.
  std::function<CWnd*(CWnd* parent, const std::string& serverName)> openPreview;
};

// The definitions in the order of their names, after row 0 ("<No Fax Stationery>", "NOLOGO").
std::vector<std::pair<std::string, std::string>> ReadFaxDefinitions();

class CDlgFaxDefinitions : public CPropertyPage {
 public:
  explicit CDlgFaxDefinitions(FaxStationeryServices& services);
  ~CDlgFaxDefinitions() override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg void OnSetDefault();
  afx_msg void OnNew();
  afx_msg void OnEdit();
  afx_msg void OnRemove();
  DECLARE_MESSAGE_MAP()

 private:
  void Reload();
  void UpdateButtons();
  void Preview();
  void ClosePreview();
  int Selected() const;
  std::string ClassValueOf(const std::string& name) const;

  FaxStationeryServices& m_services;
  std::vector<std::pair<std::string, std::string>> m_definitions;
  CListCtrl m_list;
  CTabCtrl m_tabs;
  std::string m_remembered;  // the definition last made the default here
  CWnd* m_preview = nullptr;
};

class CDlgFaxDefinitionsEdit : public CDialog {
 public:
  CDlgFaxDefinitionsEdit(FaxStationeryServices& services, std::string classValue, CString name, CWnd* parent);
  const CString& Name() const { return m_strName; }
  const std::string& ClassValue() const { return m_classValue; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  afx_msg void OnNameChange();
  DECLARE_MESSAGE_MAP()

 private:
  std::string FileNameOf(int comboIndex) const;
  FaxStationeryServices& m_services;
  std::vector<StationeryFile> m_files;
  std::string m_classValue;
  CString m_strName;
  int m_nFirst = 0, m_nNext = 0;
};

// The page stationery files of the stationery folder: listed, previewed, removed, and handed to
// the fax page editor to be edited or created (which ends the sheet).
struct PageStationeryServices {
  bool editLogo = false;
  client::DistribFolder* folder = nullptr;  // read by the sheet's maker, outlives the page
  // A preview window of a local stationery file inside `parent`; null when none could be made.
  std::function<CWnd*(CWnd* parent, const std::string& local, const std::string& serverName,
                      const std::string& displayName)>
      openPreview;
  // Hands a document to the main window's editor: its local file (empty for a new one, which the
  // editor creates), server name and display name. The editor owns the local file from then on.
  std::function<void(const std::string& local, const std::string& serverName, const std::string& displayName)>
      editDocument;
};

class CDlgFaxlogos : public CPropertyPage {
 public:
  explicit CDlgFaxlogos(PageStationeryServices& services);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg void OnEdit();
  afx_msg void OnRemove();
  afx_msg void OnNew();
  DECLARE_MESSAGE_MAP()

 private:
  int Selected() const;
  void UpdateButtons();
  void Preview();
  void ClosePreview();
  void EndSheet();

  PageStationeryServices& m_services;
  CListCtrl m_list;
  CWnd* m_preview = nullptr;
  int m_previewed = -1;
};

// "Create New Fax Stationery": the name of a new page stationery file.
class CdlgNewFaxlogo : public CDialog {
 public:
  explicit CdlgNewFaxlogo(CWnd* parent = nullptr);
  CString m_strName;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  afx_msg void OnNameChange();
  DECLARE_MESSAGE_MAP()
};
