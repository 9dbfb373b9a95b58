// A private X server (Xvfb) for the presenter tests: it picks a free display number itself and
// says it on a pipe (-displayfd) once it takes connections, so the tests wait for that, not for time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>
#include <string>
#include <vector>

#include "testing/run_command.h"
#include "testing/wait.h"


namespace present_test {

// The first of programs not found on PATH (empty: all there).
inline std::string MissingProgram(const std::vector<std::string>& programs) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (const std::string& p : programs) {
    bool found = false;
    std::size_t start = 0;
    while (!found && start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      found = access((dirs.substr(start, end - start) + "/" + p).c_str(), X_OK) == 0;
      start = end + 1;
    }
    if (!found) return p;
  }
  return {};
}

// Gives each key symbol an unused key code of the server (all its columns), so that xdotool
// types it without remapping a key for each keystroke. False when codes ran out.
inline bool BindKeysyms(const std::string& display, const std::vector<xcb_keysym_t>& keysyms) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (!map) {
    xcb_disconnect(c);
    return false;
  }
  const int per = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  std::size_t next = 0;
  for (int code = count - 1; code >= 0 && next < keysyms.size(); --code) {
    bool unused = true;
    for (int i = 0; i < per; ++i) unused = unused && syms[code * per + i] == 0;
    if (!unused) continue;
    std::vector<xcb_keysym_t> row(static_cast<std::size_t>(per), keysyms[next++]);
    xcb_change_keyboard_mapping(c, 1, static_cast<xcb_keycode_t>(setup->min_keycode + code),
                                static_cast<std::uint8_t>(per), row.data());
  }
  std::free(map);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return next == keysyms.size();
}

// Starts a child with its output thrown away that runs `exec` (which replaces the child, or the
// child ends with 127). Forked rather than spawned so that the child ends with this process even
// when the test is killed (a ctest timeout) and cannot stop it. The child's id, or -1.
template <typename Exec>
pid_t StartQuietChild(Exec exec) {
  const pid_t parent = getpid();
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    exec();
    _exit(127);
  }
  if (devnull >= 0) close(devnull);
  return pid;
}

