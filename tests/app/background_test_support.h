// Shared by the background-run tests: a small project under a terminal
// controller, played from macro lines, and waiting for another process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SW_Simulation.h"
#include "SW_Simulations.h"
#include "SW_Workspace.h"
#include "TQ_TerminalController.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

extern void (*tq_saveCommitStep)(int placed);

namespace background_test {

using tq_test::WriteFile;

inline bool waitFor(const std::function<bool()>& done, double seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Holds the run lock file from a child process while it lives, as a
// running second process of the simulation does.
struct LockHeldElsewhere {
  pid_t pid = -1;
  bool held = false;
  explicit LockHeldElsewhere(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    const char* file = path.c_str();
    pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls in the child.
      const int fd = open(file, O_RDWR | O_CREAT, 0666);
      const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    held = pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~LockHeldElsewhere() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
};

// KOVIR_USER_ATTRIBUTES and the user's class files directory of this
// process set to dir while it lives, as a start from a shell that sets it.
struct UserAttributesDirectory {
  std::string before;
  bool had = std::getenv("KOVIR_USER_ATTRIBUTES") != nullptr;
  TQ_String dir = TQ_Object::_userAttributesDirectory;
  explicit UserAttributesDirectory(const std::string& to) {
    if (had) before = std::getenv("KOVIR_USER_ATTRIBUTES");
    setenv("KOVIR_USER_ATTRIBUTES", to.c_str(), 1);
    TQ_Object::SetUserAttributesDirectory(to.c_str());
  }
  ~UserAttributesDirectory() {
    if (had)
      setenv("KOVIR_USER_ATTRIBUTES", before.c_str(), 1);
    else
      unsetenv("KOVIR_USER_ATTRIBUTES");
    TQ_Object::_userAttributesDirectory = dir;
  }
  UserAttributesDirectory(const UserAttributesDirectory&) = delete;
  UserAttributesDirectory& operator=(const UserAttributesDirectory&) = delete;
};

// The HOME and KOVIR_USER_ATTRIBUTES words (each with its blank) a start
// line of this process carries.
inline std::string userAttributesWord() {
  std::string words;
  if (const char* home = std::getenv("HOME"))
    words = std::string("HOME=") + SW_Simulation::ShellWord(home).c_str() + " ";
  const char* set = std::getenv("KOVIR_USER_ATTRIBUTES");
  if (set && !*set) set = nullptr;
  const TQ_String dir = set ? TQ_String(set) : TQ_Object::_userAttributesDirectory;
  if (dir.Length() == 0) return words;
  return words + "KOVIR_USER_ATTRIBUTES=" + SW_Simulation::ShellWord(dir).c_str() + " ";
}

// The directory name a shell would take apart at every chance.
inline std::string awkwardDirectory() {
  return tq_test::TestDir() + "/my laws 'it''s' \"q\" $HOME; touch pwned";
}

// Makes argv[0] of this process the given program while it lives.
struct FakeProgram {
  std::string path;
  char* argv[2];
  int savedArgc;
  char** savedArgv;
  explicit FakeProgram(const std::string& script) {
    path = tq_test::TestDir() + "/" + script;
    argv[0] = path.data();
    argv[1] = nullptr;
    savedArgc = TQ_Object::_argc;
    savedArgv = TQ_Object::_argv;
    TQ_Object::_argc = 1;
    TQ_Object::_argv = argv;
  }
  ~FakeProgram() {
    TQ_Object::_argc = savedArgc;
    TQ_Object::_argv = savedArgv;
  }
};

// Writes an executable sh script that stands in for the program: with
// "-log" or "-append-log" it takes the run lock beside the log (one handed
// on by the starter stays held through the descriptor it inherited; one
// another line holds ends it with status 1, the log untouched) and prints
// into the log; it prints its arguments, one a line, then leaves its pid in
// <name>.pid, then becomes a sleep of the given seconds (the same process,
// so killing that pid ends every holder of the lock).
inline void writeScript(const std::string& name, int sleepSeconds) {
  WriteFile(name,
            "#!/bin/sh\nprev=; log=; mode=\nfor a; do\n  case \"$prev\" in\n"
            "    -log) log=$a; mode=new ;;\n    -append-log) log=$a; mode=append ;;\n  esac\n"
            "  prev=$a\ndone\nif [ -n \"$log\" ]; then\n"
            "  lock=\"$(dirname -- \"$log\")/.simulation_lock\"\n"
            "  exec 9>>\"$lock\"\n"
            "  if ! flock -n 9; then\n"
            "    held=\n"
            "    for f in /proc/$$/fd/*; do\n"
            "      [ \"$f\" = /proc/$$/fd/9 ] && continue\n"
            "      [ \"$(readlink -f -- \"$f\")\" = \"$(readlink -f -- \"$lock\")\" ] && held=1\n"
            "    done\n"
            "    [ -n \"$held\" ] || exit 1\n"
            "  fi\n"
            "  if [ \"$mode\" = new ]; then exec >\"$log\"; else exec >>\"$log\"; fi\n"
            "fi\n"
            "for a; do printf '%s\\n' \"$a\"; done\necho $$ > " + name +
                ".pid.tmp\nmv " + name + ".pid.tmp " + name + ".pid\nexec sleep " +
                std::to_string(sleepSeconds) + "\n");
  chmod(name.c_str(), 0755);
}

inline std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& s : items) text += s + "\n";
  return text;
}

// The macro set(...) line as the program writes it, for expectations.
inline std::string macroLine(const std::string& obj, const std::string& id, const std::string& value) {
  return "set(\"" + obj + "\", \"" + id + "\", \"" + value + "\")";
}

// The value a saved attribute file sets id to; "" when it sets none.
inline std::string savedValue(const std::string& atr, const std::string& id) {
  std::ifstream in(atr);
  const std::string key = "\", \"" + id + "\", \"";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const size_t from = at + key.size();
    return line.substr(from, line.find('"', from) - from);
  }
  return "";
}

