// libFuzzer target for the calls the program's hosts make into scripts.
// Each input is script text parsed into a fresh namespace below the root;
// when it parses, its initialisation runs, and then every function it
// defines is called the way the hosts call formulas and class scripts: a
// function of one parameter with a text in a char buffer (parameter texts,
// class-script attributes, group filters) and with three doubles (a vector
// field's conversion), one of two with the position and normal of a
// release-depth formula and with a value and a position (a scalar field's
// conversion), one of eight with the arguments of a friction law. Every
// buffer is a heap block of exactly the size the call tells, so that the
// address checker sees any access past it. The host routines a script may
// call on those buffers are bound as the program binds its own: message()
// reads its texts with the host text reader, and get() writes its answer
// within the array it is handed; asked for a function of the script by
// name, get() calls it as a text host first (as get(area, "RelDepFuncPar",
// ...) calls the formula's getpar), so that a call can be re-entered from
// the host it called. clear_namespace() and redefine() clear the script's
// namespace or parse a new text into it, as a host does when a script changes
// the law it belongs to. Run-time errors unwind to the host; a step budget
// stops scripts that would run on; output goes into a sink. Besides the
// sanitizers' findings the target aborts when a run leaves the interpreter
// anywhere but at rest.
#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "orx_sci.h"
#include "orx_sci_internal.h"
#include "orx_sci_fuzz_support.h"
#include "orx_sci_nonlocal.h"

namespace {

constexpr int kPollBudget = 500;
constexpr int64_t kMaxArrayBytes = 1 << 20;
// The size of every text buffer handed to a script: small, so that texts
// reach its end often.
constexpr size_t kTextSize = 24;

char sink[4096];

int quietPrint(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(sink, sizeof sink, format, ap);
  va_end(ap);
  return n;
}

int quietFlush() { return 0; }
FILE* noOpen(const char*, const char*) { return nullptr; }

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "orx_sci_host_fuzz: %s\n", what);
  abort();
}

// The two ways into the interpreter that a host of buffers uses.
int callAsHost(Symbol* f, int n, void* const* args, const int* types, const int64_t* room) {
  uint64_t ignored = 0;
  return orx_sci_CallArgsBounded(f, n, args, types, room, &ignored);
}
std::string argText(int i, const char* p) {
  return std::string(p, static_cast<size_t>(orx_sci_ArgTextLength(i, p, nullptr)));
}

Namespace* scriptNamespace = nullptr;

Symbol* scriptFunction(const char* name) {
  if (!scriptNamespace) return nullptr;
  for (Symbol* s = scriptNamespace->symtab->first; s; s = s->next)
    if (s->kind == ST_FUNCTION && s->storage != SC_EXTERN && s->body && strcmp(s->name, name) == 0)
      return s;
  return nullptr;
}

// A text host: the function gets a copy of text in a buffer of exactly
// kTextSize bytes; its answer is what the buffer holds up to its end, cut at
// the buffer's last byte. False when the run failed.
bool callWithText(Symbol* f, const std::string& text, std::string& answer) {
  std::unique_ptr<char[]> buffer(new char[kTextSize]());
  memcpy(buffer.get(), text.data(), std::min(text.size(), kTextSize - 1));
  void* args[1] = {buffer.get()};
  const int types[1] = {T_CHAR};
  const int64_t room[1] = {static_cast<int64_t>(kTextSize)};
  if (callAsHost(f, 1, args, types, room) != 0) return false;
  answer.assign(buffer.get(), strnlen(buffer.get(), kTextSize - 1));
  return true;
}

void message(char* msg, char* id) {
  const std::string text = argText(0, msg), where = argText(1, id);
  snprintf(sink, sizeof sink, "%s\t(%s)", text.c_str(), where.c_str());
}

void get(char* objId, char* attr, char* value) {
  const std::string obj = argText(0, objId), name = argText(1, attr);
  std::string answer = obj + "/" + name;
  // A failed run goes on failing outward once this routine has returned.
  if (Symbol* f = scriptFunction(name.c_str()); f && f->nFormals == 1)
    if (!callWithText(f, obj, answer)) return;
  const int64_t room = orx_sci_ArgCapacity(2);
  if (room >= 0 && static_cast<int64_t>(answer.size()) + 1 > room) {
    orx_sci_msg("get: a text of %zu characters does not fit into an array of %lld\n",
                answer.size(), static_cast<long long>(room));
    orx_sci_raise(SIGSEGV);
    return;
  }
  memmove(value, answer.c_str(), answer.size() + 1);
}

