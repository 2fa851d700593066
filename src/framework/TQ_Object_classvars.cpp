// Class-wide settings kept next to the class files: class variables
// ("name=value" lines of <Class>.clv in the user application directory) and
// the parameter sets of <Class>.parsets, applied to an object by name.
#include <cstdio>
#include <cstring>
#include <string>

#include "TQ_Object.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

std::string strip(const std::string& s) {
  const char* blanks = " \t\n\r";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

TQ_String classVariablePath(const TQ_String& className) {
  return TQ_Object::_userApplicationDirectory + className + ".clv";
}

// Index of the entry "name=..." in list, or -1.
int classVariableIndex(const TQ_List<TQ_String>& list, const TQ_String& name) {
  const int n = name.Length();
  for (int i = 0; i < list.count; i++)
    if (std::strncmp(list[i].c_str(), name.c_str(), n) == 0 && list[i].c_str()[n] == '=') return i;
  return -1;
}

}  // namespace

void TQ_Object::ReadClassVariables(const TQ_String& className, TQ_List<TQ_String>& list) {
  if (list.count > 0) return;
  list.Append("status=read");
  TQ_String path = classVariablePath(className);
  if (!TQ_System::FileExists(path)) return;
  // The program's own file: a pipe in its place reads as none rather than
  // hold every start waiting for a writer.
  TQ_TextReader in(path, TQ_TextReader::kRegularOnly);
  std::string line;
  while (in.ReadLine(line)) list.Append(line.c_str());
}

int TQ_Object::WriteClassVariables(const TQ_String& className, TQ_List<TQ_String>& list) {
  if (list.count < 2 || list[0] == "status=written") return 0;
  list[0] = "status=written";
  // Written only over a regular file: opening a pipe in its place would
  // wait for a reader. The user's own file may be a link.
  std::string text;
  for (int i = 1; i < list.count; i++) text += std::string(list[i].c_str()) + "\n";
  return TQ_System::WriteRegularFile(classVariablePath(className), text.data(), text.size(),
                                     true) != 0;
}

const char* TQ_Object::ClassVariable(const TQ_List<TQ_String>& list, const TQ_String& name) {
  int i = classVariableIndex(list, name);
  return i < 0 ? nullptr : list[i].c_str() + name.Length() + 1;
}

void TQ_Object::ClassVariable(TQ_List<TQ_String>& list, const TQ_String& name,
                              const TQ_String& value) {
  int i = classVariableIndex(list, name);
  if (i < 0)
    list.Append(name + "=" + value);
  else
    list[i] = name + "=" + value;
}

void TQ_Object::ParameterSetsAppend(const char* className) {
  TQ_String path = AttributeFile(className, "parsets", nullptr);
  // Read at every start: a pipe in the file's place would hold the start
  // waiting for a writer, and a terminating signal with it.
  TQ_TextReader in(path, TQ_TextReader::kRegularOnly);
  if (!in.IsOpen()) {
    if (in.OpenError() == TQ_kNotRegularFile)
      TQ_MSG("cannot read parameter-sets file " << path << ": not a regular file");
    return;
  }
  // Key lines before the first set of this file belong to no set and are
  // ignored; they never join a set of another class.
  bool haveSet = false;
  std::string raw;
  while (in.ReadLine(raw)) {
    std::string line = strip(raw);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (eq == 0) {
      _parsets.Append(TQ_ParameterSet(strip(line.substr(1)).c_str()));
      haveSet = true;
    } else if (haveSet) {
      _parsets.Top().Append(strip(line.substr(0, eq)).c_str(), strip(line.substr(eq + 1)).c_str());
    }
  }
}

TQ_String TQ_Object::ParameterSetOptions() {
  TQ_String list("none%TQ_SEP%");
  for (int i = 0; i < _parsets.count; i++) list.Append(_parsets[i].name + "%TQ_SEP%");
  return list;
}

void TQ_Object::ParameterSet(const TQ_String& name) {
  int index = -1;
  for (int i = _parsets.count - 1; i >= 0 && index < 0; i--)
    if (_parsets[i].name == name) index = i;
  if (index >= 0) {
    // Sets may name each other through "ParameterSet" keys: one already being
    // applied is not applied again inside itself.
    static TQ_List<int> applying;
    for (int i = 0; i < applying.count; i++)
      if (applying[i] == index) {
        _execStatus = "recursive parameter set '" + name + "' ignored";
        return;
      }
    applying.Append(index);
    // A copy: applying a key may load classes that append further sets.
    const TQ_ParameterSet set = _parsets[index];
    for (int k = 0; k < set.keys.count; k++) {
      Set(set.keys[k], set.values[k]);
      if (_execStatus.Length() > 0)
        TQ_MSG("WARNING: parameter set " << set.name << ": error when setting '" << set.keys[k]
                                         << "' to value '" << set.values[k] << "':" << _execStatus);
    }
    applying.count--;
  }
  _parameterSetIndex = index;
}
