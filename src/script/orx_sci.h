// The formula interpreter's host interface: the plain orx_sci_ functions and
// the process-wide hooks and modes through which the rest of the program
// parses script text into namespaces, binds its own routines to declared
// prototypes, looks symbols up and calls script functions. Hosts hold
// Namespace and Symbol (function handle) pointers as opaque handles.
#pragma once

#include <cstdint>
#include <cstdio>

struct Namespace;
struct Symbol;
struct Node;

// Data-type codes shared with hosts: a larger code is the wider arithmetic type.
enum DataType { T_VOID = 0, T_CHAR = 1, T_INT = 2, T_FLOAT = 3, T_DOUBLE = 4, T_POINTER = 5 };

// ---- Process-wide state, hooks and modes -------------------------------------

using orx_sci_msg_fn = int (*)(const char* format, ...);
using orx_sci_flush_fn = int (*)();

extern FILE* orxsciout;               // stream of the default message sink
extern orx_sci_msg_fn orx_sci_msg;    // every interpreter message goes here
extern orx_sci_flush_fn orx_sci_flush_msg;
extern char* orx_sci_msg_buffer;      // buffer sink: current position
extern uint64_t orx_sci_msg_buffer_len;  // buffer sink: remaining bytes
extern int (*orx_sci_raise)(int sig);  // called after every run-time error
// Asked now and then while a script runs (at loop passes and calls, every
// ORX_SCI_POLL_INTERVAL of them, so it costs a counter): non-zero when the
// host wants the script stopped, which then ends with a run-time error
// (signal SIGINT, message "interrupted"). Null: never asked.
extern int (*orx_sci_interrupt)();
// Asked by the exit() built-in with its status: non-zero when the host takes
// the exit over (it ends the program itself once what it runs is safe), and
// the script then stops with a run-time error. Null, or 0: exit() ends the
// process at once.
extern int (*orx_sci_exit_request)(int status);
enum { ORX_SCI_POLL_INTERVAL = 256 };
// Sends sig to the command a script's system() runs now (its process group
// when it has one), so that it does not outlive a program ended by a
// signal. Safe in a signal handler; nothing when no command runs.
void orx_sci_SignalRunningCommand(int sig);
extern int orx_sci_on_div_by_zero;     // 0 unchecked, 1 char/int, 2 all types
extern int orx_sci_on_out_of_bounds;   // 1: bounds-checked element access
// Arrays of more bytes are refused, declared or allocated at run time. The
// default is the int range, which is also the most any array may have.
extern int64_t orx_sci_max_array_bytes;
extern int orxsci_allow_symbol_redefinition;
extern unsigned char returnValue[8];   // value of the last return or host call

// File and console hooks; the interpreter reaches files only through these.
extern FILE* (*orx_sci_fopen)(const char*, const char*);
extern int (*orx_sci_fclose)(FILE*);
extern int (*orx_sci_feof)(FILE*);
extern int (*orx_sci_ferror)(FILE*);
extern int (*orx_sci_fgetc)(FILE*);
extern int (*orx_sci_fputc)(int, FILE*);
extern char* (*orx_sci_fgets)(char*, int, FILE*);
extern int (*orx_sci_fputs)(const char*, FILE*);
extern int (*orx_sci_fscanf)(FILE*, const char*, ...);
extern int (*orx_sci_scanf)(const char*, ...);
extern int (*orx_sci_fprintf)(FILE*, const char*, ...);
extern int (*orx_sci_printf)(const char*, ...);
extern FILE* (*orx_sci_tmpfile)();
extern int (*orx_sci_remove)(const char*);
extern void (*orx_sci_flush_stdout)();

// The built-in scrambling key used when no host key fits or none is given.
// It is a setting so that a deployment can choose its own; scrambling only
// keeps script text from casual reading and editing, it protects nothing.
extern const char* orx_sci_builtin_key;

int orx_sci_msg_default(const char* format, ...);
int orx_sci_flush_msg_default();
int orx_sci_print_msg_buffer(const char* format, ...);
int orx_sci_flush_msg_buffer();

void orx_sci_ResetOutputStream(FILE* stream);
void orx_sci_ResetPrintf(orx_sci_msg_fn msg, orx_sci_flush_fn flush);
void orx_sci_SetMessageBuffer(char* buffer, uint64_t length);
void orx_sci_allow_symbol_redefinition(int allow);

// ---- Namespaces ---------------------------------------------------------------

