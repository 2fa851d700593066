// Macro files: playing a text macro of command lines from an object (comment
// blocks with language sections, repetitions, a guard against a macro that is
// already playing), and handing script macros and foreign macros on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TQ_FileText.h"
#include "TQ_Object.h"
#include "TQ_TextReader.h"

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A line that holds a command that does not begin the line (blanks, a
// stray mark or a second byte-order mark before it).
bool looksLikeCommand(const std::string& line) {
  const size_t at = std::min(line.find("set("), line.find("get("));
  if (at == std::string::npos) return false;
  for (size_t i = 0; i < at; i++) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c != ' ' && c != '\t' && c < 0x80 && c != '\r') return false;
  }
  return true;
}

// The extension of a macro name: the text after its last "." when that comes
// after the last "/".
std::string extensionOf(const char* name) {
  const char* dot = std::strrchr(name, '.');
  const char* slash = std::strrchr(name, '/');
  if (!dot || (slash && dot < slash)) return "";
  return dot + 1;
}

// Only a regular file is a macro: a directory or a device opens, but reading
// it yields nothing (and with endless repetitions, nothing forever).
bool isRegularFile(const TQ_String& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path.c_str(), ec);
}

// Macros playing macros, of every kind: each level takes stack, so a chain
// of files each playing the next is stopped well before the stack ends.
constexpr int kMaxMacroDepth = 100;
int macroDepth = 0;

struct MacroLevel {
  MacroLevel() { macroDepth++; }
  ~MacroLevel() { macroDepth--; }
  MacroLevel(const MacroLevel&) = delete;
  MacroLevel& operator=(const MacroLevel&) = delete;
};

}  // namespace

void TQ_Object::ExecMacro(const TQ_String& fileName, int noExplanation) {
  const TQ_String name = fileName.Length() > 0 ? fileName : _macroFileName;
  const std::string ext = extensionOf(name.c_str());
  if (macroDepth >= kMaxMacroDepth) {
    _execStatus = "macros nested deeper than " + TQ_String(kMaxMacroDepth) + " levels: '" + name +
                  "' is not played";
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  const MacroLevel level;

  if (ext == "cint" || ext == "py") {
    TQ_String path = name;
    if (!isRegularFile(path) && !name.IsAbsolutePath())
      path = AttributeFile(name.c_str(), nullptr, nullptr);
    // The messages name the file looked for, also when it came from the
    // object's macro file name.
    if (ext == "cint") {
      if (isRegularFile(path))
        Execute_ORX_SCI_code(path);
      else
        _execStatus = "can neither open macro file '" + name + "' nor '" + path + "'";
      return;
    }
    if (!isRegularFile(path)) {
      _execStatus = "can neither open python file '" + name + "' nor '" + path + "'";
      return;
    }
    if (!py_run_simple_string) {
      _execStatus = "Python macros not supported";
      return;
    }
    std::string text;
    if (TQ_ReadFileText(path.c_str(), text) != 0) {
      _execStatus = "can not open python file '" + path + "'";
      return;
    }
    py_run_simple_string(text.c_str());
    return;
  }

  TQ_String path = name;
  // The text reader: whole lines of any length and line end, a leading
  // byte-order mark read as nothing.
  std::unique_ptr<TQ_TextReader> in;
  if (isRegularFile(path)) in = std::make_unique<TQ_TextReader>(path);
  if ((!in || !in->IsOpen()) && !name.IsAbsolutePath()) {
    path = AttributeFile(name.c_str(), nullptr, nullptr);
    if (isRegularFile(path)) in = std::make_unique<TQ_TextReader>(path);
  }
  for (int i = 0; i < _macroFileNameStack.count; i++)
    if (_macroFileNameStack[i] == path) {
      _execStatus = "recursive macro call ignored";
      return;
    }
  if (!in || !in->IsOpen()) {
    // Both places looked in are named, the typed one first.
    if (path == name)
      _execStatus = "cannot open macro file '" + name + "'";
    else
      _execStatus = "can neither open macro file '" + name + "' nor '" + path + "'";
    return;
  }
  _macroFileNameStack.Append(path);
  _macroComment = "";
  _macroFigure = 0;
  int passes = _macroRepetitions;
  while (passes != 0) {
    bool inBlock = false;
    int commandsRun = 0, lineNumber = 0, blockLine = 0, commandsInBlock = 0;
    std::string line;
    while (in->ReadLine(line)) {
      lineNumber++;
      if (startsWith(line, "//fig")) {
        _macroFigure = 1;
      } else if (startsWith(line, "/*")) {
        inBlock = true;
        blockLine = lineNumber;
        commandsInBlock = 0;
        _macroComment = "/*\n";
      } else if (startsWith(line, "*/")) {
        inBlock = false;
        _macroComment.Append("\n*/");
      } else if (inBlock && startsWith(line, "%lang")) {
        if (line.find(_language.c_str()) != std::string::npos)
          _macroComment = "/*\n";
        else
          inBlock = false;
      } else if (inBlock) {
        if (startsWith(line, "set(") || startsWith(line, "get(")) commandsInBlock++;
        _macroComment.Append(TQ_String(line.c_str()) + "\n");
      } else if (startsWith(line, "set(") || startsWith(line, "get(")) {
        if (Signal()) break;
        commandsRun++;
        ExecCommand(line.c_str(), noExplanation);
        // A macro may delete the object that plays it: nothing of it may be
        // touched any more.
        if (!IsLiveObject(this)) {
          _macroFileNameStack.count--;
          return;
        }
        if (_execStatus.Length() > 0) {
          TQ_MSG("error '" << _execStatus << "' when executing macro command '" << line << "'!");
          break;
        }
      } else if (looksLikeCommand(line)) {
        // Not played, as before, but never without a word: a setting that
        // silently stays at its default would go into the run unseen.
        TQ_MSG("WARNING: macro '" << path << "' line " << lineNumber << ": '" << line
                                  << "' is not played: a command line begins with set( or "
                                     "get( at its first character");
      }
    }
    // A block opens on a line of its own and closes only on a line starting
    // "*/": a "/* ... */" on one line leaves it open, which skips commands.
    if (inBlock && commandsInBlock > 0)
      TQ_MSG("WARNING: macro '" << path << "': the comment opened on line " << blockLine
                                << " is never closed by a line starting \"*/\"; "
                                << commandsInBlock << " command lines after it were not played");
    // A pass that ran nothing would run nothing again: endless repetitions
    // of such a file would never end.
    if (_execStatus.Length() > 0 || passes == 1 || commandsRun == 0) break;
    in = std::make_unique<TQ_TextReader>(path);
    if (!in->IsOpen()) {
      _execStatus = "cannot open macro file '" + path + "'";
      break;
    }
    passes--;
  }
  _macroFileNameStack.count--;
}
