// What scripts see of the object tree: the prelude that declares the host
// functions and the two global separators, the host functions themselves, the
// stack of current objects through which they resolve paths, and the listing
// of the prelude. The interpreter calls every host function with the address
// of each argument; texts are read from a script's array, and written back
// into it, only as far as that array reaches.
#include <csignal>
#include <cstring>

#include "TQ_Object.h"
#include "TQ_ScriptBinding.h"
#include "TQ_System.h"
#include "orx_sci.h"

namespace {

struct PreludeParam {
  const char* decl;
  const char* comment;
};

struct PreludeFunction {
  const char* head;  // result type, name and "("
  const char* comment;
  PreludeParam params[3];
  int nParams;
};

const PreludeFunction kPrelude[] = {
    {"int set(",
     "set attribute value for object",
     {{"char objId[],", "object id (with relative path)"},
      {"char attr[],", "attribute id"},
      {"char value[]);", "value"}},
     3},
    {"void get(",
     "get attribute value for object",
     {{"char objId[],", "object id (with relative path)"},
      {"char attr[],", "attribute id"},
      {"char value[]);", "OUTPUT: value"}},
     3},
    {"void message(",
     "display a message",
     {{"char msg[],", "message text (INFO:/ERROR:/WARNING: at start have special meaning)"},
      {"char id[]);", "message id (e.g. function name, line number...)"}},
     2},
    {"void set_error(", "signal error", {{"char msg[]);", "error message"}}, 1},
    {"int error(",
     "check if error occurred in last set/get()",
     {{"char msg[]);", "OUTPUT: error message"}},
     1},
    {"int list_size(",
     "returns number of elements in TQ-list",
     {{"char list[]);", "string containing TQ-list"}},
     1},
    {"int get_list_element(",
     "get element from an TQ-list, returns 0 on OK",
     {{"char list[],", "string containing TQ-list"},
      {"int i,", "index of requested element"},
      {"char s[]);", "OUT: i-th element"}},
     3},
    {"void add_id(",
     "append object id to object path",
     {{"char path[],", "IN&OUT: path to which id is appended"},
      {"char id[]);", "id to be appended"}},
     2},
    {"int cut_id(",
     "cut last id from object path",
     {{"char path[],", "IN&OUT: path from which to cut id"},
      {"char id[]);", "OUT: id which is cut off"}},
     2},
    {"void add_name(",
     "append file name to path",
     {{"char path[],", "IN&OUT: path to which name is appended"},
      {"char name[]);", "name to be appended"}},
     2},
    {"int cut_name(",
     "cut last name from file path",
     {{"char path[],", "IN&OUT: path from which to cut name"},
      {"char name[]);", "OUT: name which is cut off"}},
     2},
    {"void add_extension(",
     "add extension to file name",
     {{"char name[],", "IN&OUT: filename to add extension to"},
      {"char ext[]);", "extension to add (without leading '.')"}},
     2},
    {"void cut_extension(",
     "cut extension from file name",
     {{"char name[],", "IN&OUT: filename to cut off extension"},
      {"char ext[]);", "OUT: cut extension (without leading '.')"}},
     2},
    {"int make_directory(",
     "create directory if it does not exist yet (returns 0 on OK)",
     {{"char name[]);", "directory name (absolute path)"}},
     1},
    {"void get_attribute_file(",
     "get attribute file name with path such that user files have priority",
     {{"char name[],", "filename without path and extension"},
      {"char extension[],", "filename-extension"},
      {"char filename[]);",
       "OUT: attribute file name with full path (dimension must be large enough!)"}},
     3},
    {"double exec_time(",
     "returns last execution time of command (or -1.0e30 if object or cmd not valid)",
     {{"char objId[],", "object id (with relative path)"},
      {"char cmd[]);", "set-id of the command"}},
     2},
    {"double modification_time(",
     "returns modification time of object (or -1.0e30 if object not present)",
     {{"char objId[]);", "object id (with relative path)"}},
     1},
    {"double modification_time_recursive(",
     "returns modification time of object and all contained sub-objects",
     {{"char objId[]);", "object id (with relative path)"}},
     1},
};

// Column of the "//" of every comment in the prelude.
constexpr int kCommentColumn = 40;

void appendCommented(TQ_String& text, const char* code, const char* comment) {
  TQ_String line(code);
  while (line.Length() < kCommentColumn) line.Append(" ");
  if (line.c_str()[line.Length() - 1] != ' ') line.Append(" ");
  text.Append(line + "// " + comment + "\n");
}

TQ_String buildPrelude() {
  TQ_String text;
  for (const PreludeFunction& f : kPrelude) {
    appendCommented(text, f.head, f.comment);
    for (int k = 0; k < f.nParams; k++)
      appendCommented(text, (TQ_String("    ") + f.params[k].decl).c_str(), f.params[k].comment);
  }
  text.Append("// TQ-list-separator\n");
  text.Append(TQ_String(static_cast<int>(std::strlen("%TQ_SEP%")) + 1,
                        "char TQ_SEP[%d] = \"%%TQ_SEP%%\";") +
              "\n");
  text.Append("// directory separator\n");
  text.Append("char DIR_SEP = '/';\n");
  return text;
}

// Writes text into the script's array that argument arg of the running host
// call points to. A text that does not fit is a run-time error of the script
// and nothing is written; an array whose size the interpreter does not know
// (a parameter declared without size) is trusted, as scripts always were.
// 1 when written.
int copyOut(int arg, char* dest, const char* text, const char* function) {
  const int64_t need = static_cast<int64_t>(std::strlen(text)) + 1;
  const int64_t capacity = orx_sci_ArgCapacity(arg);
  if (capacity >= 0 && need > capacity) {
    orx_sci_msg("%s: a text of %lld characters does not fit into an array of %lld\n", function,
                static_cast<long long>(need - 1), static_cast<long long>(capacity));
    orx_sci_raise(SIGSEGV);
    return 0;
  }
  std::memmove(dest, text, static_cast<size_t>(need));
  return 1;
}

// The text a script passes as argument arg of the running host call, read
// no further than the script's array reaches: a text that fills its array
// without an end is taken as far as the array goes, with a warning. Read
// before anything else runs: the capacity belongs to the running host call.
TQ_String argText(int arg, const char* text, const char* function) {
  int unterminated = 0;
  const int64_t n = orx_sci_ArgTextLength(arg, text, &unterminated);
  if (unterminated)
    TQ_MSG("WARNING: argument " << arg + 1 << " of " << function << ": the text fills all " << n
                                << " characters of its array without an end; cut there");
  return text ? TQ_String(text, text + n) : TQ_String();
}

// path + "/" + part, with "." for an empty path and no doubled "/".
TQ_String joinedPath(const char* path, const char* part) {
  TQ_String joined(path);
  if (joined.Length() == 0) joined = ".";
  if (joined.c_str()[joined.Length() - 1] != '/') joined.Append("/");
  joined.Append(part);
  return joined;
}

// Splits path at its last "/" into path and tail; 0 without "/".
int cutLast(char* path, char* tail, const char* function) {
  const TQ_String text = argText(0, path, function);
  const char* slash = std::strrchr(text.c_str(), '/');
  if (!slash) return 0;
  if (!copyOut(1, tail, slash + 1, function)) return 0;
  path[slash - text.c_str()] = 0;
  return 1;
}

// Host functions the prelude binds that are no members of TQ_Object.

void get_attribute_file(char* name, char* extension, char* filename) {
  const TQ_String base = argText(0, name, "get_attribute_file");
  const TQ_String ext = argText(1, extension, "get_attribute_file");
  TQ_String path = TQ_Object::AttributeFile(base.c_str(), ext.c_str(), nullptr);
  copyOut(2, filename, path.c_str(), "get_attribute_file");
}

double exec_time(char* objId, char* cmd) {
  const TQ_String id = argText(0, objId, "exec_time");
  const TQ_String command = argText(1, cmd, "exec_time");
  const TQ_Object* o = TQ_Object::ObjectFromCurrentById(id.c_str());
  return o ? static_cast<double>(o->ExecTime(command.c_str())) : -1.0e30;
}

double modification_time(char* objId) {
  const TQ_String id = argText(0, objId, "modification_time");
  const TQ_Object* o = TQ_Object::ObjectFromCurrentById(id.c_str());
  return o ? static_cast<double>(o->ModificationTime()) : -1.0e30;
}

double modification_time_recursive(char* objId) {
  const TQ_String id = argText(0, objId, "modification_time_recursive");
  const TQ_Object* o = TQ_Object::ObjectFromCurrentById(id.c_str());
  return o ? static_cast<double>(o->ModificationTimeRec()) : -1.0e30;
}

// Host forms of functions the program also calls with its own texts.
void set_error(char* msg) {
  const TQ_String text = argText(0, msg, "set_error");
  TQ_Object::SetError(text.c_str());
}

void message(char* msg, char* id) {
  const TQ_String text = argText(0, msg, "message");
  const TQ_String location = argText(1, id, "message");
  TQ_Object__Message(text.c_str(), location.c_str());
}

}  // namespace

