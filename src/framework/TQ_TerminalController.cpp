// The terminal controller: class start-up, its two ids, the recording of
// edits into the macro file, and the main loop with the numbered object menu
// and the attribute editor on standard input and output.
#include "TQ_TerminalController.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "TQ_Interrupt.h"
#include "TQ_ObjectFiles.h"

namespace {

using C = TQ_TerminalController;

const TQ_IdRow<C> kRows[] = {
    TQ_IdRow<C>::Int<&C::_recording, &C::Recording>("Recording"),
    TQ_IdRow<C>::Command<&C::PlayMacro>("PlayMacro"),
};

bool startsWith(const TQ_String& s, const char* prefix) {
  return std::strncmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Standard input of the menu, read a line at a time: a menu choice is the
// next word of the line, a value the rest of it (so "1040 2140 0" is one
// value, as in a macro line). Ctrl-C while waiting cancels the entry
// instead of ending the program; Ctrl-D answers as the end of input does.
enum class Read { Text, Empty, Cancelled, End };

volatile sig_atomic_t promptInterrupted = 0;

void onPromptInterrupt(int) { promptInterrupted = 1; }

std::string pending;  // what is left of the line a choice was taken from
std::string inbuf;    // bytes read and not yet split into lines
bool inputEnded = false;

// A menu number is a whole number as typed: read by its leading digits,
// "2x" or "2.9" (a slip of the keyboard) picked entry 2. 0 for anything else.
int menuNumber(const std::string& word) {
  if (word.empty() || word.size() > 9) return 0;
  for (const char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  return std::stoi(word);
}

void trim(std::string& s) {
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  size_t e = s.size();
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  s = s.substr(b, e - b);
}

// While the menu is shown (not while a command runs) SIGINT only marks the
// entry as cancelled; a command gets the program's own handler back.
class MenuSignals {
 public:
  MenuSignals() {
    struct sigaction catching = {};
    catching.sa_handler = onPromptInterrupt;
    sigemptyset(&catching.sa_mask);
    catching.sa_flags = SA_RESTART;  // output to the terminal goes on
    sigaction(SIGINT, &catching, &_program);
    _active = this;
  }
  ~MenuSignals() {
    sigaction(SIGINT, &_program, nullptr);
    _active = nullptr;
  }
  MenuSignals(const MenuSignals&) = delete;
  MenuSignals& operator=(const MenuSignals&) = delete;

  // The program's handler for the life of a command run from the menu.
  // It lives inside the command's tq_interrupt::CommandScope: the program's
  // handler is never in place while no command runs, where a press ends
  // the program.
  class Command {
   public:
    Command() {
      if (_active) sigaction(SIGINT, &_active->_program, &_menu);
    }
    ~Command() {
      if (_active) sigaction(SIGINT, &_menu, nullptr);
      promptInterrupted = 0;  // a press the command took is no entry's
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

   private:
    struct sigaction _menu = {};
  };

 private:
  struct sigaction _program = {};
  static MenuSignals* _active;
};

MenuSignals* MenuSignals::_active = nullptr;

// The next line of standard input, without its end. A SIGINT while the
// menu waits (or since it was last shown) ends the wait and cancels the entry.
Read readLine(std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  for (;;) {
    // A press cancels what was typed ahead too.
    if (promptInterrupted) {
      promptInterrupted = 0;
      inbuf.clear();
      pending.clear();
      return Read::Cancelled;
    }
    const size_t nl = inbuf.find('\n');
    if (nl != std::string::npos) {
      line = inbuf.substr(0, nl);
      inbuf.erase(0, nl + 1);
      return Read::Text;
    }
    if (inputEnded) {
      inputEnded = false;  // a terminal may go on after Ctrl-D
      if (inbuf.empty()) return Read::End;
      line.swap(inbuf);
      inbuf.clear();
      return Read::Text;
    }
    sigset_t blockInt, unblocked;
    sigemptyset(&blockInt);
    sigaddset(&blockInt, SIGINT);
    sigprocmask(SIG_BLOCK, &blockInt, &unblocked);
    sigdelset(&unblocked, SIGINT);
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    // SIGINT is let in only inside the wait (or was caught before it): a
    // press cannot slip in between a look at the flag and the wait.
    const int ready = promptInterrupted ? -1 : ppoll(&fd, 1, nullptr, &unblocked);
    const int waitError = errno;
    char chunk[4096];
    ssize_t got = 0;
    if (ready > 0) got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    const bool interrupted = promptInterrupted != 0;
    promptInterrupted = 0;
    sigprocmask(SIG_UNBLOCK, &blockInt, nullptr);
    errno = waitError;
    if (interrupted) {
      inbuf.clear();
      pending.clear();
      return Read::Cancelled;
    }
    if (ready < 0 || got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      inputEnded = true;
      continue;
    }
    if (ready > 0 && got == 0) {
      inputEnded = true;
      continue;
    }
    inbuf.append(chunk, static_cast<size_t>(got));
  }
}

// A menu choice: the next word of the line, or of a new line. Empty when a
// new line holds nothing (Enter alone).
Read readWord(std::string& word) {
  word.clear();
  trim(pending);
  if (pending.empty()) {
    const Read r = readLine(pending);
    if (r != Read::Text) return r;
    trim(pending);
    if (pending.empty()) return Read::Empty;
  }
  size_t e = 0;
  while (e < pending.size() && !std::isspace(static_cast<unsigned char>(pending[e]))) e++;
  word = pending.substr(0, e);
  pending.erase(0, e);
  return Read::Text;
}

// A value: the rest of the line a choice was taken from, or a new line.
// Empty when nothing was typed (Enter keeps the value).
Read readValue(std::string& value) {
  trim(pending);
  if (pending.empty()) {
    const Read r = readLine(pending);
    if (r != Read::Text) return r;
    trim(pending);
  }
  value.swap(pending);
  pending.clear();
  return value.empty() ? Read::Empty : Read::Text;
}

// A yes/no answer; anything but y or yes (Enter, Ctrl-C, Ctrl-D) is no.
bool confirmed(const TQ_String& question) {
  std::fputs((question + " (y/n) [n]\n").c_str(), stdout);
  std::string answer;
  pending.clear();
  if (readValue(answer) != Read::Text) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Commands without a value that replace or delete what the user made.
bool destroysData(const TQ_String& setId) {
  static const char* const kDestroying[] = {
      "DeleteAll",       "Clear",           "DeleteSelected",        "Cleanup",
      "SetToCartesianGrid", "SetToHoneyCombGrid", "SetToPlane",      "CoverWithCartesianGrid",
      "CoverWithHoneyCombGrid", "Detach",   "UnloadAllContainers",   "RemoveAllObjects"};
  for (const char* id : kDestroying)
    if (setId == id) return true;
  return false;
}

// Whether an object owned below o changed after it was last saved or loaded
// and after the stamp since (what the program set up itself is no change).
bool unsavedBelow(const TQ_Object* o, long since, std::unordered_set<const TQ_Object*>& seen) {
  if (!seen.insert(o).second) return false;
  long changed = 0;
  long kept = 0;
  for (int i = 0; i < o->_execTimes.count; i++) {
    const TQ_String& id = o->_execTimeIds[i];
    if (id == "Save" || id == "Load") {
      if (o->_execTimes[i] > kept) kept = o->_execTimes[i];
    } else if (!tq_objectfiles::changesNothingSaved(id) && o->_execTimes[i] > changed) {
      changed = o->_execTimes[i];
    }
  }
  if (changed > kept && changed > since) return true;
  // A load or save of o stamps it after everything below it: what that load
  // set up below after their own stamps (fields linked to their mesh, steps
  // read back) is part of it, not a change.
  if (kept > since) since = kept;
  for (int i = 0; i < o->_components.count; i++)
    if (!o->_isReference[i] && unsavedBelow(o->_components[i], since, seen)) return true;
  return false;
}

// Whether status is the failure of the macro name itself to be played (a
// file that cannot be opened, a kind that cannot run), which nothing else
// reports; a failing command inside it has spoken already.
bool notPlayed(const TQ_String& status, const TQ_String& name) {
  const std::string s = status.c_str();
  const std::string n = name.c_str();
  const std::string opened = "cannot open macro file '";
  if (s.rfind(opened, 0) == 0) {
    // The name as given, or looked up in one of the attributes directories,
    // followed by the reason.
    if (s.rfind(opened + n + "': ", 0) == 0) return true;
    for (const TQ_String* dir :
         {&TQ_Object::_attributesDirectory, &TQ_Object::_userAttributesDirectory})
      if (s.rfind(opened + dir->c_str() + n + "': ", 0) == 0) return true;
    return false;
  }
  for (const char* kind : {"can neither open macro file '", "can neither open python file '"})
    if (s.rfind(kind + n + "'", 0) == 0) return true;
  return n.size() > 3 && n.compare(n.size() - 3, 3, ".py") == 0 &&
         (s == "Python macros not supported" || s.rfind("can not open python file", 0) == 0);
}

void printLine(const TQ_String& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

// A menu's answer in `word`; false when there is none to act on (Enter alone,
// a cancelled entry). Ctrl-D answers as "q" does: at the end of input every
// level is left.
bool menuAnswer(std::string& word) {
  switch (readWord(word)) {
    case Read::Text:
      return true;
    case Read::Empty:
      return false;
    case Read::Cancelled:
      printLine("entry cancelled (q: quit)");
      return false;
    case Read::End:
      word = "q";
      return true;
  }
  return false;
}

// Children of a node that describe it rather than being entries of its own.
bool isNodeProperty(const TQ_String& id) {
  return id == "vis" || id == "set" || id == "options" || id == "volatile";
}

// Whether choosing a node leads anywhere: a command or value to set, a list
// to choose from, or a branch with entries of its own.
bool editable(const TQ_Attribute* node) {
  if (node->Component("set") || node->Component("options")) return true;
  for (int i = 0; i < node->children.count; i++) {
    const TQ_String& id = node->children[i]->id;
    if (!startsWith(id, "doc") && !startsWith(id, "german") && !isNodeProperty(id)) return true;
  }
  return false;
}

// Why a visibility getter answers "r" for o, in a user's terms.
TQ_String readOnlyReason(const TQ_Object* o, const TQ_String& visId) {
  if (visId == "SaveVis")
    return o->_projectDir.Length() == 0
               ? TQ_String("it has no project directory yet (SaveAs or SaveProjectAs names one)")
               : "its project directory " + o->_projectDir + " does not exist";
  if (visId == "IdVis") return "only an object in a container can be renamed";
  if (visId == "DeleteVisibility") return "there is nothing in it to delete";
  return "it is shown, not set";
}

// An attribute without a getter answers the null marker: no value to show.
bool isNull(const TQ_String& value) { return value == "%TQ_NULL%"; }

// A list value shown as its items, each followed by "|".
TQ_String shownValue(const TQ_String& value) {
  if (isNull(value)) return "";
  if (!std::strstr(value.c_str(), "%TQ_SEP%")) return value;
  TQ_List<TQ_String> items;
  value.Split("%TQ_SEP%", items);
  TQ_String shown;
  for (int i = 0; i < items.count; i++) shown.Append(items[i] + "|");
  return shown;
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_TerminalController, kRows)

TQ_TerminalController::TQ_TerminalController(const TQ_String& id, TQ_Object* parent)
    : TQ_Controller(id, parent), _recording(0) {
  TQ_CLASS_START_UP();
  _recording = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_TerminalController::~TQ_TerminalController() {
  if (_recordingFile.is_open()) _recordingFile.close();
}

void TQ_TerminalController::PlayMacro(const TQ_String& /*unused*/) {
  // A macro never records its own commands.
  if (_recording) {
    if (_recordingFile.is_open()) _recordingFile.close();
    _recording = 0;
  }
  ExecMacro("", 0);
}

void TQ_TerminalController::Recording(const TQ_String& value) {
  if (_recordingFile.is_open()) _recordingFile.close();
  _recording = ValueToInt(value);
  if (!_recording) return;
  // The macro file may be the user's work (the macro the program was started
  // with, an earlier recording): edits are added to it, never written over it.
  std::string lastChar;
  {
    std::ifstream old(_macroFileName.c_str(), std::ios::binary | std::ios::ate);
    if (old.is_open() && old.tellg() > 0) {
      old.seekg(-1, std::ios::end);
      lastChar.push_back(static_cast<char>(old.get()));
    }
  }
  _recordingFile.clear();
  _recordingFile.open(_macroFileName.c_str(), std::ios::out | std::ios::app);
  if (!_recordingFile.is_open()) {
    _recording = 0;
    _execStatus = "cannot open recording file '" + _macroFileName + "'";
    return;
  }
  if (!lastChar.empty()) {
    TQ_MSG("recording appends to the existing macro file " << _macroFileName);
    // A last line without its end would run into the first recorded one.
    if (lastChar != "\n") record("");
  }
}

void TQ_TerminalController::record(const TQ_String& line) {
  _recordingFile << line.c_str() << '\n';
  _recordingFile.flush();
  if (!_recordingFile) _execStatus = "cannot write recording file '" + _macroFileName + "'";
}

void TQ_TerminalController::Run(int /*width*/, int /*height*/, const TQ_String& macro,
                                const TQ_String& /*extra*/, int offscreen) {
  _menuStart = CurrentStamp();
  if (macro.Length() > 0) {
    _macroFileName = macro;
    _execStatus = "";
    tq_interrupt::CommandScope running;
    PlayMacro("");
    // The player's own verdict on the file (lines not played, no text it
    // reads) is the last line; a failed command was named where it stopped.
    if (notPlayed(_execStatus, macro) || startsWith(_execStatus, "macro '"))
      TQ_MSG("ERROR: " << _execStatus);
  }
  if (offscreen) return;
  const MenuSignals menuSignals;
  TQ_Object* current = this;
  TQ_List<const TQ_Attribute*> nodes;  // empty: the object menu is shown
  for (;;) {
    const bool goOn = nodes.count == 0 ? objectMenu(current, nodes) : editorPass(current, nodes);
    if (!goOn) return;
    // An edit may have deleted the object being shown.
    if (!IsLiveObject(current)) {
      current = this;
      nodes.count = 0;
    }
  }
}

bool TQ_TerminalController::objectMenu(TQ_Object*& current, TQ_List<const TQ_Attribute*>& nodes) {
  printLine(current->_id + ":");
  for (int i = 0; i < current->_components.count; i++)
    printLine(TQ_String(i + 1, "%d") + ":" + current->_components[i]->_id);
  printLine("q: quit");
  printLine("e: edit");
  printLine("?: help");
  std::string word;
  if (!menuAnswer(word)) return true;
  switch (word[0]) {
    case '?':
      TQ_MSG(DocText(current));
      break;
    case 'q':
      if (!current->_parent) return !mayQuit();
      current = current->_parent;
      break;
    case 'e':
      nodes.Append(current->Attributes());
      break;
    default: {
      const int k = menuNumber(word);
      if (k >= 1 && k <= current->_components.count) current = current->_components[k - 1];
    }
  }
  return true;
}

bool TQ_TerminalController::mayQuit() {
  std::unordered_set<const TQ_Object*> seen;
  bool unsaved = false;
  long since = _menuStart;
  for (const char* kept : {"Load", "Save"})
    if (TQ_Object::ExecTime(kept) > since) since = TQ_Object::ExecTime(kept);
  for (int i = 0; i < _components.count && !unsaved; i++)
    if (!_isReference[i]) unsaved = unsavedBelow(_components[i], since, seen);
  if (!unsaved) return true;
  printLine("The project has changes that are not saved (SaveProject saves them).");
  printLine("Quit without saving? (y/n) [n]");
  std::string answer;
  pending.clear();
  const Read r = readValue(answer);
  if (r == Read::End) {
    printLine("end of input: quit without saving");
    return true;
  }
  if (r == Read::Text && (answer == "y" || answer == "Y" || answer == "yes")) return true;
  printLine("not quit");
  return false;
}

bool TQ_TerminalController::editorPass(TQ_Object*& current, TQ_List<const TQ_Attribute*>& nodes) {
  const TQ_Attribute* node = nodes[nodes.count - 1];
  printLine(current->IdAbs());
  const TQ_Attribute* set = node->Component("set");
  std::string word;

  if (const TQ_Attribute* options = node->Component("options")) {
    TQ_List<TQ_String> choices;
    current->Get(options->value).Split("%TQ_SEP%", choices);
    for (int i = 0; i < choices.count; i++) printLine(TQ_String(i + 1, "%d") + "..." + choices[i]);
    const TQ_String now = node->value.Length() > 0 ? shownValue(current->Get(node->value)) : "";
    printLine("choose a number: [" + now + "]");
    const Read r = readWord(word);
    nodes.count--;
    if (r == Read::Cancelled) printLine("entry cancelled: nothing changed");
    if (r == Read::Empty || r == Read::End) printLine("kept: " + now);
    if (r != Read::Text) return true;
    const int k = menuNumber(word);
    if (k >= 1 && k <= choices.count && set) {
      _execStatus = "";
      {
        tq_interrupt::CommandScope running;
        MenuSignals::Command command;
        current->Set(set->value, choices[k - 1]);
      }
      if (_execStatus.Length() > 0)
        TQ_MSG("error when executing command "
               << CommandString(current, set->value, choices[k - 1]) << ":" << _execStatus);
    } else {
      printLine("no choice " + TQ_String(word.c_str()) + ": nothing changed");
    }
    return true;
  }

  if (set) {
    editLeaf(current, node);
    nodes.count--;
    return true;
  }

  // A branch: its shown children, numbered.
  TQ_List<const TQ_Attribute*> shown;
  for (int i = 0; i < node->children.count; i++) {
    const TQ_Attribute* child = node->children[i];
    if (startsWith(child->id, "doc") || startsWith(child->id, "german")) continue;
    // A branch's own "vis" (and a stray property) is no entry to choose.
    if (isNodeProperty(child->id)) continue;
    const TQ_Attribute* vis = child->Component("vis");
    const TQ_String visAnswer = vis ? current->Get(vis->value) : TQ_String();
    if (vis && visAnswer == "-") continue;
    TQ_String line = child->id;
    if (child->value.Length() > 0 && !(child->id == "doc"))
      line.Append(": " + shownValue(current->Get(child->value)));
    if (startsWith(child->id, "opr")) line.Append(" (opr)");
    if (startsWith(child->id, "obj")) line.Append(" (obj)");
    if (vis && visAnswer == "r") line.Append(" (r)");
    shown.Append(child);
    printLine(TQ_String(shown.count, "%d") + ": " + line);
  }
  printLine("q: quit");
  if (!menuAnswer(word)) return true;
  if (word[0] == 'q') {
    nodes.count--;
    return true;
  }
  const int k = menuNumber(word);
  if (k < 1 || k > shown.count) return true;
  const TQ_Attribute* chosen = shown[k - 1];
  // An entry that only shows a value would open a page that takes input
  // and does nothing with it; one shown read-only would run anyway.
  if (!editable(chosen)) {
    const TQ_String name = chosen->Id(1).Length() > 0 ? chosen->Id(1) : chosen->id;
    printLine(name + " is shown only: it cannot be edited");
    return true;
  }
  if (const TQ_Attribute* vis = chosen->Component("vis"))
    if (current->Get(vis->value) == "r") {
      const TQ_Attribute* chosenSet = chosen->Component("set");
      const TQ_String what = chosenSet ? chosenSet->value : chosen->id;
      printLine(what + " is read-only here: " + readOnlyReason(current, vis->value));
      return true;
    }
  nodes.Append(chosen);
  return true;
}

void TQ_TerminalController::editLeaf(TQ_Object* current, const TQ_Attribute* node) {
  const TQ_String setId = node->Component("set")->value;
  TQ_String value;
  if (startsWith(node->id, "bool.")) {
    value = current->Get(node->value) == "0" ? "1" : "0";
  } else if (startsWith(node->id, "apply.")) {
    // A command without a value runs on its number; one that replaces or
    // deletes what the user made asks first.
    TQ_String question;
    if (destroysData(setId)) {
      question = setId + " on " + current->_id + " cannot be undone. Go on?";
    } else if (setId == "Run" || setId == "RunInBackground") {
      const TQ_String steps = current->Get("TimeStepsList");
      if (steps.Length() > 0 && !isNull(steps))
        question = setId + " starts " + current->_id +
                   " from time 0 and replaces its stored time steps. Go on?";
    }
    if (question.Length() > 0 && !confirmed(question)) {
      printLine(setId + " not run");
      return;
    }
  } else {
    // Shown as the list above it and as it is typed: items followed by "|".
    const TQ_String shown = isNull(current->Get(node->value)) ? TQ_String()
                                                              : shownValue(current->Get(node->value));
    printLine("enter value: [" + shown + "]");
    std::string typed;
    switch (readValue(typed)) {
      case Read::Text:
        break;
      case Read::Cancelled:
        printLine("entry cancelled: " + setId + " unchanged");
        return;
      case Read::Empty:
      case Read::End:
        if (node->value.Length() > 0)
          printLine(setId + " kept: " + shown);
        else
          printLine("nothing entered: " + setId + " not run (\"\" gives the empty value)");
        return;
    }
    // Two double quotes are the empty value, which Enter alone cannot give.
    value = typed == "\"\"" ? "" : typed.c_str();
  }
  if (value.c_str()[0] == '?') {
    TQ_MSG(DocText(node));
    return;
  }
  if (std::strchr(value.c_str(), '|')) {
    TQ_List<TQ_String> items;
    value.Split('|', items);
    value = "";
    for (int i = 0; i < items.count; i++) value.Append(items[i] + "%TQ_SEP%");
  }
  const TQ_String line = CommandString(current, setId, value);
  if (_reportCommands == 1) TQ_MSG(line);
  // Each edit starts clean, as each command line of a macro does.
  _execStatus = "";
  {
    tq_interrupt::CommandScope running;
    MenuSignals::Command command;
    current->Set(setId, value);
  }
  if (_execStatus.Length() > 0)
    TQ_MSG("error when executing command " << line << ":" << _execStatus);
  // Failed edits are recorded too: the replay shows the same failure.
  if (_recording && !(setId == "Recording")) record(line);
}
