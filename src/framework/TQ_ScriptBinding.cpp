// The framework's side of the formula interpreter: the one-time set-up
// (prelude, host functions, the raise hook that turns a script's run-time
// error into a failed command instead of a dead process), class scripts in
// namespaces of their own under the root namespace, calls of script
// functions with the current-object stack kept, and script macros whose
// namespace lives for one run. The interpreter's messages are captured in a
// temporary file while a script is parsed and initialised, and shown only
// when something went wrong.
#include "TQ_ScriptBinding.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TQ_Object.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "orx_sci.h"

namespace {

Namespace* rootNamespace() {
  Namespace* ns = orx_sci_NamespaceGetCurrent();
  while (Namespace* parent = orx_sci_NamespaceParent(ns)) ns = parent;
  return ns;
}

// The interpreter's messages go into a temporary file while it lives (when
// one can be made); afterwards they go where they went before.
class CapturedOutput {
 public:
  CapturedOutput() : _previous(orxsciout), _file(std::tmpfile()) {
    if (_file) orx_sci_ResetOutputStream(_file);
  }
  ~CapturedOutput() {
    orx_sci_ResetOutputStream(_previous ? _previous : stdout);
    if (_file) std::fclose(_file);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string Text() {
    std::string text;
    if (!_file) return text;
    std::fflush(_file);
    std::rewind(_file);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, _file)) > 0) text.append(chunk, n);
    std::fseek(_file, 0, SEEK_END);
    return text;
  }

 private:
  FILE* _previous;
  FILE* _file;
};

// The messages of a run that ended well (the parse errors of text given to
// exec(), a refusal a host call met), captured from position parsed on: a
// run that ended well must not swallow them.
void tellRunMessages(CapturedOutput& captured, size_t parsed, const char* where) {
  const std::string text = captured.Text();
  if (text.size() > parsed)
    TQ_MSG("in ORX_SCI file " << where << ":\n" << text.substr(parsed).c_str());
}

// The DeferExit scopes alive, innermost last: what goes on, and what a
// script's exit() does to it.
struct DeferredWork {
  TQ_String work, outcome;
};
std::vector<DeferredWork>& deferredWork() {
  static std::vector<DeferredWork> scopes;
  return scopes;
}
int exitPending = 0;
int exitStatus = 0;
TQ_String exitDuring;  // the work the first exit() stopped

int takeExitOver(int status) {
  if (deferredWork().empty()) return 0;
  const DeferredWork& now = deferredWork().back();
  if (!exitPending) {
    exitPending = 1;
    exitStatus = status != 0 ? status : 1;
    exitDuring = now.work;
  }
  TQ_MSG("ERROR: a script called exit(" << status << ") during " << now.work << ": "
                                        << now.outcome << ", and kovir ends when it has stopped");
  return 1;
}

// The warnings of a parse that succeeded, which would otherwise stay in the
// captured messages: the lines that start with "WARNING:".
std::string warningLines(const std::string& text) {
  std::string lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, 8, "WARNING:") == 0) lines.append(text, at, end - at + 1);
    at = end + 1;
  }
  return lines;
}

// Leaves the failure of the last run in the status; 1 when it failed.
int reportRun(const TQ_String& what) {
  int code = orx_sci_RunError();
  if (code == 0) return 0;
  if (code == ORX_SCI_CALL_REFUSED)
    TQ_Object::_execStatus = "cannot call ORX_SCI " + what;
  else if (code == SIGINT)
    TQ_Object::_execStatus = "interrupted";
  else
    TQ_Object::_execStatus = "run-time error in ORX_SCI " + what;
  return 1;
}

TQ_String functionName(void* function) {
  return TQ_String("'") + orx_sci_SymbolName(static_cast<Symbol*>(function)) + "'";
}

// Runs the namespace's initialisations and then its function named entry
// (when it defines one) with obj current; the active namespace is ns.
// 1 when the run failed.
int runEntry(const char* entry, TQ_Object* obj, const TQ_String& what) {
  TQ_Object::_curObj.Append(obj);
  orx_sci_InitAll();
  int failed = reportRun(what);
  if (!failed)
    if (Symbol* f = orx_sci_FuncPtr(entry)) {
      failed = orx_sci_CallArgs(f, 0, nullptr, nullptr) != 0;
      if (failed) reportRun(what);
    }
  TQ_Object::_curObj.count--;
  return failed;
}

}  // namespace

