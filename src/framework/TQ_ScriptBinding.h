// The one seam between the object framework and the formula interpreter.
// Every use the framework makes of class scripts and script macros goes
// through these few functions: bringing the interpreter up once (prelude,
// host functions, a raise hook under which a script's run-time error ends
// only that script), loading a class script into its own namespace under the
// root namespace (running its Init), finding a function of a namespace by
// name, calling it, and running a script macro. A script that fails at run
// time leaves its failure in TQ_Object::_execStatus. Handles are opaque to
// the framework.
#pragma once

#include "TQ_String.h"

class TQ_Object;

class TQ_ScriptBinding {
 public:
  TQ_ScriptBinding() = delete;

  // The host functions the prelude declares, in binding order.
  struct HostFunction {
    const char* name;
    void* address;
  };
  static const HostFunction kHostFunctions[];
  static const int kNumHostFunctions;

  // Sets up the interpreter for the framework (prelude, host functions) the
  // first time it is called; later calls do nothing.
  static void Initialise();

  // Loads a class script, given as the path of an existing script file or as
  // script text (isText), into a new namespace under the root namespace; runs
  // its global initialisations and its function Init with obj on the
  // current-object stack. The caller has already looked the file up and
  // answers null itself when there is none. Answers the namespace, or null
  // when there is no class script; reports unreadable files and syntax
  // errors itself (Init is then not run, the namespace still answered).
  static void* LoadClassScript(const TQ_String& pathOrText, int isText, TQ_Object* obj);

  // The function of that name defined in the namespace itself (parents not
  // searched), or null; a null namespace has none.
  static void* FindFunction(void* ns, const char* name);

  // Calls a function of one char-array parameter with the given buffer
  // (capacity bytes, NUL-terminated text on entry and on return). The script
  // cannot write past capacity: trying is a run-time error. 0, or 1 when the
  // run failed (the failure is then in the status and the buffer holds the
  // empty text). A text that fills the whole buffer without its end is cut
  // to capacity - 1 characters with a warning.
  static int CallWithText(void* function, char* buffer, int capacity);

  // 1 (with a message and the status) when function, a script function the
  // program reads a result of, is declared with a result of another type
  // than type ("double", "int"): its bits would be read as a number they
  // are not. 0 for a right one or no function. where names the script.
  static int ResultTypeRefused(void* function, const char* type, const TQ_String& where);

  // Calls a function without arguments.
  static void CallWithoutArguments(void* function);

  // Opens a namespace under the active one, parses source into it and makes
  // it active; answers the function name defined there. When the source does
  // not compile or lacks the function, the namespace is closed again and the
  // answer is null. Otherwise the caller closes it with CloseFunction.
  static void* OpenFunction(const TQ_String& source, const char* name);
  static void CloseFunction();

  // Calls a function of one char-array parameter and an int result with a
  // copy of text, its result in *result; 0, or 1 when the run failed (the
  // failure is then in the status).
  static int CallIntWithText(void* function, const TQ_String& text, int* result);

  // Runs the script macro file at path (it exists) with obj on the
  // current-object stack: its function main once, in a namespace that is
  // destroyed afterwards.
  // 0 when it was handled (an unreadable file, syntax errors and run-time
  // errors are reported here), -1 when script macros cannot run.
  static int RunScriptMacro(const TQ_String& path, TQ_Object* obj);

  // The status of the command that calls a script, kept across the call:
  // what the commands the script runs leave there is the script's to read
  // (error()), not the caller's. Restore() after a call that succeeded; a
  // failed call leaves its own status. Copies only a status that was set.
  class StatusKept {
   public:
    StatusKept();
    void Restore() const;

   private:
    TQ_String _kept;
    bool _set;
  };

  // While one lives (a simulation run), a script's exit() does not end the
  // program at once: the script stops with a run-time error, ExitPending()
  // answers 1, and when the outermost one ends the program ends, with the
  // script's status, or 1 for a status 0 (the work did not finish).
  // work names what goes on meanwhile ("a run") and outcome what a script's
  // exit() does to it ("the run stops"), as the messages say them: the
  // innermost one is named.
  class DeferExit {
   public:
    explicit DeferExit(const TQ_String& work = "a run", const TQ_String& outcome = "the run stops");
    ~DeferExit();
    DeferExit(const DeferExit&) = delete;
    DeferExit& operator=(const DeferExit&) = delete;
  };
  static int ExitPending();
};
