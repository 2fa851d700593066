// Records and routines shared inside the interpreter: symbols and their
// tables, namespaces, the node tree with its executors, the constructors the
// grammar calls, and the state that parser, scanner and error reporter share.
// Hosts use orx_sci.h only.
#pragma once

#include <cstdint>

#include "orx_sci.h"
#include "orx_sci_grammar.hpp"  // token and operator codes (257...)

// ---- Internal-failure check ---------------------------------------------------

// Prints "at <line> in src/<file>" and "<cond> failed!" through orx_sci_printf
// and ends the process with status 1.
[[noreturn]] void orx_sci_InternalFailure(int line, const char* file, const char* cond);
#define ORX_SCI_CHECK(cond, text) \
  do { if (!(cond)) orx_sci_InternalFailure(__LINE__, __FILE__, text); } while (0)

// ---- Data types ---------------------------------------------------------------

extern const char* const dataTypeName[6];
extern const int sizeOf[6];
const char* DataTypeName(int t);  // "?" outside 0..5

// ---- Symbols ------------------------------------------------------------------

enum StorageClass { SC_PLAIN = 0, SC_EXTERN = 1, SC_FORMAL = 2, SC_STATIC = 3 };
enum SymbolType { ST_VARIABLE = 0, ST_ARRAY = 1, ST_FUNCTION = 2 };
extern const char* const symbolTypeName[3];

enum { MAX_ARR_DIM = 5 };

using ExFunc = void* (*)(Node*);

struct Symbol {
  char* name;
  int storage;       // StorageClass
  int kind;          // SymbolType
  int dataType;      // DataType; a function's return type
  void* addr;        // owned for plain and static symbols
  unsigned char referenced;
  Symbol* next;      // insertion order within its table
  // function part
  Namespace* locNs;  // owned: formals and locals
  int nFormals;
  Symbol** formals;  // owned array; entries live in locNs's table
  Node* body;
  int activeCalls;
  ExFunc exFun;      // host-call dispatcher for the return type
  // array part
  int nDims;
  int dims[MAX_ARR_DIM];
  int64_t nElements;  // negative when the first dimension is unspecified
  int64_t capacity;   // array formal: elements its argument holds, -1 unknown
  Node* dynDim;       // owned; int expression of a run-time first dimension
};

struct LinkedSymPtr {
  Symbol* sym;
  LinkedSymPtr* next;
};

struct SymHashTab {
  int size;
  int count;
  LinkedSymPtr** buckets;
};

// The insertion-order list stays complete once the index exists; the index
// only speeds up lookups and is kept in step with the list.
struct Symtab {
  Symbol* first;
  Symbol* last;
  int count;
  SymHashTab* index;
};

struct Namespace {
  Symtab* symtab;
  Node* initCode;
  Node* exitCode;
  Namespace* parent;
  Namespace* nextNs;  // registry of live namespaces (re-parenting on destroy)
  Namespace* prevNs;
  int codeRuns;  // its initialisation or exit code is running (nested count)
};

extern Namespace* gActiveNamespace;
extern Namespace* rootNamespace;

Symbol* SymbolNew(const char* name, int storage, int kind, int dataType);
void SymbolDelete(Symbol* sym);
Symtab* SymtabNew();
Symbol* SymtabAdd(Symtab* tab, Symbol* sym);
Symbol* SymtabFind(Symtab* tab, const char* name);
Symbol* SymtabLastSymbol(Symtab* tab);
void SymtabDeleteAfter(Symtab* tab, Symbol* mark);
void SymtabDelete(Symtab* tab);
int SymtabNumUnboundExtern(Symtab* tab);
int SymtabIsInvalid(Symtab* tab);
Symbol* FindSymbolRecursively(Namespace* ns, const char* name);
void SymbolPrint(Symbol* sym);
void SymtabPrint(Symtab* tab);
void SymbolPrintDecl(Symbol* sym);
void SymtabPrintDecls(Symtab* tab);

SymHashTab* SymHashTabNew(int size);
LinkedSymPtr** SymHashTabNewTab(int size);
int SymHashTabIndex(SymHashTab* index, const char* name);
void SymHashTabInsert(SymHashTab* index, Symbol* sym);
Symbol* SymHashTabFind(SymHashTab* index, const char* name);
void SymHashTabRemove(SymHashTab* index, Symbol* sym);
void SymHashTabDelete(SymHashTab* index);
void LinkedSymPtrDeleteRec(LinkedSymPtr* entry);
void SymHashTabPrintInfo(SymHashTab* index);
int next_prime(int n);

