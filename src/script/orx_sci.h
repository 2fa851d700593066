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
extern int orx_sci_on_div_by_zero;     // 0 unchecked, 1 char/int, 2 all types
extern int orx_sci_on_out_of_bounds;   // 1: bounds-checked element access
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

// ---- Symbol inspection --------------------------------------------------------

Symbol* orx_sci_NextSymbol();
const char* orx_sci_SymbolName(Symbol* sym);
const char* orx_sci_SymbolType(Symbol* sym);
const char* orx_sci_SymbolDataType(Symbol* sym);
int orx_sci_SymbolIsReferenced(Symbol* sym);
int orx_sci_SymbolRemove(const char* name);
int orx_sci_IsInvalidNamespace();
int orx_sci_NumUnboundExternSymbols();

// ---- Tree and code listings ---------------------------------------------------

void orx_sci_PrintFunctionTree(Symbol* func);
void orx_sci_PrintFunctionCode(Symbol* func);
void orx_sci_GetCurrentCode(char* buffer, uint64_t size);
