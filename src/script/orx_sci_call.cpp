// The host's ways into running script code: calling a function with its
// arguments by address (variadic and counted), running one with formals bound
// beforehand, running a namespace's initialisation and exit code. Each of
// them is a run boundary: when the run is abandoned (a run-time error under
// the unwinding raise hook, nesting too deep, an allocation that failed) the
// interpreter's state is put back as it was at the entry and the entry
// returns with the failure, which orx_sci_RunError tells.
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "orx_sci_internal.h"
#include "orx_sci_nonlocal.h"

int orx_sci_abandonPending = 0;
static int runDepth = 0;  // host entries running script code, nested
static int lastRunError = 0;

namespace {

// What a run boundary puts back when the run inside it is abandoned.
struct RunState {
  int jumpDep;
  int stackDep;
  HostCallFrame* hostCallTop;
  Namespace* active;
};

template <class F>
int guardedRun(F&& body) {
  if (orx_sci_abandonPending) return lastRunError = orx_sci_abandonPending;
  if (runDepth == 0) orx_sci_ReleaseWaitingNamespaces();
  const RunState saved = {jumpDep, stackDep, hostCallTop, gActiveNamespace};
  ++runDepth;
  int code = orx_sci_TryRun(body);
  --runDepth;
  if (code != 0) {
    jumpDep = saved.jumpDep;
    stackDep = saved.stackDep;
    hostCallTop = saved.hostCallTop;
    gActiveNamespace = saved.active;
    orx_sci_pendingJump = JUMP_NONE;
    // Inside a host routine: its caller goes on with the abandonment.
    if (runDepth > 0) orx_sci_abandonPending = code;
  }
  if (runDepth == 0) orx_sci_abandonPending = 0;
  lastRunError = code;
  return code;
}

bool isScriptFunction(const Symbol* f) {
  return f && f->kind == ST_FUNCTION && f->storage != SC_EXTERN;
}

// What a host passes has no size the interpreter knows unless the host
// tells it; a told size bounds the formal like a script's own argument.
void bindByHost(Symbol* formal, void* address, int64_t capacity = -1) {
  formal->addr = address;
  formal->capacity = capacity < 0 ? -1 : capacity;
}

// Before f runs, each formal must fit the storage its host gave: of the
// same data type (a double formal would read and write a text buffer eight
// bytes at a time), at least one element for a scalar, no more elements than
// there are for an array. Otherwise a run-time error naming f and the
// argument (false, f does not run).
bool formalsFit(Symbol* f, const int* types) {
  for (int k = 0; k < f->nFormals; k++) {
    const Symbol* formal = f->formals[k];
    const bool isArray = formal->kind == ST_ARRAY;
    if (types && formal->dataType != types[k]) {
      orx_sci_msg("\norx_sci_execute:ERROR: argument %d of '%s': %s storage passed for %s%s '%s'!\n",
                  k + 1, f->name, DataTypeName(types[k]), DataTypeName(formal->dataType),
                  isArray ? " array" : "", formal->name);
      orx_sci_RaiseRunTimeError(SIGSEGV);
      return false;
    }
    const int64_t need = isArray ? formal->nElements : 1;
    if (formal->capacity < 0 || need < 0 || formal->capacity >= need) continue;
    if (isArray)
      orx_sci_msg(
          "\norx_sci_execute:ERROR: argument %d of '%s': array '%s' of %lld elements "
          "passed for %lld!\n",
          k + 1, f->name, formal->name, static_cast<long long>(formal->capacity),
          static_cast<long long>(formal->nElements));
    else
      orx_sci_msg("\norx_sci_execute:ERROR: argument %d of '%s': no %s passed for '%s'!\n", k + 1,
                  f->name, DataTypeName(formal->dataType), formal->name);
    orx_sci_RaiseRunTimeError(SIGSEGV);
    return false;
  }
  return true;
}

uint64_t slotWord() {
  uint64_t w;
  memcpy(&w, returnValue, sizeof w);
  return w;
}

}  // namespace

void orx_sci_AbandonRun(int code) {
  if (runDepth == 0) {
    // Script code run without a host entry around it has nowhere to return to.
    orx_sci_flush_msg();
    exit(1);
  }
  orx_sci_ThrowAbandon(code);
}

void orx_sci_FatalRunError(int sig, bool abortProcess) {
  orx_sci_flush_msg();
  if (orx_sci_raise != raise) orx_sci_raise(sig);
  orx_sci_flush_msg();
  if (abortProcess) abort();
  exit(1);
}

void orx_sci_PollInterrupt() {
  orx_sci_pollCountdown = ORX_SCI_POLL_INTERVAL;
  if (!orx_sci_interrupt || !orx_sci_interrupt()) return;
  orx_sci_ReportInterrupt();
}

void orx_sci_ReportInterrupt() {
  orx_sci_msg("\norx_sci_execute:ERROR: interrupted!\n");
  orx_sci_RaiseRunTimeError(SIGINT);
}

void orx_sci_ResumeAbandonment() {
  int code = orx_sci_abandonPending;
  orx_sci_abandonPending = 0;
  orx_sci_ThrowAbandon(code);
}

int orx_sci_raise_unwind(int sig) {
  if (runDepth == 0) return raise(sig);
  orx_sci_ThrowAbandon(sig);
}