Namespace* orx_sci_NamespaceGetCurrent();
Namespace* orx_sci_NamespaceCreate();
Namespace* orx_sci_NamespaceOpen();
void orx_sci_NamespaceSwitchTo(Namespace* ns);
Namespace* orx_sci_NamespaceParent(Namespace* ns);
// 1 (nothing done) without an active namespace or at the root, else 0.
int orx_sci_NamespaceClose();
// Surviving child namespaces of ns are re-parented to ns's parent.
void orx_sci_NamespaceDestroy(Namespace* ns);
// Whether a call of one of ns's functions has not returned yet: clearing ns
// or replacing its functions must wait (orx_sci_Clear leaves such a
// namespace as it is, with a message).
int orx_sci_NamespaceRunsCode(Namespace* ns);
void orx_sci_Clear();
void orx_sci_DeleteAll();
void orx_sci_InitAll();
void orx_sci_ExitAll();

// ---- Parsing ------------------------------------------------------------------

// 0 on success, else the number of errors (1), or 1 when preprocessing failed.
// A failed parse leaves the active namespace exactly as it was.
int orx_sci_Parse(FILE* stream);
int orx_sci_ParseString(const char* text);
void orx_sci_AddIncludePath(const char* dir);
void orx_sci_ClearIncludePathes();
// Both return a new text owned by the caller (release with free).
char* orx_sci_MaskedCode(const char* text);
char* orx_sci_UnmaskedCode(const char* text);
int orx_sci_Replace(char** text, const char* search, const char* replacement);

// ---- Scrambled script files ---------------------------------------------------

void orx_sci_AddDecryptionKey(const char* key);
// 0 success, 2 path too long, 3 input not opened, 4 output not opened.
int orx_sci_Encrypt(const char* path, const char* key);
int orx_sci_Decrypt(const char* path, const char* key);

// ---- Binding and lookup -------------------------------------------------------

Symbol* orx_sci_Bind(const char* name, void* address);
void orx_sci_BindBySym(Symbol* sym, void* address);
Symbol* orx_sci_FuncPtr(const char* name);
void* orx_sci_Address(const char* name);
void* orx_sci_AddressInNamespace(Namespace* ns, const char* name);
void* orx_sci_AddressInFunction(const char* funcName, const char* localName);
Symbol* orx_sci_Symbol(const char* name);

// ---- Calling ------------------------------------------------------------------

// Binds formal k of f to the k-th address after f (exactly one per formal,
// neither counted nor type-checked: a double formal needs the address of a
// double, an array formal that of its first element), runs f and returns the
// 8 bytes of returnValue (a double result as its bits; smaller types in the
// low bytes). A function that ends without a value yields the slot as it was.
// A failed run is told by orx_sci_RunError; a function that is running
// already is refused (see orx_sci_CallArgsBounded).
uint64_t orx_sci_Call(Symbol* f, ...);

// The counted form: refuses with ORX_SCI_CALL_REFUSED, running nothing, unless
// f is a defined script function with exactly nArgs formals; otherwise as
// orx_sci_Call, with the slot stored in *result when result is not null.
// Returns 0, or the code the run was abandoned with (see orx_sci_RunError).
[[nodiscard]] int orx_sci_CallArgs(Symbol* f, int nArgs, void* const* args, uint64_t* result);

// The counted form for arguments whose storage the host knows: types[k] is
// the data type of the elements args[k] holds (T_CHAR for a text buffer,
// T_DOUBLE for doubles) and capacities[k] how many of them it holds from its
// address on (negative: unknown). Before f runs, a formal of another data
// type than its storage (a double formal handed a text buffer), a scalar
// formal handed no element, and an array formal declared larger than its
// storage are each a run-time error naming f and the argument. An array
// formal is bounded by its capacity like one bound by a script's call:
// element access, built-ins and host routines stay within it or end the
// run with a run-time error. types and capacities are given together; both
// null is orx_sci_CallArgs. Like every host entry it refuses, with a
// run-time error, a function that is running already (called again from a
// host routine it called): its formals are bound to the running call's
// arguments.
[[nodiscard]] int orx_sci_CallArgsBounded(Symbol* f, int nArgs, void* const* args,
                                          const int* types, const int64_t* capacities,
                                          uint64_t* result);

// Runs f with the formals bound beforehand by orx_sci_BindArg; the value stays
// in returnValue. A function that is running already is refused (as above).
void orx_sci_Execute(Symbol* f);
// Copies returnValue in the width of f's type (nothing for void).
void orx_sci_GetReturnValue(Symbol* f, void* dest);
// Sets the address of formal i (from 0); an i out of range, or a function
// that is running, is reported and ignored.
void orx_sci_BindArg(Symbol* f, int i, void* address);
// Script calls now running, and the function at a level (0 the outermost).
int orx_sci_StackDepth();
const char* orx_sci_StackFuncName(int level);

// ---- Surviving run-time errors --------------------------------------------------

