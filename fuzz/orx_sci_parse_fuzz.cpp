// libFuzzer target for the script parser. Each input is script text parsed
// into a fresh namespace below the root, the way a host parses a formula,
// and then destroyed. Lines holding only "%%" split the input into texts
// parsed one after the other into the same namespace, so that later texts
// meet earlier declarations, redefinitions and rollbacks. A first line
// "//@<flags>" sets the modes the parse depends on: 'r' allows symbol
// redefinition, '0'/'2' choose the division check mode, 'u' turns bounds
// checks off. "#include" is served from a few in-memory files; nothing on
// disk is read. Besides the sanitizers' findings, the target aborts when a
// parse leaves another namespace active, returns an unexpected result, or
// when a failed parse changes the namespace it was parsing into. With
// ORX_SCI_FUZZ_VERBOSE set in the environment the interpreter's messages go
// to standard error, for reading what a saved input does.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "orx_sci.h"
#include "orx_sci_internal.h"

namespace {

// ---- Quiet output ---------------------------------------------------------------

// Messages are still formatted, so a bad argument to a format is caught, but
// nothing is written: error excerpts of large inputs would drown the log.
char sink[4096];

int quietMsg(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(sink, sizeof sink, format, ap);
  va_end(ap);
  return n;
}

int quietFlush() { return 0; }

// Internal failures report through this hook just before the process ends;
// keep that report where the fuzzer's log goes.
int printfToStderr(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stderr, format, ap);
  va_end(ap);
  return n;
}

// ---- Include files from memory ----------------------------------------------------

struct MemoryFile {
  const char* path;
  std::string content;
};

std::vector<MemoryFile>& memoryFiles() {
  static std::vector<MemoryFile> files;
  return files;
}

std::string scrambled(std::string text) {
  orx_sci_scramble(static_cast<int64_t>(text.size()), reinterpret_cast<unsigned char*>(text.data()),
                   orx_sci_builtin_key);
  return text;
}

void createMemoryFiles() {
  std::vector<MemoryFile>& f = memoryFiles();
  f.push_back({"decl.h", "int inc_a;\ndouble inc_f(double x) { return x * 2; }\n"});
  f.push_back({"nested.h", "#include \"decl.h\"\n#define INC_N 3\nint inc_b[INC_N];\n"});
  f.push_back({"self.h", "#include \"self.h\"\nint self_x;\n"});
  f.push_back({"noeol.h", "int noeol_y;"});
  f.push_back({"crlf.h", "int crlf_a;\r\n#define CRLF_K 7\r\nint crlf_b = CRLF_K;\r\n"});
  f.push_back({"broken.h", "int broken(\n"});
  f.push_back({"empty.h", ""});
  f.push_back({"lib/deep.h", "extern double deep_v;\nint deep_f();\n"});
  f.push_back({"secret.enc", scrambled("//ENC-START\nint enc_z = 1;\n//ENC-END\n")});
  f.push_back({"plain.enc", "//ENC-START\nint plain_enc;\n//ENC-END\n"});
  f.push_back({"empty.enc", ""});
}

FILE* memoryOpen(const char* path, const char* mode) {
  if (strcmp(mode, "rb") != 0) return nullptr;
  for (MemoryFile& m : memoryFiles()) {
    if (strcmp(m.path, path) != 0) continue;
    // fmemopen refuses an empty buffer on some C libraries.
    if (m.content.empty()) return fopen("/dev/null", "rb");
    return fmemopen(m.content.data(), m.content.size(), "rb");
  }
  return nullptr;
}

// ---- Snapshot of a namespace, for the rollback check ---------------------------------

struct SymbolState {
  Symbol* sym;
  std::string name;
  int storage, kind, dataType, nFormals;
  unsigned char referenced;
  void* addr;
  Namespace* locNs;
  Symbol** formals;
  Node* body;
  bool operator==(const SymbolState&) const = default;
};

struct NamespaceState {
  std::vector<SymbolState> symbols;
  int count;
  Node* initCode;
  Node* exitCode;
  bool operator==(const NamespaceState&) const = default;
};

NamespaceState snapshot(Namespace* ns) {
  NamespaceState st{{}, ns->symtab->count, ns->initCode, ns->exitCode};
  for (Symbol* s = ns->symtab->first; s; s = s->next)
    st.symbols.push_back({s, s->name, s->storage, s->kind, s->dataType, s->nFormals, s->referenced,
                          s->addr, s->locNs, s->formals, s->body});
  return st;
}

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "orx_sci_parse_fuzz: %s\n", what);
  abort();
}