TQ_ScriptBinding::StatusKept::StatusKept() : _set(TQ_Object::_execStatus.Length() > 0) {
  if (_set) _kept = TQ_Object::_execStatus;
}

void TQ_ScriptBinding::StatusKept::Restore() const {
  if (_set)
    TQ_Object::_execStatus = _kept;
  else if (TQ_Object::_execStatus.Length() > 0)
    TQ_Object::_execStatus = "";
}

void TQ_ScriptBinding::Initialise() {
  if (TQ_Object::_orx_sci_globalNamespaceDefined) return;
  TQ_Object::_orx_sci_globalNamespaceDefined = 1;
  orx_sci_raise = orx_sci_raise_unwind;
  // Ctrl-C stops a running script at its next loop pass or call.
  orx_sci_interrupt = [] { return TQ_Object::Signal(); };
  orx_sci_exit_request = takeExitOver;
  orx_sci_ResetOutputStream(stdout);
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(rootNamespace());
  orx_sci_ParseString(TQ_Object::_orxSciGlob.c_str());
  for (int i = 0; i < kNumHostFunctions; i++)
    orx_sci_Bind(kHostFunctions[i].name, kHostFunctions[i].address);
  orx_sci_InitAll();
  orx_sci_NamespaceSwitchTo(previous);
}

void* TQ_ScriptBinding::LoadClassScript(const TQ_String& pathOrText, int isText, TQ_Object* obj) {
  Initialise();
  FILE* file = nullptr;
  if (!isText) {
    // Only a regular file is a script: a directory has no text, and a FIFO
    // or device would keep the program waiting for one, or reading without end.
    int notRegular = 0;
    file = TQ_System::OpenRegularFile(pathOrText, &notRegular);
    if (!file) {
      TQ_MSG(TQ_CannotOpenText("cannot open ORX_SCI file ", pathOrText, notRegular ? 0 : errno));
      return nullptr;
    }
  }
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  // Class scripts live as long as the process: they hang from the root, not
  // from whatever namespace happens to be active.
  orx_sci_NamespaceSwitchTo(rootNamespace());
  Namespace* ns = orx_sci_NamespaceCreate();
  {
    CapturedOutput captured;
    orx_sci_NamespaceSwitchTo(ns);
    int errors = file ? orx_sci_Parse(file) : orx_sci_ParseString(pathOrText.c_str());
    if (file) std::fclose(file);
    const char* where = file ? pathOrText.c_str() : "(inline class script)";
    const size_t parsed = captured.Text().size();
    if (errors == 0) {
      const std::string warnings = warningLines(captured.Text());
      if (!warnings.empty()) TQ_MSG("in ORX_SCI file " << where << ":\n" << warnings.c_str());
    }
    if (errors > 0) {
      TQ_MSG("INFO:" << errors << " syntax errors in ORX_SCI file " << pathOrText.c_str() << ":\n"
                     << captured.Text());
    } else if (runEntry("Init", obj, "class script " + pathOrText)) {
      TQ_MSG("ERROR: run-time error in ORX_SCI file " << pathOrText.c_str() << ":\n"
                                                      << captured.Text());
    } else {
      tellRunMessages(captured, parsed, where);
    }
  }
  orx_sci_NamespaceSwitchTo(previous);
  return ns;
}

void* TQ_ScriptBinding::FindFunction(void* ns, const char* name) {
  if (!ns) return nullptr;
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(static_cast<Namespace*>(ns));
  Symbol* f = orx_sci_FuncPtr(name);
  orx_sci_NamespaceSwitchTo(previous);
  return f;
}

int TQ_ScriptBinding::CallWithText(void* function, char* buffer, int capacity) {
  void* args[1] = {buffer};
  const int types[1] = {T_CHAR};
  const int64_t room[1] = {capacity};
  if (orx_sci_CallArgsBounded(static_cast<Symbol*>(function), 1, args, types, room, nullptr) !=
      0) {
    reportRun("function " + functionName(function));
    // Whatever the script left behind is no answer.
    if (capacity > 0) buffer[0] = 0;
    return 1;
  }
  if (capacity > 0 && !std::memchr(buffer, 0, static_cast<size_t>(capacity))) {
    TQ_MSG("WARNING: the text of ORX_SCI function "
           << functionName(function) << " fills all " << capacity
           << " characters of its buffer; cut to " << capacity - 1);
    buffer[capacity - 1] = 0;
  }
  return 0;
}