int orx_sci_RunError() { return lastRunError; }

bool orx_sci_IsRunning(const Symbol* f) { return f->activeCalls != 0; }

void orx_sci_RefuseRunning(const Symbol* f) {
  orx_sci_msg("no recursive call supported (%s)!\n", f->name);
  orx_sci_FatalRunError(SIGABRT, false);
}

void orx_sci_RunCounted(Symbol* f) {
  f->activeCalls++;
  orx_sci_OnAbandon([f] { funcCall(f); }, [f] { f->activeCalls--; });
  f->activeCalls--;
}

uint64_t orx_sci_Call(Symbol* f, ...) {
  if (!isScriptFunction(f)) {
    lastRunError = ORX_SCI_CALL_REFUSED;
    return slotWord();
  }
  // Binding would take the running call's arguments away.
  if (orx_sci_IsRunning(f)) {
    guardedRun([f] { orx_sci_RefuseRunning(f); });
    return slotWord();
  }
  va_list ap;
  va_start(ap, f);
  // Read once: binding writes through symbol pointers the compiler cannot
  // tell from f.
  Symbol* const* formals = f->formals;
  for (int k = 0, n = f->nFormals; k < n; k++) bindByHost(formals[k], va_arg(ap, void*));
  va_end(ap);
  guardedRun([f] { orx_sci_RunCounted(f); });
  return slotWord();
}

int orx_sci_CallArgs(Symbol* f, int nArgs, void* const* args, uint64_t* result) {
  return orx_sci_CallArgsBounded(f, nArgs, args, nullptr, nullptr, result);
}

int orx_sci_CallArgsBounded(Symbol* f, int nArgs, void* const* args, const int* types,
                            const int64_t* capacities, uint64_t* result) {
  if (!isScriptFunction(f)) {
    orx_sci_msg("cannot call '%s': not a defined script function\n", f ? f->name : "(null)");
    return lastRunError = ORX_SCI_CALL_REFUSED;
  }
  if (nArgs != f->nFormals || (nArgs > 0 && !args) || (!types != !capacities)) {
    orx_sci_msg("cannot call '%s' with %d instead of %d arguments\n", f->name, nArgs,
                f->nFormals);
    return lastRunError = ORX_SCI_CALL_REFUSED;
  }
  int code = guardedRun([=] {
    if (orx_sci_IsRunning(f)) orx_sci_RefuseRunning(f);
    for (int k = 0; k < nArgs; k++)
      bindByHost(f->formals[k], args[k], capacities ? capacities[k] : -1);
    if (!capacities || formalsFit(f, types)) orx_sci_RunCounted(f);
  });
  if (result) *result = slotWord();
  return code;
}

void orx_sci_Execute(Symbol* f) {
  if (!isScriptFunction(f)) {
    lastRunError = ORX_SCI_CALL_REFUSED;
    return;
  }
  guardedRun([f] {
    if (orx_sci_IsRunning(f)) orx_sci_RefuseRunning(f);
    orx_sci_RunCounted(f);
  });
}

void orx_sci_GetReturnValue(Symbol* f, void* dest) {
  if (!f || !dest || f->dataType < T_VOID || f->dataType > T_POINTER) return;
  memcpy(dest, returnValue, static_cast<size_t>(sizeOf[f->dataType]));
}

void orx_sci_BindArg(Symbol* f, int i, void* address) {
  if (!f || f->kind != ST_FUNCTION || i < 0 || i >= f->nFormals) {
    orx_sci_msg("cannot bind argument %d of '%s'\n", i, f ? f->name : "(null)");
    return;
  }
  if (orx_sci_IsRunning(f)) {
    orx_sci_msg("cannot bind argument %d of '%s' while it runs\n", i, f->name);
    return;
  }
  bindByHost(f->formals[i], address);
}

// The namespace counts as running code meanwhile: clearing it would free
// the tree being run.
void orx_sci_InitAll() {
  Namespace* ns = gActiveNamespace;
  if (ns && ns->initCode && ns->initCode->ex) {
    ns->codeRuns++;
    guardedRun([ns] { ns->initCode->ex(ns->initCode); });
    ns->codeRuns--;
  } else {
    lastRunError = 0;
  }
}

void orx_sci_ExitAll() {
  Namespace* ns = gActiveNamespace;
  if (ns && ns->exitCode && ns->exitCode->ex) {
    ns->codeRuns++;
    guardedRun([ns] { ns->exitCode->ex(ns->exitCode); });
    ns->codeRuns--;
  } else {
    lastRunError = 0;
  }
}

// ---- Plain forwarding wrappers -------------------------------------------------

Namespace* ex_orx_sci_NamespaceOpen() { return orx_sci_NamespaceOpen(); }
int ex_orx_sci_NamespaceClose() { return orx_sci_NamespaceClose(); }
void ex_orx_sci_AddIncludePath(const char* dir) { orx_sci_AddIncludePath(dir); }
int ex_orx_sci_ParseString(const char* text) { return orx_sci_ParseString(text); }
void ex_orx_sci_SetMessageBuffer(char* buffer, uint64_t length) {
  orx_sci_SetMessageBuffer(buffer, length);
}