Namespace* NamespaceNew();
void NamespaceRelease(Namespace* ns);  // the record only, table already gone
void OpenLocNamespace();
void CloseLocNamespace();
void CreateRootNamespace();
// Declares and binds the root namespace's library; called once by
// CreateRootNamespace while the root is active.
void orx_sci_CreatePredefinedSymbols();

// ---- Nodes --------------------------------------------------------------------

enum NodeType {
  NT_DUMMY = 0, NT_CONST = 1, NT_VARIABLE = 2, NT_ARRAY = 3, NT_SUBARR = 4,
  NT_OPERATOR = 5, NT_CALL = 6, NT_ALLOC = 7, NT_FREE = 8, NT_INTERNAL_PTR = 9
};

struct DoubleCode;

union NodeValue {
  char c;
  int i;
  float f;
  double d;
  void* p;
  Symbol* sym;
  int stride;  // element nodes
  int64_t bits;
};
static_assert(sizeof(NodeValue) == 8);

struct Node {
  int type;       // NodeType
  ExFunc ex;
  int dataType;   // DataType of the result
  NodeValue value;
  // operator and call nodes
  int opr;
  int nArgs;
  Node** args;    // owned
  int isVector;
  int vecSize;
  int allocated;  // element count of the owned result buffer in value.p
  // element nodes
  int* dimSize;   // inside the array symbol's dims
  Node* base;
  Node* index;
  // call nodes
  Symbol* sym;
  int height;     // levels of the tree below and including this node
  DoubleCode* code;  // owned; the whole double expression below, compiled
  DoubleCode* bodyCode;  // owned; a function body's statements, compiled
};

extern Node dummyNode;

// Trees deeper than this are refused while parsing: running, printing and
// copying code recurse once per level, and a level costs stack.
enum { MAX_NODE_HEIGHT = 10000 };
// Sets n's height from its children once they are attached; a parse error
// when the tree gets deeper than MAX_NODE_HEIGHT.
void NodeSetHeight(Node* n);

Node* ConNew(int dataType, NodeValue value);
Node* VarNew(const char* name);
Node* InternalPointerNodeNew(void* pointer);
Node* AllocNew(Symbol* arr);
Node* FreeNew(Symbol* arr);
int NodeIsVector(Node* n);
int NodeVecSize(Node* n);
void NodeDelete(Node* n);
void NodeDeleteExcept(Node* tree, Node* keep);
Node* NodeAlloc();  // zeroed record; "out of memory" as a parse error
void NodeMarkReferenced(Symbol* sym);

Node* OprNew(int opr, int n, ...);
Node* OprNewList(int opr, int n, Node** args);
Node* OprNewListAss(Node* target, int n, Node** items);
Node* CastNew(int type, Node* x);
Node* CastTo(int type, Node* x);
Node* NonZeroNew(Node* x);
Node* NonZero(Node* x);
Node* SubarrNew(Node* base, Node* index);
Node* FuncCallNew(const char* name, int n, Node** args);
int OprDataType(Node* n);
void OprCorrectTypes(Node* n);
void CheckString(Node* x);

ExFunc NodeSelFuncPtr(Node* n);
// The value of a node of type double, as running its executor would give it.
double orx_sci_EvalDouble(Node* n);
// Compiles the double expressions in tree that are worth it (their roots get
// code); run by the executors of those roots.
void orx_sci_CompileDoubleExpressions(Node* tree);
// Compiles the statements of a function body (after its expressions) into
// the body's code; a body without a compilable statement keeps none.
void orx_sci_CompileFunctionBody(Node* body);
double orx_sci_RunDoubleCode(const DoubleCode* code);
extern const char* const forbiddenVecOps[13];

// Executor names, for listings and tests: "exPLUS_double"; "?" when unknown.
const char* ExecutorName(ExFunc ex);
ExFunc ExecutorByName(const char* name);
ExFunc SymbolGetExFun(Symbol* sym);

extern Node* currentNode;
// Text of an element expression for the bounds message (at most 263 chars).
void get_arr_string(Node* n, char* buffer);

// ---- Runs, calls and jumps ------------------------------------------------------

enum { MAX_JUMP_DEP = 100, MAX_HOST_ARGS = 50, MAX_TMP_NODES = 100 };

extern int jumpDep;   // innermost level in use; -1 while nothing runs
extern int stackDep;  // script calls running
extern Symbol* callStack[MAX_JUMP_DEP];

// Takes one nesting level for a loop or call; beyond the limit the run is
// reported and abandoned.
[[noreturn]] void orx_sci_DepthExceeded();
inline void orx_sci_EnterLevel() {
  if (++jumpDep >= MAX_JUMP_DEP) orx_sci_DepthExceeded();
}
inline void orx_sci_LeaveLevel() { --jumpDep; }

