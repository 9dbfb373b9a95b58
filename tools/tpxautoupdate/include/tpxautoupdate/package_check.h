// Checking a downloaded package before it runs: a detached CMS signature "<file>.p7s" (DER or PEM)
// over the file's bytes, whose signer chains to the certificate authority that the machine's
// administrator configured (HKEY_LOCAL_MACHINE "SOFTWARE\Vantorel AG\AutoUpdate", value
// "TrustedCA": the path of a PEM file). Nothing is trusted without that setting.
//
// The file is read once through one open handle (only a regular file: a FIFO or device at the
// path is refused before it is opened) and copied to a folder created for the purpose (owner
// only, refused when it already exists or is a link); that copy is streamed through the check
// and is what runs: nothing is read again by name from the download folder. Any size is checked
// whole; a copy that does not fit on the disk is refused.
#pragma once

#include <string>

namespace tpxautoupdate {

inline constexpr char kMachineKey[] = "SOFTWARE\\Vantorel AG\\AutoUpdate";
inline constexpr char kTrustedCaValue[] = "TrustedCA";

// The configured authority file (Windows path), empty when none is set.
std::string TrustedCaFile();

// Checks the signature of the whole file open at contentFd (read from its start) against the
// authority file (native path). False with a reason in `why`.
bool VerifyDetachedSignature(int contentFd, const std::string& signature, const std::string& caNativePath,
                             std::string* why);

// Reads `package` (Windows path) and its "<package>.p7s", checks them against the configured
// authority and writes the checked bytes as `copyFolder`\<file name> (Windows paths; the folder
// is made fresh, owner only). `executable`: the copy may be run as a program. True with the
// copy's Windows path in `copy`; false with the reason in `why`.
bool VerifyToProtectedCopy(const std::string& package, const std::string& copyFolder, bool executable, std::string* copy,
                           std::string* why);

}  // namespace tpxautoupdate
