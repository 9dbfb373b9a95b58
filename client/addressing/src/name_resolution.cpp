/*
 * Turns a recipient line into addresses. ResolveNames has ParseEntries split the line and passes
 * the entries to one Resolver, which classifies the text, looks it up in the directory, builds an
 * address such as "ZVK:SMTP/value" and appends to the lists of the result. A ResolveEntry carries
 * one entry through these steps, while internalOnly is shared by all entries and is only ever
 * cleared here. The first entry that cannot be resolved ends the run.
 */
#include "client_addressing/name_resolution.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "tpxclient/address.h"

namespace veldra::addressing {

// An empty value counts as missing. The pointer leads into this user's map and is valid only while
// that map entry exists.
const std::string* DirectoryUser::Value(std::string_view key) const {
  auto it = values.find(std::string(key));
  return it == values.end() || it->second.empty() ? nullptr : &it->second;
}

std::optional<std::string> PreferredService(const DirectoryUser& user, bool phoneMode,
                                            bool preferSms) {
  if (phoneMode)
    return PreferredPhoneService([&](std::string_view k) { return user.Value(k) != nullptr; });
  const std::string* preferred = user.Value("PREFERRED");
  if (!preferred) return std::nullopt;
  // The part after the point is ignored for the test: "FAXG3.1" becomes "SMS" if the user has an
  // SMS value and is returned whole otherwise.
  if (preferSms && ServiceKeyBase(*preferred) == "FAXG3" && user.Value("SMS")) return "SMS";
  return *preferred;
}

namespace {

std::string ResolveUpper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ResolveTrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The state of one entry while it is resolved.
struct ResolveEntry {
  std::string name;
  std::string service;
  std::string value;
  std::string address;
  std::string display;
  // Stays 2 only for an entry with a typed service that no later step changes.
  int kind = 2;
  AddressClass cls = AddressClass::Name;
  std::optional<DirectoryUser> user;
  bool explicitAddress = false;  // group, list or typed server address: no "ZVK:%s/%s" building
};

// Holds references only: the directory, the options and the result must outlive it.
class Resolver {
 public:
  Resolver(ResolutionDirectory& directory, const ResolutionOptions& options, ResolutionResult& out)
      : dir_(directory), opt_(options), out_(out) {}

  bool Entry(const EntryData& data) {
    ResolveEntry e;
    e.name = data.name;
    e.service = data.service;
    e.cls = ClassifyAddress(e.name, opt_.compose);
    const bool flagWasSet = out_.internalOnly;
    if (e.cls == AddressClass::Number || e.cls == AddressClass::TextNumber) {
      // A user's name may consist of digits; if the directory has it, the entry goes the way of
      // names. Passing false keeps this probe from asking the user to choose.
      if (dir_.FindByName(e.name, false)) e.cls = AddressClass::Name;
    }
    // Set before the lookup, so that after a failure it names the entry that ended the run.
    out_.lastName = e.name;
    if (!e.service.empty() ? !WithService(e) : !WithoutService(e)) return false;
    if (!e.explicitAddress) BuildServiceAddress(e);
    Emit(e, flagWasSet);
    return true;
  }

 private:
  void Message(int id, std::vector<std::string> args) {
    if (opt_.showMessages) dir_.ShowMessage(id, args);
  }

  void CheckPassword(const DirectoryUser& u) {
    if (!u.Value("PASSWORD")) out_.internalOnly = false;
  }