// Runs a script function whose formals are bound; the value is left in
// returnValue.
void funcCall(Symbol* f);
// A function runs while a call of it has not returned; its formals are then
// bound to that call's arguments, and binding them again for another call
// (from a host routine or a sort it called) is refused like a recursive call.
bool orx_sci_IsRunning(const Symbol* f);
[[noreturn]] void orx_sci_RefuseRunning(const Symbol* f);
// funcCall, with f counted as running meanwhile.
void orx_sci_RunCounted(Symbol* f);
// Frees the namespaces a host destroyed while their functions ran, once no
// script call is running.
void orx_sci_ReleaseWaitingNamespaces();

// Ends the running script code: back to the outermost host entry, which
// reports code. Without a running host entry the process ends (status 1).
[[noreturn]] void orx_sci_AbandonRun(int code);
// A host entry made inside a run stops an abandonment and returns to its host
// routine; when that routine has returned, the abandonment goes on from here.
extern int orx_sci_abandonPending;
void orx_sci_ResumeAbandonment();
inline void orx_sci_PassOnAbandonment() {
  if (orx_sci_abandonPending) orx_sci_ResumeAbandonment();
}

// Hands a run-time error to the raise hook, its message flushed first so
// that it is seen even when the hook ends the process.
inline int orx_sci_RaiseRunTimeError(int sig) {
  orx_sci_flush_msg();
  return orx_sci_raise(sig);
}

// An error the run cannot go on from (a recursive call, a wrong call
// through a function handle): a host's own raise hook gets it as signal sig
// and may unwind; under the default hook, or when the hook returns, the
// process ends (abort, else exit status 1).
[[noreturn]] void orx_sci_FatalRunError(int sig, bool abortProcess);

// Interrupt polling: a countdown per loop pass and call; the host's
// interrupt query is asked when it runs out.
extern int orx_sci_pollCountdown;
void orx_sci_PollInterrupt();
// The run-time error of a script the host wants stopped.
void orx_sci_ReportInterrupt();
inline void orx_sci_Poll() {
  if (--orx_sci_pollCountdown <= 0) orx_sci_PollInterrupt();
}

// ---- Storage in use ----------------------------------------------------------

// Addresses an executor keeps while further script code runs (an operand, an
// assignment target, the arguments of a call, the array a sort orders):
// resize() refuses to move the storage of an array one of them points into.
// Records live on the C++ stack, so an abandoned run takes them off as it
// unwinds.
struct HeldStorage {
  void* const* addrs;
  int count;
  HeldStorage* outer;
};
extern HeldStorage* heldTop;

class HoldStorage {
 public:
  HoldStorage(void* const* addrs, int count) : rec_{addrs, count, heldTop} { heldTop = &rec_; }
  explicit HoldStorage(void* const& addr) : HoldStorage(&addr, 1) {}
  ~HoldStorage() { heldTop = rec_.outer; }
  HoldStorage(const HoldStorage&) = delete;
  HoldStorage& operator=(const HoldStorage&) = delete;
  // The addresses held are now count, from the array given.
  void Hold(void* const* addrs, int count) {
    rec_.addrs = addrs;
    rec_.count = count;
  }

 private:
  HeldStorage rec_;
};

// True when a held address points into bytes bytes from base.
bool orx_sci_StorageHeld(const void* base, int64_t bytes);

// The extern branch of a call: the bound host routine through the function's
// dispatcher; delivers the call node's slot.
void* orx_sci_HostCall(Node* call);
// The same for a call in a double context; a bound routine of one double
// argument, such as sqrt, is called without the dispatcher's loop and
// table. Delivers the call node's slot as well.
double orx_sci_HostCallDouble(Node* call);

// The host routine a script is calling now, innermost first.
struct HostCallFrame {
  Node* call;
  void** addrs;
  HostCallFrame* outer;
};
extern HostCallFrame* hostCallTop;
// Elements of the node's type available from addr on in the storage that the
// argument node delivered (addr), or -1 when unknown.
int64_t NodeCapacity(Node* arg, const void* addr);

// Function handles: only symbols of live functions may be called through one.
void orx_sci_RegisterFunction(Symbol* f);
void orx_sci_UnregisterFunction(Symbol* f);
bool orx_sci_IsFunctionHandle(const void* p);
double funcPtrCall(const char* name, Symbol* f, int n, Node** args);

// Script comparison functions for the C library's sort. A run abandoned
// inside a comparison cannot unwind through the sort: the comparisons that
// follow answer 0 at once, and orx_sci_FinishSort goes on with the
// abandonment after the sort has returned.
extern Symbol* orx_sci_iqsort_compare_func;
int orx_sci_compare(Symbol* f, void* a, void* b);
int orx_sci_iqsort_compare(const void* a, const void* b);
void orx_sci_FinishSort();

