// The batch start of the simulation container: all active simulations run
// one after another from one sh script in the background, and a start macro
// with its one-line sh script can be written for any simulation directory,
// for a user or an outside scheduler to run.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "SW_Simulation.h"
#include "SW_Simulations.h"
#include "TQ_CommitRecord.h"
#include "TQ_Interrupt.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "TQ_System.h"

namespace {

// The text after the last '/' (all of it without one); rest gets what
// precedes that '/' ("" without one).
TQ_String splitLast(const TQ_String& path, TQ_String& rest) {
  const char* slash = std::strrchr(path.c_str(), '/');
  if (!slash) {
    rest = "";
    return path;
  }
  rest = TQ_String(path.c_str(), slash);
  return TQ_String(slash + 1);
}

bool takesPart(const TQ_Object* o) { return o->_active == 1 && o->IsOfType("ShallowWaterSimulation"); }

void closeAll(TQ_List<int>& fds) {
  for (int i = 0; i < fds.count; i++) close(fds[i]);
  fds.count = 0;
}

// The files "batch.bat.<start>.bat" of batches killed before they ended.
void removeKilledBatchFiles(const TQ_String& dir) {
  const TQ_List<TQ_String> names = TQ_System::FilesList(dir, "bat");
  for (int i = 0; i < names.count; i++)
    if (std::strncmp(names[i].c_str(), "batch.bat.", 10) == 0 &&
        tq_commit::RemoveUnheld(TQ_String::JoinPath(dir, names[i])))
      TQ_MSG("INFO: removed " << TQ_String::JoinPath(dir, names[i])
                              << ", left by a batch that did not end");
}

// Puts text in path's place whole, as a background start puts its macro:
// written beside under a name of this writer's own (two starts may write at
// once, from other machines too) and renamed over it. A failed write (a full
// disc) leaves the earlier file as it was, a link there is replaced rather
// than written through into another folder, and a pipe there holds nothing.
// 0, or -1.
int replaceWhole(const TQ_String& path, const TQ_String& text) {
  // A file of the user's there keeps its permissions (a command file made
  // executable stays so), and one its mode forbids us to write is not
  // replaced, as writing into it was refused.
  struct stat st;
  const bool replaces = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (replaces && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return -1;
  const TQ_String temporary = path + "." + tq_commit::NewToken() + ".tmp";
  if (TQ_System::WriteRegularFile(temporary, text.c_str(), static_cast<size_t>(text.Length())) ==
          0 &&
      (!replaces || ::chmod(temporary.c_str(), st.st_mode & 07777) == 0) &&
      TQ_System::RenameFile(temporary, path) == 0)
    return 0;
  TQ_System::RemoveFile(temporary);
  return -1;
}

}  // namespace

void SW_Simulations::StartActive(const TQ_String& value) {
  // "redo" runs finished runs again; otherwise a finished run is left as it
  // is, as a batch line run again leaves it.
  const int redo = value == "redo" ? 1 : 0;
  if (_projectDir.Length() == 0) {
    _execStatus = "project must be saved first";
    TQ_MSG("INFO: please save project first!");
    return;
  }
  // A batch already under way holds all its simulations: a second start of
  // the same ones is refused. One simulation held by another process is
  // decided by its line below, and the others start.
  {
    int taking = 0;
    int held = 0;
    const SW_Simulation* first = nullptr;
    for (int i = 0; i < _components.count; i++) {
      if (!takesPart(_components[i])) continue;
      auto* sim = static_cast<SW_Simulation*>(_components[i]);
      taking++;
      if (sim->_projectDir.Length() == 0 || !SW_Simulation::RunLockHeldElsewhere(sim->_projectDir))
        continue;
      held++;
      if (!first) first = sim;
    }
    if (taking > 0 && held == taking) {
      first->RunHeldElsewhere("a batch start");
      return;
    }
  }
  TQ_String notReady = "start not possible because the following simulations are not ready to run:\n";
  int count = 0;
  for (int i = 0; i < _components.count; i++) {
    if (!takesPart(_components[i])) continue;
    auto* sim = static_cast<SW_Simulation*>(_components[i]);
    sim->ClearGoneBackgroundRun();
    // A run under way (another batch's, say) is left to its line, which
    // leaves it out by name while the others start.
    const TQ_String status = sim->Status();
    if (status == "running" || status == "started") continue;
    if (!(sim->RunVis() == "w")) {
      count++;
      notReady.Append(sim->_id + "\n");
    }
  }
  if (count != 0) {
    _execStatus = notReady;
    return;
  }

  // Which simulations get a line: a finished run is skipped unless asked.
  TQ_List<SW_Simulation*> lined;
  bool save = false;
  for (int i = 0; i < _components.count; i++) {
    if (!takesPart(_components[i])) continue;
    auto* sim = static_cast<SW_Simulation*>(_components[i]);
    // One whose settings or inputs changed since its run is run again.
    if (!redo && sim->Status() == "finished") {
      if (!sim->SettingsChangedSinceRun()) {
        TQ_MSG("INFO: simulation " << sim->_id << " has finished its run; it is left as it is "
                                   << "(\"StartActive\" with the value redo runs it again)");
        continue;
      }
      const TQ_String note = sim->SettingsChangeNote();
      TQ_MSG("INFO: simulation " << sim->_id << " is run again: "
                                 << (note.Length() > 0 ? note : TQ_String("its settings changed since its run")));
    }
    lined.Append(sim);
    if (!(sim->Get("$autosave") == "0")) save = true;
  }
  // The lines run what the project on disc holds: one save for all.
  if (save) {
    const TQ_String earlier = _execStatus;
    _execStatus = "";
    Root()->SaveProject("");
    if (_execStatus.Length() > 0) {
      TQ_MSG("ERROR: the batch is not started: the project could not be saved ("
             << _execStatus << "), and its runs would use the settings saved before");
      _execStatus = "batch not started: the project could not be saved: " + _execStatus;
      return;
    }
    _execStatus = earlier;
  }

  TQ_List<int> locks;
  std::ostringstream lines;
  TQ_String refused;
  TQ_List<SW_Simulation*> started;
  for (int i = 0; i < lined.count; i++) {
    SW_Simulation* sim = lined[i];
    _execStatus = "";
    // Locked while its macro is written. The batch holds no lock: each of
    // its lines takes its simulation's lock for its own run, so a run killed
    // in a batch reads as gone at once, and a line whose run another
    // process makes or has finished meanwhile skips it.
    const int lock = sim->TakeBackgroundLock();
    std::ostringstream line;
    if (lock >= 0) {
      sim->_batchRedo = redo;
      sim->RunInBackground(0, &line);
      sim->_batchRedo = 0;
    } else if (lock == -2) {
      // The lock file cannot be made: _execStatus says why.
    } else {
      // Another process holds it for a moment (another batch start writing
      // the same macro) or runs it: the line decides when its turn comes.
      const TQ_String macro = TQ_String::JoinPath(sim->_projectDir, "start.macro");
      if (TQ_System::FileExists(macro)) {
        _execStatus = "";
        line << SW_Simulation::StartCommandLine(macro, TQ_String::JoinPath(sim->_projectDir, "start.log"), 0, redo)
                    .c_str()
             << "\n";
      } else {
        _execStatus = "another process holds its run lock and it has no start macro yet";
      }
    }
    if (!line.str().empty()) {
      if (lock >= 0) locks.Append(lock);
      lines << line.str();
      started.Append(sim);
    } else if (lock >= 0) {
      close(lock);
    }
    if (line.str().empty() && _execStatus.Length() > 0) {
      TQ_MSG("WARNING: simulation " << sim->_id << " left out of the batch: " << _execStatus);
      refused.Append(sim->_id + ": " + _execStatus + "\n");
    }
    if (sim->InteractionTypeWithFluidAbove == "particles suspension")
      lines << "sleep " << PauseTime << " \n";
  }
  closeAll(locks);
  // A program told to end (a scheduler's SIGTERM, a script's exit()) starts
  // nothing: the lines written so far would run on after it. Asked again
  // just before the launch, for a signal that comes while the files go in.
  const auto toldToEnd = []() {
    if (!tq_interrupt::terminatingSignal() && !TQ_ScriptBinding::ExitPending()) return false;
    _execStatus = "batch not started: the program ends";
    TQ_MSG("ERROR: " << _execStatus);
    return true;
  };
  if (toldToEnd()) return;
  // Nothing to run: the batch file of an earlier start stays as it was, and
  // no empty batch is reported as started.
  if (lines.str().empty() && refused.Length() > 0) {
    _execStatus = "batch not started: every simulation was left out:\n" + refused;
    return;
  }
  removeKilledBatchFiles(_projectDir);
  // Written once every simulation is saved and has its macro; without any
  // the directory may not be there yet.
  TQ_System::CreateDirRecursively(_projectDir);
  const TQ_String batch = TQ_String::JoinPath(_projectDir, "batch.bat");
  // Each start runs its own file under the name it wrote it, so that two
  // starts at once never run each other's; the file removes itself at its
  // end. "batch.bat" is put in place whole as a copy of the newest, for a
  // user or a scheduler, and a shell still reading an older one keeps it.
  // The name is random: starts on other machines or in other pid
  // namespaces share the directory.
  const TQ_String stem = batch + "." + tq_commit::NewToken();
  TQ_String own = stem + ".bat";
  // The lines change directory before the last one removes it.
  if (own.c_str()[0] != '/') own = TQ_String::JoinPath(TQ_System::CurrentWorkingDirectory(), own);
  auto writeText = [](const TQ_String& path, const std::string& text) {
    return TQ_System::WriteRegularFile(path, text.data(), text.size()) == 0 ? 1 : 0;
  };
  int written = replaceWhole(batch, TQ_String(lines.str().c_str())) == 0 ? 1 : 0;
  if (!written) {
    _execStatus = "cannot open batch file " + batch;
    return;
  }
  // The batch's shell inherits a lock on its file and holds it while it
  // lives: a file no lock holds is a killed batch's, which a later start
  // removes. It is locked before it is written, so that a start clearing
  // such files meanwhile never takes it for one.
  const int held = tq_commit::LockNamedFile(own);
  if (held >= 0) fcntl(held, F_SETFD, 0);
  written = held >= 0 && writeText(own, lines.str() +
                                            SW_Simulation::ShellLine("rm -f -- " +
                                                                     SW_Simulation::ShellWord(own))
                                                .c_str() +
                                            "\n");
  if (!written) TQ_System::RemoveFile(own);
  if (written && toldToEnd()) {
    TQ_System::RemoveFile(own);
    if (held >= 0) close(held);
    return;
  }
  // The shell's own output goes to the batch log, never to the starter's:
  // a caller reading this program through a pipe is not held by the batch.
  const TQ_String batchLog = TQ_String::JoinPath(_projectDir, "batch.log");
  TQ_List<TQ_String> shell;
  shell.Append(TQ_String("/bin/sh"));
  shell.Append(TQ_String("--"));
  shell.Append(own);
  const int result = written ? TQ_System::Launch(shell, batchLog.c_str(), 1, 1) : -1;
  if (held >= 0) close(held);
  if (written && result != 0) TQ_System::RemoveFile(own);
  if (!written)
    _execStatus = "cannot write batch file " + batch;
  else if (result != 0)
    _execStatus = "starting batch command failed";
  else if (refused.Length() > 0)
    _execStatus = "batch started without these simulations:\n" + refused;
  else
    _execStatus = "";
  // The fields here hold no results of the runs the batch makes.
  if (written && result == 0)
    for (int i = 0; i < started.count; i++) started[i]->AwaitOtherProcess();
}

void SW_Simulations::WriteStartMacroAndBat(const TQ_String& directory) const {
  TQ_String simulations;
  const TQ_String name = splitLast(directory, simulations);
  TQ_String projectDir;
  if (!(splitLast(simulations, projectDir) == "Simulations")) {
    _execStatus = "invalid simulation path '" + directory + "' does not contain 'Simulations'";
    return;
  }
  TQ_String project;
  if (!(splitLast(TQ_String(projectDir), project) == "Project")) {
    _execStatus = "invalid simulation path '" + directory + "' does not contain 'Project'";
    return;
  }
  const TQ_String sim = "Project/Simulations/" + name;
  const TQ_String lines[5][3] = {{"", "ProjectDir", project},
                                 {"Project/Simulations", "CreateSimulation", name},
                                 {sim, "DeactivateLoadingPsaResults", ""},
                                 {sim, "LoadProject", ""},
                                 {sim, "Run", ""}};
  TQ_String text;
  for (const auto& l : lines) {
    TQ_String line;
    if (SW_Simulation::StartMacroLine(*this, l[0], l[1], l[2], line)) {
      _execStatus = "invalid simulation path '" + directory + "': cannot be written into a macro line";
      return;
    }
    text.Append(line + "\n");
  }
  // The macro a live run was started from, and its command, stay as that
  // run has them.
  if (SW_Simulation::RunLockHeldElsewhere(directory)) {
    _execStatus = "cannot write the start macro of " + directory +
                  ": another process runs the simulation there";
    TQ_MSG("WARNING: simulation " << name << " is being run by another process, which holds "
                                  << TQ_String::JoinPath(directory, ".simulation_lock")
                                  << "; its start macro is kept as it is");
    return;
  }
  const TQ_String macro = TQ_String::JoinPath(directory, "start.macro");
  if (replaceWhole(macro, text) != 0) {
    _execStatus = "cannot create start macro file '" + macro + "'";
    return;
  }
  TQ_String log = macro;
  log.RemoveExtension();
  log.Append(".log");
  const TQ_String bat = TQ_String::JoinPath(directory, "start.bat");
  const TQ_String command = SW_Simulation::StartCommandLine(macro, log, 0) + "\n";
  if (replaceWhole(bat, command) != 0)
    _execStatus = "cannot create start bat file '" + bat + "'";
}