  bool WithService(ResolveEntry& e) {
    const std::string upper = ResolveUpper(e.service);
    if (upper == "GRP" || upper == "PGRP" || upper == "LIST") {
      auto kind = upper == "LIST"   ? GroupKind::DistributionList
                  : upper == "PGRP" ? GroupKind::PrivateGroup
                                    : GroupKind::CorrelGroup;
      auto id = dir_.FindGroup(e.name, kind);
      if (!id) {
        Message(kMsgGroupMissing, {e.name});
        return false;
      }
      // The address uses "LST" where the user types "LIST": with node N and id 7 the list becomes
      // "ZVK:N/LST:7", a private group "ZVK:N/PGRP:7".
      const char* tag = kind == GroupKind::DistributionList ? "LST" : upper.c_str();
      e.address = "ZVK:" + dir_.SessionNode() + "/" + tag + ":" + *id;
      e.kind = 0;
      e.explicitAddress = true;
      e.display = e.name + " [" + e.service + "]";
      out_.internalOnly = false;
      return true;
    }
    // Built now because e.service may be replaced by the session node below; the text shown keeps
    // the service as typed.
    e.display = e.name + " [" + e.service + "]";
    switch (e.cls) {
      case AddressClass::ServerAddress:
        Message(kMsgServiceOnServerAddress, {e.name, e.service});
        return false;
      case AddressClass::Email:
      case AddressClass::Number:
      case AddressClass::VoiceNumber:
      case AddressClass::TextNumber:
        e.value = e.name;
        return true;
      default: break;
    }
    if (auto u = dir_.FindByName(e.name, opt_.askOnAmbiguity)) {
      const std::string* v = u->Value(ServiceKeyBase(e.service));
      e.value = v ? *v : u->id;
      e.kind = 1;
      if (const std::string* preferred = u->Value("PREFERRED")) {
        if (EqualKeys(*preferred, e.service)) {
          // With the preferred service typed and a mailbox present, the entry goes to the user's
          // id on the session node instead of to the value of the service.
          if (u->Value("MAILBOX")) {
            e.value = u->id;
            e.service = dir_.SessionNode();
            e.kind = 0;
          }
        } else if (const std::string* source = u->Value("SOURCE"); source && *source == *preferred) {
          e.kind = 0;
        }
        if (upper == "VOICE") e.kind = 0;
      }
      CheckPassword(*u);
      e.user = std::move(u);
      return true;
    }
    // For a known service, a name the directory did not find has to be a user id, or the run ends.
    // In phone mode only the phone table counts, so "SMTP" falls through and the name is passed on
    // as typed.
    if (IsKnownService(e.service, 0, false, ServiceContext{opt_.phoneMode, {}})) {
      if (!ShortId(e, true)) return false;
      out_.internalOnly = false;
      return true;
    }
    out_.internalOnly = false;
    e.value = e.name;
    return true;
  }

  static bool EqualKeys(std::string_view a, std::string_view b) {
    return ResolveUpper(ServiceKeyBase(a)) == ResolveUpper(ServiceKeyBase(b));
  }

  bool WithoutService(ResolveEntry& e) {
    switch (e.cls) {
      case AddressClass::ServerAddress: {
        e.kind = 1;
        auto slash = e.name.find('/');
        // Only the part before the slash is folded: "zvk:n/Bob" becomes "ZVK:N/Bob".
        // ClassifyAddress has made sure that there is a slash, so both substr calls get a valid
        // position.
        e.name = ResolveUpper(e.name.substr(0, slash)) + e.name.substr(slash);
        try {
          qel_address parsed(e.name, true);
          if (dir_.IsRegisteredNode(parsed.system())) e.kind = 0;
        } catch (const std::invalid_argument&) {
          // An address the parser refuses is passed on as typed.
        }
        e.address = e.name;
        e.display = e.name;
        e.explicitAddress = true;
        return true;
      }
      case AddressClass::Email: e.service = "SMTP"; e.kind = 1; break;
      case AddressClass::Number: e.service = "FAXG3"; e.kind = 1; break;
      case AddressClass::VoiceNumber: e.service = "VOICE"; e.kind = 0; break;
      case AddressClass::TextNumber: e.service = opt_.preferSms ? "SMS" : "FAXG3"; e.kind = 1; break;
      case AddressClass::Name: {
        if (auto u = dir_.FindByName(e.name, false)) {
          auto service = PreferredService(*u, opt_.phoneMode, opt_.preferSms);
          const std::string* v = service ? u->Value(ServiceKeyBase(*service)) : nullptr;
          // Both are needed: a user with PREFERRED "FAXG3.1" but no FAXG3 value has no address to
          // send to.
          if (!service || !v) {
            Message(kMsgNameNoAddress, {e.name});
            return false;
          }
          std::string base = ResolveUpper(ServiceKeyBase(*service));
          if ((base == "STAND-IN" || base == "TCPIP" || base == "SPX") && u->Value("MAILBOX")) {
            e.service = dir_.SessionNode();
            e.value = u->id;
          } else {
            e.service = *service;
            e.value = *v;
          }
          e.kind = 0;
          // Shows the preferred service even where the session node has taken its place in the
          // address.
          e.display = e.name + " [" + *service + "]";
          CheckPassword(*u);
          e.user = std::move(u);
          return true;
        }
        if (!ShortId(e, false)) return false;
        e.display = e.name;
        return true;
      }
    }
    e.value = e.name;
    e.display = e.name + " [" + e.service + "]";
    return true;
  }