int TQ_Object::_orx_sci_globalNamespaceDefined = 0;
TQ_String TQ_Object::_orxSciGlob = buildPrelude();

// In binding order (the prelude declares them in its own order).
const TQ_ScriptBinding::HostFunction TQ_ScriptBinding::kHostFunctions[] = {
    {"set", reinterpret_cast<void*>(&TQ_Object::StaticSet)},
    {"get", reinterpret_cast<void*>(&TQ_Object::StaticGet)},
    {"set_error", reinterpret_cast<void*>(&set_error)},
    {"error", reinterpret_cast<void*>(&TQ_Object::GetError)},
    {"message", reinterpret_cast<void*>(&message)},
    {"list_size", reinterpret_cast<void*>(&TQ_Object::ListSize)},
    {"get_list_element", reinterpret_cast<void*>(&TQ_Object::GetListElement)},
    {"add_id", reinterpret_cast<void*>(&TQ_Object::add_id)},
    {"cut_id", reinterpret_cast<void*>(&TQ_Object::cut_id)},
    {"add_name", reinterpret_cast<void*>(&TQ_Object::add_name)},
    {"cut_name", reinterpret_cast<void*>(&TQ_Object::cut_name)},
    {"add_extension", reinterpret_cast<void*>(&TQ_Object::add_extension)},
    {"cut_extension", reinterpret_cast<void*>(&TQ_Object::cut_extension)},
    {"make_directory", reinterpret_cast<void*>(&TQ_Object::make_directory)},
    {"get_attribute_file", reinterpret_cast<void*>(&get_attribute_file)},
    {"exec_time", reinterpret_cast<void*>(&exec_time)},
    {"modification_time", reinterpret_cast<void*>(&modification_time)},
    {"modification_time_recursive", reinterpret_cast<void*>(&modification_time_recursive)},
};
const int TQ_ScriptBinding::kNumHostFunctions = sizeof kHostFunctions / sizeof kHostFunctions[0];