enum {
  ORX_SCI_RUN_ABANDONED = -1,  // nesting too deep, or an allocation failed
  ORX_SCI_CALL_REFUSED = -2    // orx_sci_CallArgs: not a script function, wrong count
};

// A raise hook for hosts that must live on after a run-time error: it ends the
// running script code at once, and the outermost host entry that started it
// (orx_sci_Call, orx_sci_CallArgs, orx_sci_Execute, orx_sci_InitAll,
// orx_sci_ExitAll) returns, with orx_sci_RunError telling the signal. The
// interpreter's state is whole afterwards and may be used again. A host entry
// made from a host routine inside the run returns at once with the failure;
// the routine should return, and the abandonment goes on outward. Outside any
// run it does what the default hook does. A host's own hook may print what it
// likes and then call this one.
int orx_sci_raise_unwind(int sig);

// How the last host entry that ran script code ended: 0 when it ran to its
// end, the signal given to the raise hook (4, 8, 11; 6 for a recursive call,
// also one a host makes of a running function, or a wrong call through a
// function handle, which end the process under the
// default hook; 2 when interrupted) when the hook abandoned it, ORX_SCI_RUN_ABANDONED after a nesting or allocation failure, or
// ORX_SCI_CALL_REFUSED.
int orx_sci_RunError();

// For a host routine while a script calls it: the number of elements of its
// argument i's type that the argument's storage holds from the passed address
// on (1 for a single value; 0 for an array without storage, passed as null),
// or -1 when unknown (an array formal of unspecified size, no host call
// running, i out of range). Writes into a script's array must stay within it.
int64_t orx_sci_ArgCapacity(int i);

// For a host routine while a script calls it: the length of the text that
// its argument i holds at p, read only within the argument's storage; when
// the storage holds no end, all of it, and *unterminated (when not null) is
// set to 1, else 0. An argument of unknown capacity is read to its end.
int64_t orx_sci_ArgTextLength(int i, const char* p, int* unterminated);

// ---- Formula strings ------------------------------------------------------------

// A formula string holds an optional preamble, "$$init" with the body of an
// initialisation function and "$$formula" with the body of the formula
// function; the host gives both headers ("void init()", "double f(double x)").
// Parses the resulting two functions into the active namespace. 0 on success,
// 1 for an empty string, missing or misordered tags, or a header without a
// function name (reported through orx_sci_msg, nothing parsed), otherwise
// the parse result.
int orx_sci_ParseFormulaString(const char* initDecl, const char* formulaDecl, const char* formula);
// The same with prefix (cleaned to identifier characters) put before both
// function names; on success the handles of the two functions (null when not
// found), on failure both null.
int orx_sci_ParseFormulaStringWithPrefixAndGetPtrs(const char* initDecl, const char* formulaDecl,
                                                   const char* prefix, const char* formula,
                                                   Symbol** initFunc, Symbol** formulaFunc);

// ---- Reference texts -------------------------------------------------------------

// The declaration text of the built-in library, and the language manual.
// Built once; the caller must neither release nor change them.
const char* orx_sci_intrinsics();
const char* orx_sci_explanations();

// ---- Plain forwarding wrappers -------------------------------------------------

Namespace* ex_orx_sci_NamespaceOpen();
int ex_orx_sci_NamespaceClose();
void ex_orx_sci_AddIncludePath(const char* dir);
int ex_orx_sci_ParseString(const char* text);
void ex_orx_sci_SetMessageBuffer(char* buffer, uint64_t length);
int ex_orx_sci_ParseFormulaString(const char* initDecl, const char* formulaDecl,
                                  const char* formula);

// ---- Symbol inspection --------------------------------------------------------

Symbol* orx_sci_NextSymbol();
const char* orx_sci_SymbolName(Symbol* sym);
const char* orx_sci_SymbolType(Symbol* sym);
const char* orx_sci_SymbolDataType(Symbol* sym);
// The parameters a function declares; -1 for no function.
int orx_sci_SymbolNumFormals(Symbol* sym);
// Formal i of a function (0-based); null for no function or no such formal.
Symbol* orx_sci_SymbolFormal(Symbol* sym, int i);
// 1 when the symbol is an array.
int orx_sci_SymbolIsArray(Symbol* sym);
int orx_sci_SymbolIsReferenced(Symbol* sym);
int orx_sci_SymbolRemove(const char* name);
int orx_sci_IsInvalidNamespace();
int orx_sci_NumUnboundExternSymbols();

// ---- Tree and code listings ---------------------------------------------------

void orx_sci_PrintFunctionTree(Symbol* func);
void orx_sci_PrintFunctionCode(Symbol* func);
void orx_sci_GetCurrentCode(char* buffer, uint64_t size);
