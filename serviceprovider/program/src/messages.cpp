/*
 * Looks up English texts by number, fills in their insertion point and prints them. A caller takes
 * a text from MessageText, passes it through InsertIntoMessage if it holds "$0", and hands the
 * result to ShowMessage, which writes it to standard error and to the trace log. Nothing waits for
 * an answer, so a text that asks a question is only displayed. The table is the one piece of
 * shared data, and it does not change once built.
 */
#include "tpxprogram/messages.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "foundation/zyq_client.h"

namespace tpxprog {

std::string MessageText(int id) {
  // Built on the first call and const afterwards, so threads can read it without a lock. The keys
  // are written as numbers, not as MessageId names, so a new message needs its number in both
  // places, and the compiler does not report a key used twice. Only the text of 1008 holds "$0".
  static const std::map<int, const char*> kTexts = {
      {1000, "The service provider is already installed (and running) on this computer.\n\nYou have "
             "to stop the service provider first in order to re-install it.\n\n(Enter 'Tpx /?' for "
             "help)"},
      {1003, "\nCreating registry entries..."},
      {1004, "\nCreating database..."},
      {1005, "\nInstalling servers..."},
      {1006, "\nBrowsing the network for servers.\nPlease wait..."},
      {1007, "\nFinished."},
      {1008, "The service provider installation failed.\n\nSee installation log file '$0' for "
             "detailed information."},
      {1009, "The service provider cannot be installed, because you do not have the corresponding "
             "privileges."},
      {1010, "The terminal server is installed on this computer.\n\nIf the service provider shall "
             "be used by more than one terminal server client\nat the same time, you should install "
             "the service provider service 'TpxSvc'\nwhich is compatible with the terminal server "
             "and supports several terminal server\nclients.\n"},
      {1011, "If the service provider is never to be used by more than one user at a time\n, you "
             "may continue with the installation.\n\nContinue with service provider (Tpx) "
             "installation?\n"},
      {1013, "The entered IP address has an invalid format.\nExample of a valid format: 192.168.1.2"},
      {1014, "Are you sure you want to continue without specifying an IP address?\nThe service "
             "provider will not be able to use the TCP/IP protocol."},
      {1015, "The service provider was unable to detect the IP address of this computer.\nPlease "
             "enter the IP address and press 'OK' to continue with the installation."},
      {1016, "The TCP/IP protocol rejects the specified IP address.\nPlease enter the valid IP "
             "address of this computer and press 'OK' to continue with the installation."},
      {1020, "The service provider service 'TpxSvc' is installed on this computer.\n\nThe service "
             "provider service cannot be removed by the service provider (Tpx)."},
      {1021, "The service provider cannot be removed because it is currently running.\n\nYou have "
             "to stop the service provider first in order to remove it.\n\n(Enter 'Tpx /?' for "
             "help)"},
      {1022, "The service provider has been removed from this computer."},
      {1023, "The service provider is not installed on this computer system."},
      {1024, "The service provider cannot be removed because access to the registry was denied."},
      {1040, "The service provider service 'TpxSvc' is installed on this computer.\n\nYou must "
             "start the service provider service (TpxSvc) instead of the service provider (Tpx)."},
      {1041, "The service provider has already been started.\n\n(Enter 'Tpx /?' for help)"},
      {1042, "The service provider is not properly installed or has been started from an "
             "incorrect directory.\n\nPlease reinstall the service provider.\n\n(Enter 'Tpx /?' for "
             "help)"},
      {1043, "The service provider could not start the database.\n\nPlease reinstall the service "
             "provider.\n\n(Enter 'Tpx /?' for help)"},
      {1044, "One of the components of the service provider is not properly installed.\n\nPlease "
             "reinstall the service provider.\n\n(Enter 'Tpx /?' for help)"},
      {1060, "The service provider service 'TpxSvc' is installed on this computer.\n\nThe service "
             "provider service cannot be stopped by the service provider."},
      {1061, "The service provider is not running.\n\n(Enter 'Tpx /?' for help)"},
      {1062, "The service provider could not be stopped because access was denied."},
      {1080, "Usage: Tpx [command] [options...]\n\nPossible commands are:\n\nstart - start service "
             "provider (default if no command specified)\nstop - stop service provider\ninstall "
             "[server=zvk:<protocol>/<network_address>] - install service provider and optionally "
             "add a server\nremove - remove all registry entries"},
      {1100, "Service Provider Setup"},
      {1101, "Service provider database"},
      {1102, "The service provider has detected that the database was not properly closed last "
             "time.\n\nPlease wait while the database is being rebuilt..."},
  };
  auto it = kTexts.find(id);
  // An unknown id gives an empty text, which InsertIntoMessage then rejects and ShowMessage prints
  // as an empty line below the title.
  return it == kTexts.end() ? std::string() : std::string(it->second);
}

std::string InsertIntoMessage(const std::string& text, const std::string& insert) {
  std::size_t at = text.find("$0");
  if (at == std::string::npos) throw std::runtime_error("missing insertion point");
  // The 2 skips the characters of "$0". With "file '$0' for", at is 6, so the result is "file '",
  // the insert and "' for". The insert is not searched again, so a "$0" inside a path stays as it
  // is, and so does a second one in the text.
  return text.substr(0, at) + insert + text.substr(at + 2);
}

void ShowMessage(const std::string& text) {
  // The text is passed as an argument, not as the format, so a percent sign in an inserted path is
  // printed as it stands.
  std::fprintf(stderr, "Tpx - Service Provider\n%s\n", text.c_str());
  // Pushes the text out before the caller goes on, even if standard error has been given a buffer.
  std::fflush(stderr);
  CZyqClient log("Tpx");
  log.info("message: %s", text.c_str());
}

}  // namespace tpxprog