TQ_Object* TQ_Object::ObjectFromCurrentById(const char* path) {
  // Outside a script run (a group's filter, say) nothing is current, and
  // nothing can be found relative to it.
  if (_curObj.count == 0) return nullptr;
  // An object deleted while its script runs is gone: nothing is found from it.
  TQ_Object* current = _curObj[_curObj.count - 1];
  return IsLiveObject(current) ? current->ObjectById(path) : nullptr;
}

void TQ_Object::List_ORX_SCI_predefined(const TQ_String& /*unused*/) {
  TQ_MSG("INFO:ORX_SCI-Interpreter predefined variables and functions\n" << _orxSciGlob.c_str());
}

namespace {

// A path a script's set() or get() finds nothing at: error() then says why,
// as a macro line's does, and not what an earlier command left.
void notFound(const char* call, const TQ_String& path) {
  const TQ_Object* current = TQ_Object::_curObj.count > 0
                                 ? TQ_Object::_curObj[TQ_Object::_curObj.count - 1]
                                 : nullptr;
  TQ_String where = " (no object runs the script to look it up from)";
  if (current && TQ_Object::IsLiveObject(current))
    where = " (looked up from " + current->IdAbs() + ")";
  TQ_Object::_execStatus = TQ_String(call) + ": object '" + path + "' not found" + where;
}

}  // namespace

