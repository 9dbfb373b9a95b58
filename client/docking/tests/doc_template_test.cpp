// The client's document template: opening in each dock mode, failures, and closing all
// documents but the preview's until the main frame closes.
#include "dock_fixture.h"
#include "docking/doc_template.h"

namespace docktest {

// A document that opens any path but "bad" and notes whether the wait cursor showed.
class CTemplateProbeDoc : public CDocument {
  DECLARE_DYNCREATE(CTemplateProbeDoc)

 public:
  bool sawWaitCursor = false;
  BOOL OnOpenDocument(LPCWSTR path) override {
    sawWaitCursor = ::GetCursor() == ::LoadCursorW(nullptr, IDC_WAIT);
    return CString(path) != CString(u"bad");
  }
  BOOL OnNewDocument() override { return CDocument::OnNewDocument(); }
};
IMPLEMENT_DYNCREATE(CTemplateProbeDoc, CDocument)

namespace {

TEST_F(DockTest, DocumentTemplateOpensByMode) {
  CFloatFrameWnd* previewNode = NodeWith(11, IDR_DOCK_CONTACTS);
  ASSERT_NE(previewNode, nullptr);
  auto* tmpl = new CPmfMultiDocTemplate(IDR_DOCK_FOLDERS, RUNTIME_CLASS(CTemplateProbeDoc), RUNTIME_CLASS(CToolFrame),
                                        RUNTIME_CLASS(CProbeView));
  app.AddDocTemplate(tmpl);
  std::vector<CToolFrame*> previews;
  std::vector<int> events;
  CPmfMultiDocTemplate::s_setPreviewFrame = [&](CToolFrame* f) { previews.push_back(f); };
  CPmfMultiDocTemplate::s_signalBatchEvent = [&](int mode) { events.push_back(mode); };
  bool mainClosing = false;
  CPmfMultiDocTemplate::s_mainFrameClosing = [&] { return mainClosing; };

  struct Case {
    const char* path;  // null: a new document
    int mode;
    BOOL visible;
    bool opens, wait, embedded;
  };
  const Case cases[] = {
      {"a.msg", 1, TRUE, true, true, false},  {"a.msg", 5, TRUE, true, false, false},
      {"a.msg", 4, TRUE, true, false, false},
      {nullptr, 1, FALSE, true, false, true}, {nullptr, 1, TRUE, true, false, false},
      {"bad", 4, TRUE, false, false, false},  {"bad", 5, TRUE, false, false, false},
      {"bad", 1, TRUE, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path ? c.path : "(new)") + " mode " + std::to_string(c.mode));
    events.clear();
    CFrameWnd* out = reinterpret_cast<CFrameWnd*>(1);
    const CString path(c.path ? c.path : "");
    CDocument* doc = tmpl->OpenDocumentInFrame(c.path ? static_cast<LPCWSTR>(path) : nullptr, c.mode, &out, c.visible,
                                               nullptr);
    EXPECT_EQ(doc != nullptr, c.opens);
    EXPECT_EQ(out != nullptr, c.opens);
    if (!c.opens) {
      // A batch document that cannot be opened still lets its batch go on.
      EXPECT_EQ(events, c.mode >= 4 && c.mode <= 6 ? std::vector<int>{c.mode} : std::vector<int>{});
      continue;
    }
    auto* probe = static_cast<CTemplateProbeDoc*>(doc);
    if (c.path) { EXPECT_EQ(probe->sawWaitCursor, c.wait); }
    EXPECT_EQ(doc->m_bEmbedded != FALSE, c.embedded);
    EXPECT_EQ(static_cast<CToolFrame*>(out)->m_nMode, c.mode);
    // An opened batch frame sets its event when it goes, and only then.
    EXPECT_TRUE(events.empty());
    if (c.mode >= 4 && c.mode <= 6) {
      out->DestroyWindow();
      EXPECT_EQ(events, std::vector<int>{c.mode});
    }
  }
  EXPECT_TRUE(previews.empty());

  // Mode 0: the main frame's preview frame, placed in the preview's node.
  // The main frame adds it as a tab of that node while the user has the node's other tab
  // selected; the new frame's tab is selected then.
  CPmfMultiDocTemplate::s_setPreviewFrame = [&](CToolFrame* f) {
    previews.push_back(f);
    frame.slots[12] = f;
    previewNode->AddFrame(&frame.slots[12], 12);
    auto* tabs = dynamic_cast<CFlatCtrlBar*>(
        CWnd::FromHandlePermanent(::GetDlgItem(previewNode->m_hWnd, CFloatFrameWnd::kTabStripId)));
    ASSERT_NE(tabs, nullptr);
    tabs->SetCurSel(0);
    EXPECT_EQ(previewNode->GetCurrentFrame(), frame.slots[11]);
  };
  CFrameWnd* previewFrame = nullptr;
  CDocument* previewDoc = tmpl->OpenDocumentInFrame(nullptr, 0, &previewFrame, TRUE, nullptr);
  ASSERT_NE(previewDoc, nullptr);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0], previewFrame);
  EXPECT_EQ(previewFrame->GetParent(), previewNode);
  ASSERT_EQ(previewNode->GetFrameCount(), 2);
  EXPECT_EQ(previewNode->GetCurrentFrame(), previewFrame);

  // Logging out closes all documents but the preview's; closing the main frame closes that too.
  tmpl->CloseAllDocuments(FALSE);
  POSITION pos = tmpl->GetFirstDocPosition();
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(tmpl->GetNextDoc(pos), previewDoc);
  EXPECT_EQ(pos, nullptr);
  // The node lets the preview frame go before its document takes the frame with it.
  *previewNode->RemoveFrame(1, nullptr) = nullptr;
  mainClosing = true;
  tmpl->CloseAllDocuments(FALSE);
  EXPECT_EQ(tmpl->GetFirstDocPosition(), nullptr);

  CPmfMultiDocTemplate::s_setPreviewFrame = nullptr;
  CPmfMultiDocTemplate::s_signalBatchEvent = nullptr;
  CPmfMultiDocTemplate::s_mainFrameClosing = nullptr;
}

TEST_F(DockTest, DocumentTemplateFrameFailureShowsTheMessage) {
  auto* tmpl = new CPmfMultiDocTemplate(IDR_DOCK_FOLDERS, RUNTIME_CLASS(CTemplateProbeDoc), RUNTIME_CLASS(CFrameWnd),
                                        RUNTIME_CLASS(CProbeView));
  app.AddDocTemplate(tmpl);
  std::vector<int> events;
  CPmfMultiDocTemplate::s_signalBatchEvent = [&](int mode) { events.push_back(mode); };
  driver.ExpectMessageBox(IDOK);
  CFrameWnd* out = nullptr;
  EXPECT_EQ(tmpl->OpenDocumentInFrame(u"a.msg", 6, &out, TRUE, nullptr), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(events, std::vector<int>{6});
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
  EXPECT_EQ(tmpl->GetFirstDocPosition(), nullptr);
  CPmfMultiDocTemplate::s_signalBatchEvent = nullptr;
}

}  // namespace
}  // namespace docktest
