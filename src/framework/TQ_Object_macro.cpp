// Macro files: playing a text macro of command lines from an object (comment
// blocks with language sections, repetitions, a guard against a macro that is
// already playing), and handing script macros and foreign macros on.
#include <algorithm>
#include <cctype>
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

// Why a line is a command in all but its form, "" when it is none: a
// command that does not begin the line (blanks, a stray mark or a second
// byte-order mark before it), a verb not in lower case, a blank before "(".
std::string notPlayedBecause(const std::string& line) {
  size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c != ' ' && c != '\t' && c != '\r' && c < 0x80) break;
    i++;
  }
  if (line.size() - i < 4) return "";
  std::string verb = line.substr(i, 3);
  for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (verb != "set" && verb != "get") return "";
  size_t j = i + 3;
  while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) j++;
  if (j >= line.size() || line[j] != '(') return "";
  if (i > 0) return "a command line begins with set( or get( at its first character";
  if (j > i + 3) return "no blank may stand between " + verb + " and its \"(\"";
  return "commands are written set( and get( in lower case";
}

// Why a command line the command parser refused is no command, in the
// terms of its form: a missing ")" or quote, else arguments of the wrong
// kind (a get() without its "$" variable, a missing value).
std::string refusedBecause(const std::string& line) {
  const size_t lastQuote = line.rfind('"');
  if (lastQuote != std::string::npos && line.find(')', lastQuote) == std::string::npos)
    return "its command is not closed by \")\" after its quoted arguments";
  if (std::count(line.begin(), line.end(), '"') % 2 != 0) return "a quote in it is not closed";
  return "its arguments are not those of set(\"object\", \"attribute\", \"value\") or "
         "get(\"object\", \"attribute\", $variable)";
}

// Why a file is no text this player reads, "" when it is: text in UTF-16
// (with or without a byte-order mark) or other text with NUL bytes would
// play nothing at all.
std::string encodingProblem(const TQ_String& path) {
  std::ifstream f(path.c_str(), std::ios::binary);
  unsigned char b[512];
  f.read(reinterpret_cast<char*>(b), sizeof b);
  const size_t n = static_cast<size_t>(f.gcount());
  bool le = n >= 2 && b[0] == 0xFF && b[1] == 0xFE;
  bool be = n >= 2 && b[0] == 0xFE && b[1] == 0xFF;
  if (!le && !be) {
    size_t nulEven = 0, nulOdd = 0;
    for (size_t k = 0; k < n; k++)
      if (b[k] == 0) (k % 2 ? nulOdd : nulEven)++;
    if (nulEven + nulOdd == 0) return "";
    if (nulEven == 0 && nulOdd * 4 >= n)
      le = true;
    else if (nulOdd == 0 && nulEven * 4 >= n)
      be = true;
    else
      return "it holds NUL bytes and is no text file";
  }
  return std::string("it is UTF-16 text (") + (le ? "little" : "big") +
         "-endian), which is not read: save it as UTF-8 (in the editor's \"Save As\", "
         "encoding \"UTF-8\") and play it again";
}

// Whether a line is what a terrain grid starts with or is made of: a header
// keyword or numbers only.
bool looksLikeGrid(const std::string& line) {
  static const char* const kHeads[] = {"ncols", "nrows", "xllcorner", "xllcenter", "yllcorner",
                                       "yllcenter", "cellsize", "nodata_value", "north:",
                                       "south:", "east:", "west:", "rows:", "cols:", "dsaa"};
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) break;
      continue;
    }
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (const char* h : kHeads)
    if (word == h) return true;
  return line.find_first_not_of("0123456789+-.eE \t") == std::string::npos;
}

