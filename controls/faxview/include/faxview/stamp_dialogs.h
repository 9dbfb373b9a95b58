// The stamp dialogs: choosing a stored stamp (with a sample, new, edit and delete) and editing
// one stamp's name, text, font, colour and bitmap.
#pragma once

#include "afxcmn.h"
#include "afxtempl.h"
#include "afxwin.h"
#include "faxview/faxview_ids.h"
#include "faxview/stamps.h"

// The rich-edit character format of a stamp's font and colour; heights above 720 twips are
// limited to 720.
void StampCharFormat(const LOGFONTA& font, COLORREF color, CHARFORMATW* format);

class CDlgStamp : public CDialog {
 public:
  explicit CDlgStamp(CWnd* parent = nullptr) : CDialog(IDD_STAMPS, parent) {}

  StampData m_result;
  CListCtrl m_list;
  CArray<StampData, const StampData&> m_stamps;
  CRichEditCtrl m_sample;

  // Whether a name is taken by another stamp of the list, ignoring case.
  bool NameExists(const CString& name) const;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnItemChanged(NMHDR* nm, LRESULT* result);
  afx_msg void OnNew();
  afx_msg void OnEdit();
  afx_msg void OnDelete();
  DECLARE_MESSAGE_MAP()

 private:
  void Refill(LPCTSTR selectName);
  void UpdateButtons();
  int Selected() const;
  void ShowSample();
};

class CDlgStampProperties : public CDialog {
 public:
  CDlgStampProperties(CDlgStamp* owner, const StampData& stamp, CWnd* parent = nullptr)
      : CDialog(IDD_STAMP_PROPERTIES, parent), m_stamp(stamp), m_pOwner(owner) {}

  StampData m_stamp;
  CDlgStamp* m_pOwner;
  CRichEditCtrl m_edit;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnFont();
  afx_msg void OnInsertDate();
  afx_msg void OnInsertTime();
  afx_msg void OnBrowse();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyCharFormat();
};