// What a host does to the script's namespace when a script changes the
// law or formula it belongs to: clears it, or parses a new text into it
// (functions of the same name replaced). Both must leave running code alone.
void clear_namespace() {
  if (!scriptNamespace) return;
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(scriptNamespace);
  orx_sci_Clear();
  orx_sci_NamespaceSwitchTo(previous);
}

int redefine(char* text) {
  if (!scriptNamespace) return -1;
  const std::string source = argText(0, text);
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(scriptNamespace);
  const int allowed = orxsci_allow_symbol_redefinition;
  orx_sci_allow_symbol_redefinition(1);
  const int errors = orx_sci_ParseString(source.c_str());
  orx_sci_allow_symbol_redefinition(allowed);
  orx_sci_NamespaceSwitchTo(previous);
  return errors;
}

const char kHostPrelude[] =
    "void message(char msg[], char id[]);"
    "void get(char objId[], char attr[], char value[]);"
    "void clear_namespace();"
    "int redefine(char text[]);";

void checkAtRest() {
  check(jumpDep == -1, "a nesting level left in use");
  check(orx_sci_StackDepth() == 0, "a call left on the stack");
  check(hostCallTop == nullptr, "a host call left running");
  check(heldTop == nullptr, "storage left held");
  check(orx_sci_pendingJump == JUMP_NONE, "a jump left pending");
}

// Doubles in a heap block of their own each, sized as told.
struct Doubles {
  std::vector<std::unique_ptr<double[]>> blocks;
  std::vector<void*> args;
  std::vector<int> types;
  std::vector<int64_t> room;
  void Add(int64_t n) {
    blocks.emplace_back(new double[static_cast<size_t>(n)]);
    for (int64_t k = 0; k < n; k++) blocks.back()[k] = 0.5 * static_cast<double>(k + 1);
    args.push_back(blocks.back().get());
    types.push_back(T_DOUBLE);
    room.push_back(n);
  }
};

void callWithDoubles(Symbol* f, std::initializer_list<int64_t> sizes) {
  Doubles d;
  for (int64_t n : sizes) d.Add(n);
  orx_fuzz::polls = 0;
  (void)callAsHost(f, static_cast<int>(d.args.size()), d.args.data(), d.types.data(),
                   d.room.data());
  checkAtRest();
}

// Every call a host makes of a function of this many parameters.
void callAsTheHostsDo(Symbol* f) {
  switch (f->nFormals) {
    case 1:
      {
        orx_fuzz::polls = 0;
        std::string answer;
        (void)callWithText(f, "root/Project/ReleaseAreas/a", answer);
        checkAtRest();
      }
      callWithDoubles(f, {3});
      break;
    case 2:
      callWithDoubles(f, {3, 3});
      callWithDoubles(f, {1, 3});
      break;
    case 8:
      callWithDoubles(f, {1, 1, 1, 1, 1, 3, 3, 1});
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orx_fuzz::Sandbox(quietPrint, quietFlush, kPollBudget, kMaxArrayBytes);
  orx_sci_fopen = noOpen;
  check(orx_sci_ParseString(kHostPrelude) == 0, "host prelude not parsed");
  orx_sci_Bind("message", reinterpret_cast<void*>(message));
  orx_sci_Bind("get", reinterpret_cast<void*>(get));
  orx_sci_Bind("clear_namespace", reinterpret_cast<void*>(clear_namespace));
  orx_sci_Bind("redefine", reinterpret_cast<void*>(redefine));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data),
                   strnlen(reinterpret_cast<const char*>(data), size));
  orx_sci_allow_symbol_redefinition(0);
  orx_sci_on_div_by_zero = 1;
  orx_sci_on_out_of_bounds = 1;
  Namespace* root = orx_sci_NamespaceGetCurrent();
  Namespace* ns = orx_sci_NamespaceOpen();
  if (orx_sci_ParseString(text.c_str()) == 0) {
    scriptNamespace = ns;
    orx_fuzz::polls = 0;
    orx_sci_InitAll();
    checkAtRest();
    if (orx_sci_RunError() == 0) {
      std::vector<Symbol*> functions;
      for (Symbol* s = ns->symtab->first; s; s = s->next)
        if (s->kind == ST_FUNCTION && s->storage != SC_EXTERN && s->body) functions.push_back(s);
      for (Symbol* f : functions) callAsTheHostsDo(f);
    }
    orx_fuzz::polls = 0;
    orx_sci_ExitAll();
    checkAtRest();
    scriptNamespace = nullptr;
  }
  check(orx_sci_ParseString("") == 0, "empty text not parsed");
  orx_sci_NamespaceSwitchTo(ns);
  check(orx_sci_NamespaceClose() == 0, "namespace not closed");
  check(orx_sci_NamespaceGetCurrent() == root, "root not active after close");
  return 0;
}
