// The one seam between the object framework and the formula interpreter.
// Every use the framework makes of class scripts and script macros goes
// through these few functions: bringing the interpreter up once, loading a
// class script into its own namespace (running its Init), finding a function
// of a namespace by name, calling it, and running a script macro.
//
// Until the interpreter's host interface is wired in here, the binding has no
// interpreter: loading answers "no class script" (as when no script file
// exists), so every class runs without one, and a script macro cannot run
// (RunScriptMacro answers -1 and the caller reports it). Handles are opaque to
// the framework.
#pragma once

#include "TQ_String.h"

class TQ_Object;

class TQ_ScriptBinding {
 public:
  TQ_ScriptBinding() = delete;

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
  // (capacity bytes, NUL-terminated text on entry and on return).
  static void CallWithText(void* function, char* buffer, int capacity);

  // Calls a function without arguments.
  static void CallWithoutArguments(void* function);

  // Runs the script macro file at path (it exists) with obj on the
  // current-object stack: its function main once, in a namespace that is
  // destroyed afterwards.
  // 0 when it ran (its own errors are the interpreter's to report), -1 when
  // script macros cannot run.
  static int RunScriptMacro(const TQ_String& path, TQ_Object* obj);
};