// Ends a child started above (with `signal`) and waits for it.
inline void StopChild(pid_t& pid, int signal = SIGTERM) {
  if (pid > 0) {
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

class XServer {
 public:
  // Starts Xvfb with one 24-bit screen of the size, and the extra arguments; with ownIpc in an IPC
  // namespace of its own, so that it sees none of this process's shared memory, as a server on
  // another machine would. False with the reason in *error.
  bool Start(int width, int height, std::string* error, const std::vector<std::string>& extra = {},
             bool ownIpc = false) {
    int fds[2];
    if (pipe(fds) != 0) {
      *error = "pipe failed";
      return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = StartQuietChild([&] {
      if (!ownIpc || unshare(CLONE_NEWIPC) == 0) execvp("Xvfb", argv.data());
    });
    const int rc = pid_ > 0 ? 0 : -1;
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      *error = "cannot start Xvfb";
      return false;
    }
    // The display number and a new line, written when the server is ready.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) {
      *error = "Xvfb ended without taking a display";
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  // Killed: Xvfb may miss a SIGTERM that comes just before it waits for its clients, and then
  // wait minutes; a stale lock file of a killed server is cleared by the next one.
  void Stop() { StopChild(pid_, SIGKILL); }

  ~XServer() { Stop(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The private display of a test suite: the programs it needs are checked, then Xvfb is started
// and DISPLAY names it for the X programs the tests run. Null with `skip` naming a missing
// program; else the server, with `failure` set when it could not start (DISPLAY is then left).
inline XServer* StartSuiteDisplay(const std::vector<std::string>& programs, int width, int height,
                                  std::string& skip, std::string& failure) {
  const std::string missing = MissingProgram(programs);
  if (!missing.empty()) {
    skip = missing + " is missing: install the Debian packages of scripts/packages.txt";
    return nullptr;
  }
  auto* server = new XServer;
  if (server->Start(width, height, &failure)) setenv("DISPLAY", server->display().c_str(), 1);
  return server;
}

// A window manager (icewm, with its task bar and system tray) on a display, as on a person's
// desktop. Ready once it announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
class WindowManager {
 public:
  bool Start(const std::string& display, const std::string& configFolder, std::string* error) {
    pid_ = StartQuietChild([&] {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("ICEWM_PRIVCFG", configFolder.c_str(), 1);  // its own settings, none of the user's
      execlp("icewm", "icewm", static_cast<char*>(nullptr));
    });
    if (pid_ < 0) {
      *error = "cannot start icewm";
      return false;
    }
    // Ready when it announces itself on the root window: the property change is waited for as an
    // X event, and the manager's end through its process descriptor. The minute only bounds a
    // manager that hangs.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    bool ready = false, ended = false;
    if (!xcb_connection_has_error(c)) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
      const char name[] = "_NET_SUPPORTING_WM_CHECK";
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
      const xcb_atom_t check = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      std::free(atom);
      auto announced = [&] {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool got = r && xcb_get_property_value_length(r) == 4;
        std::free(r);
        return got;
      };
      ready = announced();  // asked after selecting the events, so no change is missed
      pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {exited, POLLIN, 0}};
      while (!ready && !ended && poll(fds, exited >= 0 ? 2 : 1, 60000) > 0) {
        ended = exited >= 0 && (fds[1].revents & POLLIN);
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
          changed |= (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
          std::free(e);
        }
        if (changed) ready = announced();
        if (xcb_connection_has_error(c)) break;
      }
    }
    xcb_disconnect(c);
    if (exited >= 0) close(exited);
    if (ready) return true;
    if (ended) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      *error = "icewm ended at its start";
      return false;
    }
    *error = "icewm did not take the display";
    Stop();
    return false;
  }
  void Stop() { StopChild(pid_); }
  ~WindowManager() { Stop(); }

 private:
  pid_t pid_ = -1;
};

// A private D-Bus session bus (dbus-daemon), ready once it says its address on a pipe.
class SessionBus {
 public:
  bool Start(std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
      *error = "pipe failed";
      return false;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string print = "--print-address=" + std::to_string(fds[1]);
    pid_ = StartQuietChild([&] {
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", print.c_str(), static_cast<char*>(nullptr));
    });
    close(fds[1]);
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(fds[0]);
    if (address_.empty()) {
      *error = "dbus-daemon gave no address";
      Stop();
      return false;
    }
    return true;
  }
  void Stop() { StopChild(pid_); }
  ~SessionBus() { Stop(); }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// dunst, the desktop's notification service, on a display and a session bus with the settings
// of `configFile`; ready once it holds the service's name on the bus (asked until it does).
class NotificationServer {
 public:
  bool Start(const std::string& display, const std::string& bus, const std::string& configFile, std::string* error) {
    pid_ = StartQuietChild([&] {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
      execlp("dunst", "dunst", "-config", configFile.c_str(), static_cast<char*>(nullptr));
    });
    const std::string ask = "dbus-send --bus='" + bus + "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>&1";
    const bool ready = pid_ > 0 && testing_support::PollUntil([&] {
      return testing_support::RunCommand(ask).second.find("boolean true") != std::string::npos;
    }, 60000);
    if (!ready) {
      *error = "dunst did not take the notification service";
      Stop();
    }
    return ready;
  }
  void Stop() { StopChild(pid_); }
  ~NotificationServer() { Stop(); }

 private:
  pid_t pid_ = -1;
};

// The desktop's notification service for a test suite: a private session bus, which
// DBUS_SESSION_BUS_ADDRESS then names for the programs started, and dunst on it, which keeps every
// notification until the person (or a dunstctl command) ends it and records each one as
// "summary|body|icon|urgency" lines with its own script hook.
class RecordedNotifications {
 public:
  // False with the reason in *error; folder takes the settings and the record.
  bool Start(const std::string& display, const std::string& folder, std::string* error) {
    seen_ = folder + "/seen.txt";
    folder_ = folder;
    const std::string script = folder + "/record.sh";
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (!f) {
      *error = "cannot write " + script;
      return false;
    }
    std::fprintf(f, "#!/bin/sh\nprintf '%%s|%%s|%%s|%%s\\n' \"$2\" \"$3\" \"$4\" \"$5\" >> '%s'\n", seen_.c_str());
    std::fclose(f);
    chmod(script.c_str(), 0700);
    const std::string dunstrc = folder + "/dunstrc";
    f = std::fopen(dunstrc.c_str(), "w");
    if (!f) {
      *error = "cannot write " + dunstrc;
      return false;
    }
    std::fprintf(f, "[global]\n    mouse_left_click = do_action, close_current\n"
                    "[all]\n    summary = \"*\"\n    override_dbus_timeout = 0\n    script = %s\n", script.c_str());
    std::fclose(f);
    if (!bus_.Start(error)) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    return dunst_.Start(display, bus_.address(), dunstrc, error);
  }
  const std::string& bus() const { return bus_.address(); }
  const std::string& folder() const { return folder_; }
  // What dunst recorded so far, and forgetting it.
  std::string Seen() const {
    std::string text;
    if (std::FILE* f = std::fopen(seen_.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }
  void Forget() const {
    if (std::FILE* f = std::fopen(seen_.c_str(), "w")) std::fclose(f);
  }
  // A dunstctl command on this bus ("count displayed", "close"); its output.
  std::string Control(const std::string& command) const {
    return testing_support::RunCommand("DBUS_SESSION_BUS_ADDRESS='" + bus_.address() + "' dunstctl " + command + " 2>&1")
        .second;
  }

 private:
  SessionBus bus_;
  NotificationServer dunst_;
  std::string seen_, folder_;
};

// The "Parent window id" lines of a window's parents up to the root (xwininfo), which name the
// system tray's window ("SystemTray" for icewm's) when a tray embedded it.
inline std::string ParentChain(const std::string& xid) {
  std::string chain, at = xid;
  for (int depth = 0; depth < 8 && !at.empty(); ++depth) {
    const std::string info = testing_support::RunCommand("xwininfo -children -id " + at + " 2>&1").second;
    const std::size_t p = info.find("Parent window id: ");
    if (p == std::string::npos) break;
    const std::string line = info.substr(p, info.find('\n', p) - p);
    chain += line + "\n";
    const std::size_t id0 = p + 18;
    at = info.substr(id0, info.find(' ', id0) - id0);
    if (line.find("(the root window)") != std::string::npos) break;
  }
  return chain;
}

}  // namespace present_test
