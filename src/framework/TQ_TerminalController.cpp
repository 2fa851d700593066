// The terminal controller: class start-up, its two ids, the recording of
// edits into the macro file, and the main loop with the numbered object menu
// and the attribute editor on standard input and output.
#include "TQ_TerminalController.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "TQ_Interrupt.h"

namespace {

using C = TQ_TerminalController;

const TQ_IdRow<C> kRows[] = {
    TQ_IdRow<C>::Int<&C::_recording, &C::Recording>("Recording"),
    TQ_IdRow<C>::Command<&C::PlayMacro>("PlayMacro"),
};

bool startsWith(const TQ_String& s, const char* prefix) {
  return std::strncmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// One whitespace-delimited word of standard input, of any length; false at
// the end of input before a word began.
bool readWord(std::string& word) {
  std::fflush(stdout);
  word.clear();
  int c = std::getchar();
  while (c != EOF && std::isspace(c)) c = std::getchar();
  if (c == EOF) return false;
  while (c != EOF && !std::isspace(c)) {
    word.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  return true;
}

// Whether status is the failure of the macro name itself to be played (a
// file that cannot be opened, a kind that cannot run), which nothing else
// reports; a failing command inside it has spoken already.
bool notPlayed(const TQ_String& status, const TQ_String& name) {
  const std::string s = status.c_str();
  const std::string n = name.c_str();
  const std::string opened = "cannot open macro file '";
  if (s.rfind(opened, 0) == 0 && s.back() == '\'') {
    // The name as given, or looked up in one of the attributes directories.
    const std::string path = s.substr(opened.size(), s.size() - opened.size() - 1);
    if (path == n) return true;
    for (const TQ_String* dir :
         {&TQ_Object::_attributesDirectory, &TQ_Object::_userAttributesDirectory})
      if (path == std::string(dir->c_str()) + n) return true;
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

// Children of a node that describe it rather than being entries of its own.
bool isNodeProperty(const TQ_String& id) {
  return id == "vis" || id == "set" || id == "options" || id == "volatile";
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
  if (macro.Length() > 0) {
    _macroFileName = macro;
    _execStatus = "";
    tq_interrupt::CommandScope running;
    PlayMacro("");
    if (notPlayed(_execStatus, macro)) TQ_MSG("ERROR: " << _execStatus);
  }
  if (offscreen) return;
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
  // The end of input ends the loop as "q" at the root does.
  if (!readWord(word)) return false;
  switch (word[0]) {
    case '?':
      TQ_MSG(DocText(current));
      break;
    case 'q':
      if (!current->_parent) return false;
      current = current->_parent;
      break;
    case 'e':
      nodes.Append(current->Attributes());
      break;
    default: {
      const int k = ValueToInt(word.c_str());
      if (k >= 1 && k <= current->_components.count) current = current->_components[k - 1];
    }
  }
  return true;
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
    if (!readWord(word)) return false;
    nodes.count--;
    const int k = ValueToInt(word.c_str());
    if (k >= 1 && k <= choices.count && set) {
      tq_interrupt::CommandScope running;
      current->Set(set->value, choices[k - 1]);
    }
    return true;
  }

  if (set) {
    const bool goOn = editLeaf(current, node);
    nodes.count--;
    return goOn;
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
  if (!readWord(word)) return false;
  if (word[0] == 'q') {
    nodes.count--;
    return true;
  }
  const int k = ValueToInt(word.c_str());
  if (k >= 1 && k <= shown.count) nodes.Append(shown[k - 1]);
  return true;
}

bool TQ_TerminalController::editLeaf(TQ_Object* current, const TQ_Attribute* node) {
  const TQ_String setId = node->Component("set")->value;
  TQ_String value;
  if (startsWith(node->id, "bool.")) {
    value = current->Get(node->value) == "0" ? "1" : "0";
  } else if (!startsWith(node->id, "apply.")) {
    // Shown as the list above it and as it is typed: items followed by "|".
    printLine("enter value: [" + shownValue(current->Get(node->value)) + "]");
    std::string word;
    if (!readWord(word)) return false;
    value = word.c_str();
  }
  if (value.c_str()[0] == '?') {
    TQ_MSG(DocText(node));
    return true;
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
    current->Set(setId, value);
  }
  if (_execStatus.Length() > 0)
    TQ_MSG("error when executing command " << line << ":" << _execStatus);
  // Failed edits are recorded too: the replay shows the same failure.
  if (_recording && !(setId == "Recording")) record(line);
  return true;
}