// Every symbol is reachable by name through the table, whether or not the
// table has built its index.
void checkTable(Namespace* ns) {
  int n = 0;
  for (Symbol* s = ns->symtab->first; s; s = s->next, n++)
    check(SymtabFind(ns->symtab, s->name) == s, "symbol not found by its name");
  check(n == ns->symtab->count, "symbol count differs from the symbol list");
}

// Depth of a tree, without recursion of its own.
int treeDepth(Node* root) {
  int deepest = 0;
  std::vector<std::pair<Node*, int>> todo;
  if (root) todo.push_back({root, 1});
  while (!todo.empty()) {
    auto [n, d] = todo.back();
    todo.pop_back();
    if (d > deepest) deepest = d;
    for (int i = 0; i < n->nArgs; i++)
      if (n->args[i]) todo.push_back({n->args[i], d + 1});
    if (n->base) todo.push_back({n->base, d + 1});
    if (n->index) todo.push_back({n->index, d + 1});
  }
  return deepest;
}

// The listings recurse and indent by depth: a tree deeper than this (long
// chains of "+" built by definitions) would measure the listing, not the
// parser.
constexpr int kMaxListedDepth = 2000;

void printTree(Node* n) {
  if (treeDepth(n) > kMaxListedDepth) return;
  NodePrintTree(n, 0);
  NodePrintCode(n);
}

// Walks what the parse produced through the listings, into the quiet sink.
void printAll(Namespace* ns) {
  for (Symbol* s = ns->symtab->first; s; s = s->next) {
    if (s->kind != ST_FUNCTION || !s->locNs) continue;
    checkTable(s->locNs);
    if (treeDepth(s->body) > kMaxListedDepth) continue;
    orx_sci_PrintFunctionTree(s);
    orx_sci_PrintFunctionCode(s);
  }
  printTree(ns->initCode);
  printTree(ns->exitCode);
}

// ---- One input -------------------------------------------------------------------

void applyFlags(const std::string& text) {
  orx_sci_allow_symbol_redefinition(0);
  orx_sci_on_div_by_zero = 1;
  orx_sci_on_out_of_bounds = 1;
  if (text.compare(0, 3, "//@") != 0) return;
  for (size_t i = 3; i < text.size() && text[i] != '\n'; i++) {
    switch (text[i]) {
      case 'r':
        orx_sci_allow_symbol_redefinition(1);
        break;
      case '0':
        orx_sci_on_div_by_zero = 0;
        break;
      case '2':
        orx_sci_on_div_by_zero = 2;
        break;
      case 'u':
        orx_sci_on_out_of_bounds = 0;
        break;
      default:
        break;
    }
  }
}

std::vector<std::string> splitTexts(const std::string& input) {
  constexpr size_t kMaxTexts = 16;
  std::vector<std::string> texts;
  size_t start = 0;
  while (texts.size() + 1 < kMaxTexts) {
    size_t sep = input.find("\n%%\n", start);
    if (sep == std::string::npos) break;
    texts.push_back(input.substr(start, sep + 1 - start));
    start = sep + 4;
  }
  texts.push_back(input.substr(start));
  return texts;
}

void parseInto(Namespace* ns, const std::string& text) {
  NamespaceState before = snapshot(ns);
  int result = orx_sci_ParseString(text.c_str());
  check(result == 0 || result == 1, "parse result is neither 0 nor 1");
  check(orx_sci_NamespaceGetCurrent() == ns, "parse left another namespace active");
  if (result != 0) check(snapshot(ns) == before, "failed parse changed the namespace");
  checkTable(ns);
  if (result == 0) printAll(ns);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (getenv("ORX_SCI_FUZZ_VERBOSE"))
    orx_sci_ResetOutputStream(stderr);
  else
    orx_sci_ResetPrintf(quietMsg, quietFlush);
  orx_sci_printf = printfToStderr;
  orx_sci_fopen = memoryOpen;
  orx_sci_AddIncludePath("lib");
  createMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The interface takes C strings: the text ends at the first zero byte.
  std::string input(reinterpret_cast<const char*>(data),
                    strnlen(reinterpret_cast<const char*>(data), size));
  applyFlags(input);
  Namespace* root = orx_sci_NamespaceGetCurrent();
  Namespace* ns = orx_sci_NamespaceOpen();
  for (const std::string& text : splitTexts(input)) parseInto(ns, text);
  // A failed parse keeps its identifier texts until the next successful one;
  // an empty parse releases them, so memory still held after the input is
  // worth the leak checker's look.
  check(orx_sci_ParseString("") == 0, "empty text not parsed");
  orx_sci_NamespaceSwitchTo(ns);
  check(orx_sci_NamespaceClose() == 0, "namespace not closed");
  check(orx_sci_NamespaceGetCurrent() == root, "root not active after close");
  return 0;
}