int TQ_Object::StaticSet(char* objId, char* attr, char* value) {
  const TQ_String id = argText(0, objId, "set");
  const TQ_String name = argText(1, attr, "set");
  const TQ_String text = argText(2, value, "set");
  TQ_Object* o = ObjectFromCurrentById(id.c_str());
  if (!o) {
    notFound("set", id);
    return 2;
  }
  _execStatus = "";
  const int refusedBefore = _refusedInUse;
  _refusedInUse = 0;
  o->Set(name, text);
  const int refused = _refusedInUse;
  _refusedInUse = refusedBefore;
  if (refused) {
    // The script would go on as if the change were made.
    orx_sci_msg("set(\"%s\", \"%s\", \"%s\"): %s\n", id.c_str(), name.c_str(), text.c_str(),
                _execStatus.c_str());
    orx_sci_raise(SIGSEGV);
    return 1;
  }
  return _execStatus.Length() > 0 ? 1 : 0;
}

void TQ_Object::StaticGet(char* objId, char* attr, char* value) {
  const TQ_String id = argText(0, objId, "get");
  const TQ_String name = argText(1, attr, "get");
  const TQ_Object* o = ObjectFromCurrentById(id.c_str());
  if (!o) notFound("get", id);
  TQ_String answer = o ? o->Get(name) : TQ_String();
  copyOut(2, value, answer.c_str(), "get");
}

int TQ_Object::GetError(char* msg) {
  if (_execStatus.Length() == 0) return 0;
  TQ_String status = _execStatus;
  copyOut(0, msg, status.c_str(), "error");
  return 1;
}

int TQ_Object::ListSize(char* list) {
  const TQ_String text = argText(0, list, "list_size");
  int n = 0;
  for (const char* p = std::strstr(text.c_str(), "%TQ_SEP%"); p; p = std::strstr(p + 8, "%TQ_SEP%"))
    n++;
  return n;
}

int TQ_Object::GetListElement(char* list, int* i, char* s) {
  const TQ_String text = argText(0, list, "get_list_element");
  const char* item = text.c_str();
  for (int k = 0; k < *i; k++) {
    const char* sep = std::strstr(item, "%TQ_SEP%");
    if (!sep) return 0;
    item = sep + 8;
  }
  const char* end = std::strstr(item, "%TQ_SEP%");
  if (!end) {
    if (!*item) return 0;
    end = item + std::strlen(item);
  }
  TQ_String element(item, end);
  if (!copyOut(2, s, element.c_str(), "get_list_element")) return 0;
  return element.Length();
}

void TQ_Object::add_id(char* path, char* id) {
  const TQ_String head = argText(0, path, "add_id");
  const TQ_String tail = argText(1, id, "add_id");
  TQ_String joined = joinedPath(head.c_str(), tail.c_str());
  copyOut(0, path, joined.c_str(), "add_id");
}

int TQ_Object::cut_id(char* path, char* id) { return cutLast(path, id, "cut_id"); }

void TQ_Object::add_name(char* path, char* name) {
  const TQ_String head = argText(0, path, "add_name");
  const TQ_String tail = argText(1, name, "add_name");
  TQ_String joined = joinedPath(head.c_str(), tail.c_str());
  copyOut(0, path, joined.c_str(), "add_name");
}

int TQ_Object::cut_name(char* path, char* name) { return cutLast(path, name, "cut_name"); }

void TQ_Object::add_extension(char* name, char* ext) {
  TQ_String extended = argText(0, name, "add_extension") + "." + argText(1, ext, "add_extension");
  copyOut(0, name, extended.c_str(), "add_extension");
}

void TQ_Object::cut_extension(char* name, char* ext) {
  const TQ_String text = argText(0, name, "cut_extension");
  const char* dot = std::strrchr(text.c_str(), '.');
  const char* slash = std::strrchr(text.c_str(), '/');
  if (!dot || (slash && dot < slash)) {
    copyOut(1, ext, "", "cut_extension");
    return;
  }
  if (!copyOut(1, ext, dot + 1, "cut_extension")) return;
  name[dot - text.c_str()] = 0;
}

int TQ_Object::make_directory(char* name) {
  const TQ_String path = argText(0, name, "make_directory");
  if (TQ_System::FileExists(path)) return 0;
  return TQ_System::CreateDir(path);
}