int TQ_ScriptBinding::ResultTypeRefused(void* function, const char* type, const TQ_String& where) {
  if (!function) return 0;
  const char* declared = orx_sci_SymbolDataType(static_cast<Symbol*>(function));
  if (declared && std::strcmp(declared, type) == 0) return 0;
  TQ_Object::_execStatus = where + ": function " + functionName(function) + " returns " +
                           (declared ? declared : "?") + ", not " + type;
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 1;
}

void TQ_ScriptBinding::CallWithoutArguments(void* function) {
  if (orx_sci_CallArgs(static_cast<Symbol*>(function), 0, nullptr, nullptr) != 0)
    reportRun("function " + functionName(function));
}

void* TQ_ScriptBinding::OpenFunction(const TQ_String& source, const char* name) {
  Initialise();
  orx_sci_NamespaceOpen();
  if (orx_sci_ParseString(source.c_str()) != 0) {
    orx_sci_NamespaceClose();
    return nullptr;
  }
  Symbol* f = orx_sci_FuncPtr(name);
  if (!f) orx_sci_NamespaceClose();
  return f;
}

void TQ_ScriptBinding::CloseFunction() { orx_sci_NamespaceClose(); }

int TQ_ScriptBinding::CallIntWithText(void* function, const TQ_String& text, int* result) {
  TQ_String arg = text;  // the script may write into its argument
  void* args[1] = {arg._s};
  const int types[1] = {T_CHAR};
  const int64_t room[1] = {arg.capacity};
  uint64_t slot = 0;
  if (orx_sci_CallArgsBounded(static_cast<Symbol*>(function), 1, args, types, room, &slot) != 0) {
    reportRun("function " + functionName(function));
    return 1;
  }
  *result = static_cast<int>(static_cast<uint32_t>(slot));
  return 0;
}

int TQ_ScriptBinding::RunScriptMacro(const TQ_String& path, TQ_Object* obj) {
  Initialise();
  int notRegular = 0;
  FILE* file = TQ_System::OpenRegularFile(path, &notRegular);
  if (!file) {
    TQ_Object::_execStatus =
        TQ_CannotOpenText("cannot open ORX_SCI file ", path, notRegular ? 0 : errno);
    TQ_MSG(TQ_Object::_execStatus.c_str());
    return 0;
  }
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(rootNamespace());
  Namespace* ns = orx_sci_NamespaceCreate();
  {
    CapturedOutput captured;
    orx_sci_NamespaceSwitchTo(ns);
    int errors = orx_sci_Parse(file);
    std::fclose(file);
    const size_t parsed = captured.Text().size();
    if (errors == 0) {
      const std::string warnings = warningLines(captured.Text());
      if (!warnings.empty())
        TQ_MSG("in ORX_SCI file " << path.c_str() << ":\n" << warnings.c_str());
    }
    if (errors > 0) {
      TQ_MSG("INFO:" << errors << " syntax errors in ORX_SCI file " << path.c_str() << ":\n"
                     << captured.Text());
      TQ_Object::_execStatus = TQ_String(errors, "%d") + " syntax errors in ORX_SCI file " + path;
    } else if (runEntry("main", obj, "script macro " + path)) {
      TQ_MSG("ERROR: run-time error in ORX_SCI file " << path.c_str() << ":\n" << captured.Text());
    } else {
      tellRunMessages(captured, parsed, path.c_str());
    }
  }
  orx_sci_NamespaceSwitchTo(previous);
  // Nothing of a script macro outlives its run.
  orx_sci_NamespaceDestroy(ns);
  return 0;
}

TQ_ScriptBinding::DeferExit::DeferExit(const TQ_String& work, const TQ_String& outcome) {
  deferredWork().push_back({work, outcome});
}

TQ_ScriptBinding::DeferExit::~DeferExit() {
  deferredWork().pop_back();
  if (!deferredWork().empty() || !exitPending) return;
  TQ_MSG("kovir ends with status " << exitStatus << ": a script called exit() during "
                                   << exitDuring);
  std::fflush(nullptr);
  std::exit(exitStatus);
}

int TQ_ScriptBinding::ExitPending() { return exitPending; }