// A line a reader takes for a remark: blank, "#" or "//".
bool isRemark(const std::string& line) {
  const size_t at = line.find_first_not_of(" \t");
  return at == std::string::npos || line[at] == '#' || line.compare(at, 2, "//") == 0;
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
// Lines not played by the outermost text macro and the macros it played.
int linesNotPlayed = 0;

// The failure to open a macro looked for under its name and in the
// attributes directory: each place tried, with the system's reason.
TQ_String notOpened(const char* kind, const TQ_String& name, const TQ_String& path) {
  if (path == name) return TQ_CannotOpenText(TQ_String("cannot open ") + kind + " ", name);
  return TQ_CannotOpenText(TQ_String("can neither open ") + kind + " ", name) + ", nor " +
         TQ_CannotOpenText("", path);
}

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
        _execStatus = notOpened("macro file", name, path);
      return;
    }
    if (!isRegularFile(path)) {
      _execStatus = notOpened("python file", name, path);
      return;
    }
    if (!py_run_simple_string) {
      _execStatus = "Python macros not supported";
      return;
    }
    std::string text;
    if (TQ_ReadFileText(path.c_str(), text) != 0) {
      _execStatus = TQ_CannotOpenText("can not open python file ", path);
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
    _execStatus = notOpened("macro file", name, path);
    return;
  }
  const std::string unreadable = encodingProblem(path);
  if (!unreadable.empty()) {
    _execStatus = "macro '" + path + "': no line could be played: " + unreadable.c_str();
    return;
  }
  const bool outermost = macroDepth == 1;
  if (outermost) linesNotPlayed = 0;
  _macroFileNameStack.Append(path);
  _macroComment = "";
  _macroFigure = 0;
  int passes = _macroRepetitions;
  for (bool firstPass = true; passes != 0; firstPass = false) {
    bool inBlock = false;
    int commandsRun = 0, lineNumber = 0, blockLine = 0, commandsInBlock = 0, notPlayed = 0;
    int otherLine = 0;  // the first line of text that is neither command nor remark
    std::string other;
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
        if (startsWith(line, "set(") || startsWith(line, "get(") ||
            !notPlayedBecause(line).empty())
          commandsInBlock++;
        _macroComment.Append(TQ_String(line.c_str()) + "\n");
      } else if (startsWith(line, "set(") || startsWith(line, "get(")) {
        if (Signal()) break;
        const long refusedBefore = _commandsNotParsed;
        ExecCommand(line.c_str(), noExplanation);
        // A macro may delete the object that plays it: nothing of it may be
        // touched any more.
        if (!IsLiveObject(this)) {
          _macroFileNameStack.count--;
          return;
        }
        if (_commandsNotParsed != refusedBefore) {
          notPlayed++;
          TQ_MSG("WARNING: macro '" << path << "' line " << lineNumber
                                    << " is not played: " << refusedBecause(line));
          continue;
        }
        commandsRun++;
        if (_execStatus.Length() > 0) {
          TQ_MSG("error '" << _execStatus << "' when executing macro command '" << line << "'!");
          break;
        }
      } else if (const std::string why = notPlayedBecause(line); !why.empty()) {
        // Not played, but never without a word: a setting that silently
        // stays at its default would go into the run unseen.
        notPlayed++;
        TQ_MSG("WARNING: macro '" << path << "' line " << lineNumber << ": '" << line
                                  << "' is not played: " << why);
      } else if (otherLine == 0 && !inBlock && !isRemark(line)) {
        otherLine = lineNumber;
        other = line.substr(0, 60);
      }
    }
    // A block opens on a line of its own and closes only on a line starting
    // "*/": a "/* ... */" on one line leaves it open, which skips commands.
    if (inBlock && commandsInBlock > 0) {
      notPlayed += commandsInBlock;
      TQ_MSG("WARNING: macro '" << path << "': the comment opened on line " << blockLine
                                << " is never closed by a line starting \"*/\"; "
                                << commandsInBlock << " command lines after it were not played");
    }
    if (firstPass) linesNotPlayed += notPlayed;
    // A file that played nothing although it holds text is no macro, or one
    // whose every line is wrong.
    if (_execStatus.Length() == 0 && commandsRun == 0 && (notPlayed > 0 || otherLine > 0)) {
      std::string why;
      if (notPlayed == 0 && looksLikeGrid(other))
        why = "it looks like a terrain grid, not a macro (line " + std::to_string(otherLine) +
              ": '" + other + "'); a grid is imported through a terrain container's Import";
      else if (notPlayed == 0)
        why = "it holds no set(...) or get(...) line (line " + std::to_string(otherLine) + ": '" +
              other + "')";
      else if (inBlock && commandsInBlock == notPlayed)
        why = "the comment opened on line " + std::to_string(blockLine) +
              " is never closed by a line starting \"*/\"";
      else
        why = "each command line is written in a form not played (named above)";
      _execStatus = "macro '" + path + "': no line could be played: " + why.c_str();
      break;
    }
    // A pass that ran nothing would run nothing again: endless repetitions
    // of such a file would never end.
    if (_execStatus.Length() > 0 || passes == 1 || commandsRun == 0) break;
    in = std::make_unique<TQ_TextReader>(path);
    if (!in->IsOpen()) {
      _execStatus = TQ_CannotOpenText("cannot open macro file ", path, in->OpenError());
      break;
    }
    passes--;
  }
  _macroFileNameStack.count--;
  // Every line not played was named; the end says how many there were, and
  // the macro counts as failed.
  if (outermost && linesNotPlayed > 0 && _execStatus.Length() == 0)
    _execStatus = "macro '" + path + "': " + TQ_String(linesNotPlayed) +
                  (linesNotPlayed == 1 ? " line was" : " lines were") + " not played";
}