  // A user id typed as the name, with or without a service.
  bool ShortId(ResolveEntry& e, bool withService) {
    auto u = dir_.FindUserId(ResolveUpper(e.name));
    if (!u) {
      Message(kMsgShortIdMissing, {e.name});
      return false;
    }
    CheckPassword(*u);
    e.kind = 0;
    e.value = u->id;
    if (!withService) {
      // The address leads to the session node, not to the preferred service, yet a user without
      // one is refused here.
      if (!PreferredService(*u, opt_.phoneMode, opt_.preferSms)) {
        Message(kMsgUserIdNoAddress, {e.name});
        return false;
      }
      e.service = dir_.SessionNode();
    }
    e.user = std::move(u);
    return true;
  }

  void BuildServiceAddress(ResolveEntry& e) {
    std::string service(ServiceKeyBase(e.service));
    std::string value = e.value;
    const bool voice = ResolveUpper(service) == "VOICE";
    if (voice && !value.empty() && (value[0] == 'p' || value[0] == 'P')) {
      e.kind = 0;  // a ready voice address, used as typed
    } else if (voice) {
      // The owner is looked up by the normalized number, which also goes into the address if there
      // is one. Without an owner the typed form is kept behind a "p": "030 12" gives
      // "ZVK:VOICE/p030 12".
      std::string normalized = dir_.NormalizeNumber(value);
      if (auto owner = dir_.UserOfNumber(normalized)) {
        const std::string* own = owner->Value("VOICE");
        if (!own || dir_.NormalizeNumber(*own) != normalized) e.kind = 1;
        value = normalized;
      } else {
        value = "p" + value;  // a number of nobody: kept as typed
        e.kind = 0;
      }
    } else if (dir_.IsNumberField(service)) {
      value = dir_.NormalizeNumber(value);
    }
    e.address = "ZVK:" + service + "/" + value;
  }

  void Emit(ResolveEntry& e, bool flagWasSet) {
    out_.displayTexts.push_back(e.display);
    out_.addresses.push_back(ResolveTrimRight(e.address));
    if (e.user) {
      if (flagWasSet) CheckPassword(*e.user);
      const std::string* smtp = e.user->Value("SMTP");
      const std::string* name = e.user->Value("NAME");
      // A user without an SMTP value is listed with the address just added, so this has to follow
      // the push to addresses.
      out_.emailAddresses.push_back(smtp ? *smtp : out_.addresses.back());
      out_.names.push_back(name ? *name : e.name);
    } else {
      out_.internalOnly = false;
      // An entry without a user adds to emailAddresses and names only for SMTP. These two lists
      // stay in step with each other but can be shorter than addresses and kinds.
      if (ResolveUpper(ServiceKeyBase(e.service)) == "SMTP") {
        out_.emailAddresses.push_back(ResolveTrimRight(e.value));
        out_.names.emplace_back();
      }
    }
    out_.kinds.push_back(e.kind);
  }

  ResolutionDirectory& dir_;
  const ResolutionOptions& opt_;
  ResolutionResult& out_;
};

}  // namespace

ResolutionResult ResolveNames(std::string_view line, ResolutionDirectory& directory,
                              const ResolutionOptions& options) {
  ResolutionResult out;
  Resolver resolver(directory, options, out);
  for (const auto& entry : ParseEntries(line))
    if (!resolver.Entry(entry)) return out;
  // Reached only when no entry failed; a line without entries gets here too, with empty lists.
  // After a failure the result still holds the entries resolved before it.
  out.ok = true;
  return out;
}

}  // namespace veldra::addressing