struct Project {
  std::unique_ptr<TQ_TerminalController> viewer;
  SW_Workspace* project = nullptr;
  std::string dir;
  std::string out;

  // A project in dir with a plane simulation mesh and the simulations named.
  // Without released, a point source makes each one startable; with
  // it, each releases a 20 m square of 1 m snow on a 30-degree slope and
  // runs 2 s with a time step stored every second.
  Project(const std::string& projectDir, std::vector<std::string> sims, bool released = false)
      : dir(projectDir) {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    out = tq_test::CaptureStdout([&] {
      viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
      project = new SW_Workspace("Project", nullptr);
      viewer->AddComponent(project);
    });
    const std::string mesh = "Project/DHMs/plane_simulation";
    std::vector<std::string> m = {macroLine("Project/DHMs", "CreateMesh", "plane_simulation"),
                                  macroLine(mesh, "Nx", released ? "10" : "4"),
                                  macroLine(mesh, "Ny", "4"),
                                  macroLine(mesh, "Length", released ? "100" : "40"),
                                  macroLine(mesh, "Width", "40"),
                                  macroLine(mesh, "Inclination", "30"),
                                  macroLine(mesh, "SetToPlane", "")};
    if (released) {
      WriteFile("rel.rel", "1 200 0\n4\n10 10\n30 10\n30 30\n10 30\n");
      m.push_back(macroLine("Project/ReleaseAreas", "LoadRelFile", "rel.rel"));
    }
    for (const std::string& id : sims) {
      const std::string sim = "Project/Simulations/" + id;
      m.push_back(macroLine("Project/Simulations", "CreateSimulation", id));
      if (!released) {
        m.push_back(macroLine(sim, "$source_strength", "1"));
        m.push_back(macroLine(sim, "$source_duration", "1"));
        m.push_back(macroLine(sim, "$source_point", "20 20"));
        continue;
      }
      m.push_back(macroLine(sim + "/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001"));
      m.push_back(macroLine(sim, "EndTime", "2"));
      m.push_back(macroLine(sim, "DeltaOut", "1"));
    }
    play(m);
    if (!dir.empty()) viewer->ProjectDir(dir.c_str());
  }
  ~Project() {
    tq_test::CaptureStdout([&] { viewer.reset(); });
  }
  void play(const std::vector<std::string>& macro) {
    WriteFile("setup.macro", lines(macro));
    out = tq_test::CaptureStdout([&] { viewer->ExecMacro("setup.macro", 1); });
  }
  SW_Simulations* sims() { return static_cast<SW_Simulations*>(project->Component("Simulations")); }
  SW_Simulation* sim(const char* id) { return static_cast<SW_Simulation*>(sims()->Component(id)); }
  std::string simDir(const char* id) { return dir + "/Project/Simulations/" + id; }
  int set(TQ_Object* o, const char* id, const char* value) {
    int handled = 0;
    out = tq_test::CaptureStdout([&] { handled = o->Set(id, value); });
    return handled;
  }
};

// Saves the project below `viewer` in a child process that stops dead at
// commit step `stopAt` (-2: all written; -1: its commit record written; n: n
// files placed), as a save killed there would.
inline void saveStoppedAt(TQ_Object* viewer, int stopAt) {
  static int stopStep;
  stopStep = stopAt;
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    tq_saveCommitStep = [](int step) {
      if (step == stopStep) _exit(0);
    };
    viewer->Set("SaveProject", "");
    _exit(2);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace background_test
