// The "Print Layout" page of the options: the fit of a fax page to the printed page, the
// document information printed on it (its place and its three template lines) and the left
// margin. The lines live in the user's "GUI" key, the rest in the application settings.
#pragma once

#include "afxdlgs.h"
#include "client_framework/services.h"

class CPrinterOptions : public CPropertyPage {
 public:
  static constexpr int kMaxMargin = 300;  // millimetres
  static constexpr int kMaxLine = 255;

  // Copies the four settings and reads the three lines (a missing one gives its default text).
  explicit CPrinterOptions(const client::AppSettings& settings);

  // The settings as the page holds them, after its data were saved.
  void StoreSettings(client::AppSettings& settings) const;
  const CString& Line(int index) const { return m_strLines[index]; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnApply() override;
  afx_msg void OnFitMode();
  afx_msg void OnChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void WriteLines() const;
  int m_nFitMode = 0;
  int m_bOverlap = 0;
  int m_nInfoPosition = 0;
  int m_nLeftMargin = 0;
  CString m_strLines[3];
};
