// A message window for tests: the window, its send options bar, attachments list, recipient lines
// and body editor in one object that records the calls and answers with its fields.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "message/message_document.h"

namespace message_test {

struct FakeWindow : message::MessageWindow, message::SendOptionsFields, message::AttachmentsList,
                    message::RecipientFields, message::MessageEditor {
  using Strings = std::vector<std::string>;
  int mode = 1;
  bool allVoice = false;
  Strings calls;
  // Bar values.
  std::string subject, stationery, faxText, location;
  std::uint32_t priority = 0;
  std::optional<SmiDate> sendAt;
  std::optional<std::pair<SmiDate, SmiDate>> meeting;
  // Lines: the entries each resolves to, whether CC and BCC show, and whether resolving fails.
  std::map<message::RecipientLine, std::vector<message::JobAddress>> lines;
  std::map<message::RecipientLine, std::vector<std::uint32_t>> lineFlags;
  bool ccVisible = true, bccVisible = false, resolveFails = false;
  // Typed entries of the lines.
  Strings typed;
  // Body: what the editor saves (false: the save fails), into its own file when it has one.
  std::string body = "body";
  bool saves = true;
  std::string ownFile;

  int Mode() const override { return mode; }
  void Destroy() override { calls.push_back("Destroy"); }
  void ShowAttachmentsPane() override { calls.push_back("ShowAttachmentsPane"); }
  void SetTitle(const std::string& title, unsigned caption) override {
    calls.push_back("Title " + title + " " + std::to_string(caption));
  }
  void SetSendInformation(const message::SendInformation& i) override {
    calls.push_back("Info " + i.from + "|" + i.date + "|" + i.to + "|" + i.cc + "|" + i.subject);
  }
  void SetSubject(const std::string& t) override {
    subject = t;
    calls.push_back("SetSubject " + t);
  }
  void ShowPriority(int level) override { calls.push_back("ShowPriority " + std::to_string(level)); }
  std::string Subject() const override { return subject; }
  std::uint32_t Priority() const override { return priority; }
  std::optional<SmiDate> SendTime() const override { return sendAt; }
  std::string FaxStationery() const override { return stationery; }
  std::string FaxText() const override { return faxText; }
  std::string Location() const override { return location; }
  std::optional<std::pair<SmiDate, SmiDate>> MeetingTimes() const override { return meeting; }
  void FocusSubject() override { calls.push_back("FocusSubject"); }
  void AddFile(const std::string& path, const std::string& name) override { calls.push_back("AddFile " + path + " " + name); }
  bool AllVoice() const override { return allVoice; }
  bool Resolve(message::RecipientLine line, std::uint32_t, std::vector<message::JobAddress>& entries,
               std::vector<std::uint32_t>& flags) override {
    if (resolveFails) return false;
    entries = lines[line];
    flags = lineFlags[line];
    flags.resize(entries.size());
    return true;
  }
  bool LineVisible(message::RecipientLine line) const override {
    return line == message::RecipientLine::To || (line == message::RecipientLine::Cc ? ccVisible : bccVisible);
  }
  void SetLine(message::RecipientLine line, const std::vector<directory::DbaObject>& contacts) override {
    std::string text = "Line " + std::to_string(static_cast<int>(line));
    for (const auto& c : contacts) text += " " + c.GetName();
    calls.push_back(text);
  }
  void InsertAutomaticSignature(const Strings&) override { calls.push_back("Signature"); }
  Strings TypedEntries() const override { return typed; }
  bool SaveTo(const std::string& path) override {
    if (!saves) return false;
    std::ofstream(ownFile.empty() ? path : ownFile, std::ios::binary) << body;
    return true;
  }
  std::string OwnFile() const override { return ownFile; }
  void InsertPrepared(const std::string& text) override { calls.push_back("Insert " + text); }
};

}  // namespace message_test