// True when stream is one a script opened and has not closed; otherwise a
// run-time error for func (a closed stream or a function handle must never
// reach the C library).
bool orx_sci_StreamOpen(const char* func, const FILE* stream);

// ---- Declarations -------------------------------------------------------------

// orx_sci_max_array_bytes, never beyond the int range.
int64_t maxArrayBytes();
Symbol* DeclareVar(int storage, int dataType, const char* name);
Symbol* DeclareArr(int storage, int dataType, const char* name, int nDims,
                   const int* dims, Node* dynDim);
Symbol* DeclareFunc(int returnType, const char* name, int n, Symbol** formals);
void DefineFunc(Symbol* func, Node* body);
Node* TextNew(char* text);
extern int nTexts;

// ---- Parser, scanner and error reporting --------------------------------------

extern char mess[256];
extern char* parsedCode;
extern int nSyntaxErrors;
extern int curLineNumber;
extern char curLineText[256];
extern int curQual, curDataType, curReturnType;

void yyerror(const char* message);
// Formats into mess and reports it as a parse error.
void orx_sci_parse_error(const char* format, ...);
int yyparse();
int yylex();
const char* orx_sci_token_text();

void arg_list_push(void* entry);
int arg_list_size();
void** arg_list();
int arg_lists_pop();
void arg_lists_clear();
void orx_sci_reset_parser_after_syntax_error();

void garbage_add(char* text);
void garbage_delete();
// Scanner input: one installed buffer at a time.
void orx_sci_scan_text(const char* text);
void orx_sci_scan_stream(FILE* stream);
// The n bytes of text, which may hold zero bytes (the scanner reports them).
void orx_sci_scan_bytes(const char* text, size_t n);
void orx_sci_scan_delete();
// Whether the last parse stopped reading its text (an include or its
// stream) because Ctrl-C asked the running command to stop.
bool orx_sci_ParseReadInterrupted();

// Parse bookkeeping used by the driver's rollback (orx_sci_parse.cpp).
bool orx_sci_ParseActive();
void orx_sci_TrackNode(Node* n);
void orx_sci_UntrackNode(Node* n);
void orx_sci_TrackSymbol(Symbol* sym);
void orx_sci_UntrackSymbol(Symbol* sym);
bool orx_sci_SymbolIsNew(Symbol* sym);
void orx_sci_TrackText(char* text);
void orx_sci_UntrackText(char* text);
// Keeps what DeclareFunc replaces on an existing function until the parse
// ends: released after success, restored after a failure.
void orx_sci_SaveFunctionState(Symbol* func);
// Remembers a referenced flag that a failed parse must clear again.
void orx_sci_LogReferenced(Symbol* sym);
void orx_sci_NodeReleaseShallow(Node* n);
void orx_sci_TrackNamespace(Namespace* ns);
void orx_sci_UntrackNamespace(Namespace* ns);

int orx_sci_ParseAny(FILE* stream, const char* text);
int orx_sci_ResolveInclude(char** text, int64_t pos, char** included);
int isAlNum(int c);

// ---- Formula strings ------------------------------------------------------------

// A copy of text usable as the start of an identifier: every character but
// ASCII letters and digits becomes '_', and so does a first character that
// is not a letter. Owned by the caller (free).
char* createCleanName(const char* text);
// Writes header with prefix put before its function name into headerBuf and
// the prefixed name into nameBuf (each of strlen(header) + strlen(prefix) + 1
// bytes). 0 on success; 1 (nothing written) when the header has no '(' or no
// blank before the name.
int insertDeclarationPrefix(const char* header, const char* prefix, char* headerBuf, char* nameBuf);

// ---- Scrambler ----------------------------------------------------------------

void orx_sci_scramble(int64_t n, unsigned char* text, const char* key);
void orx_sci_unscramble(int64_t n, unsigned char* text, const char* key);
void orx_sci_reverse_bytes(int64_t n, unsigned char* text);
void orx_sci_swap_block_pairs(int64_t n, unsigned char* text, int64_t b);
int orx_sci_crypt(const char* path, const char* key, int forward);
extern const char** encks;
extern int n_encks;

// ---- Printing -----------------------------------------------------------------

const char* OprName(int code);
const char* OprCode(Node* n);
const char* NodeTypeName(Node* n);
int NodeIsBlocked(Node* n);
void NodePrint(Node* n);
void NodePrintTree(Node* n, int depth);
void NodePrintCode(Node* n);
