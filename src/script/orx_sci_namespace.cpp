// Namespaces as hosts see them: the root on first need, creation, switching,
// closing, destruction with re-parenting of survivors, clearing, binding host
// addresses to extern symbols, and symbol lookup and inspection. Running the
// collected initialisation and exit code is with the other host entries that
// run script code (orx_sci_call.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx_sci_internal.h"

// Doubly linked through nextNs and prevNs with the newest record first, so a release can unhook a
// record without a search; destroyNow walks it to find the children of a dying namespace.
static Namespace* allNamespaces = nullptr;  // registry of live records
// Null means the next call starts at the first symbol. The cursor points into a symbol table, so
// code that frees symbols has to reset it or move it back.
static Symbol* curSymbol = nullptr;         // cursor of orx_sci_NextSymbol

// Makes the active namespace the parent but does not activate the new one; callers that want it
// active assign it themselves.
Namespace* NamespaceNew() {
  auto* ns = static_cast<Namespace*>(calloc(1, sizeof(Namespace)));
  ORX_SCI_CHECK(ns, "namspace");
  ns->symtab = SymtabNew();
  ns->parent = gActiveNamespace;
  ns->nextNs = allNamespaces;
  if (allNamespaces) allNamespaces->prevNs = ns;
  allNamespaces = ns;
  orx_sci_TrackNamespace(ns);
  return ns;
}

void NamespaceRelease(Namespace* ns) {
  orx_sci_UntrackNamespace(ns);
  if (ns->prevNs) ns->prevNs->nextNs = ns->nextNs;
  else allNamespaces = ns->nextNs;
  if (ns->nextNs) ns->nextNs->prevNs = ns->prevNs;
  // The active pointer must not keep a freed record, so it falls back to the parent.
  if (gActiveNamespace == ns) gActiveNamespace = ns->parent;
  free(ns);
}

void OpenLocNamespace() { gActiveNamespace = NamespaceNew(); }

// Only steps back to the parent. The namespace left behind stays in the registry with its table
// intact.
void CloseLocNamespace() {
  if (!gActiveNamespace || !gActiveNamespace->parent)
    yyerror("CloseLocNamespace: gActiveNamespace has no parent");
  gActiveNamespace = gActiveNamespace->parent;
}

void CreateRootNamespace() {
  if (rootNamespace) return;
  Namespace* ns = NamespaceNew();
  // Set before the library is declared, so that a nested call of this function returns at once
  // instead of building a second root.
  rootNamespace = ns;
  gActiveNamespace = ns;
  orx_sci_CreatePredefinedSymbols();
  // Leaves the root active whatever the declarations did to the active namespace.
  gActiveNamespace = ns;
}

Namespace* orx_sci_NamespaceGetCurrent() {
  CreateRootNamespace();
  return gActiveNamespace;
}

Namespace* orx_sci_NamespaceCreate() {
  // The root has to exist first, because NamespaceNew takes the active namespace as parent.
  CreateRootNamespace();
  return NamespaceNew();
}

Namespace* orx_sci_NamespaceOpen() {
  Namespace* ns = orx_sci_NamespaceCreate();
  gActiveNamespace = ns;
  return ns;
}

void orx_sci_NamespaceSwitchTo(Namespace* ns) {
  ORX_SCI_CHECK(ns, "nmspace");
  gActiveNamespace = ns;
}

Namespace* orx_sci_NamespaceParent(Namespace* ns) {
  ORX_SCI_CHECK(ns, "nmspace");
  return ns->parent;
}

// Returns 1 when there is no parent to go back to, else 0, even if the destruction has to wait for
// running code.
int orx_sci_NamespaceClose() {
  if (!gActiveNamespace || !gActiveNamespace->parent) return 1;
  Namespace* ns = gActiveNamespace;
  // Must come before the destroy call, which ignores the active namespace.
  gActiveNamespace = ns->parent;
  orx_sci_NamespaceDestroy(ns);
  return 0;
}

// Whether a call of one of ns's functions has not returned yet.
static bool runsCode(Namespace* ns) {
  // Initialisation and exit code is counted here, apart from the function calls that callStack
  // lists.
  if (ns->codeRuns > 0) return true;
  for (int level = 0; level < stackDep; level++) {
    Symbol* f = callStack[level];
    // Compares the symbol itself, not just the name: if A and B both define f and A's f is
    // running, the lookup in B finds a different symbol and B does not count as running.
    if (f && SymtabFind(ns->symtab, f->name) == f) return true;
  }
  return false;
}

int orx_sci_NamespaceRunsCode(Namespace* ns) { return ns && ns->symtab && runsCode(ns) ? 1 : 0; }

// Namespaces a host gave up while their code was running (a formula that
// replaces itself through the host): freeing them then would pull the
// running code from under its executors, so they go once nothing runs.
static std::vector<Namespace*> waiting;

static void destroyNow(Namespace* ns);

void orx_sci_ReleaseWaitingNamespaces() {
  if (stackDep > 0) return;
  static bool releasing = false;  // their exit code runs script code
  if (releasing) return;
  releasing = true;
  std::vector<Namespace*> kept;
  while (!waiting.empty()) {
    Namespace* ns = waiting.back();
    // Taken off the list before it is destroyed, because its exit code may add to the list; the
    // loop goes on until those additions are handled too.
    waiting.pop_back();
    // A namespace that is active again or still runs code is put back for a later attempt.
    if (ns == gActiveNamespace || runsCode(ns)) kept.push_back(ns);
    else destroyNow(ns);
  }
  waiting = kept;
  releasing = false;
}

// Ignores null, the root and the active namespace. One that runs code is queued, and every
// destruction that goes through at once also gives the queue a try.
void orx_sci_NamespaceDestroy(Namespace* ns) {
  if (!ns || ns == rootNamespace || ns == gActiveNamespace) return;
  if (runsCode(ns)) {
    // A host may destroy the same namespace twice while it runs; a second entry would free it
    // twice.
    if (std::find(waiting.begin(), waiting.end(), ns) == waiting.end()) waiting.push_back(ns);
    return;
  }
  destroyNow(ns);
  orx_sci_ReleaseWaitingNamespaces();
}

// Expects a namespace that runs no code, since orx_sci_Clear would otherwise refuse and leave the
// trees in place. Clearing works on the active namespace, so ns is made active for that time and
// the former one restored afterwards.
static void destroyNow(Namespace* ns) {
  Namespace* remembered = gActiveNamespace;
  gActiveNamespace = ns;
  orx_sci_Clear();
  // This is the empty table that orx_sci_Clear has just put in place of the old one.
  SymtabDelete(ns->symtab);
  ns->symtab = nullptr;
  gActiveNamespace = remembered;
  // Children that outlive ns (class scripts opened below it, say) stay usable.
  for (Namespace* c = allNamespaces; c; c = c->nextNs)
    if (c->parent == ns) c->parent = ns->parent;
  // Comes after the re-parenting, which still reads ns->parent.
  NamespaceRelease(ns);
}

void orx_sci_Clear() {
  Namespace* ns = gActiveNamespace;
  // Its functions' running calls execute the trees this would free.
  if (ns && ns != rootNamespace && runsCode(ns)) {
    orx_sci_msg("orx_sci_Clear: the namespace runs code and is not cleared\n");
    return;
  }
  // Pending argument lists are dropped even when the root is active, although the root itself is
  // never cleared.
  arg_lists_clear();
  if (!ns || ns == rootNamespace) return;
  // Exit code runs first, while the symbols and trees it uses still exist.
  orx_sci_ExitAll();
  NodeDelete(ns->initCode);
  NodeDelete(ns->exitCode);
  ns->initCode = nullptr;
  ns->exitCode = nullptr;
  SymtabDelete(ns->symtab);
  ns->symtab = SymtabNew();
  // The cursor may point to a symbol just freed, so any walk starts over.
  curSymbol = nullptr;
}

void orx_sci_DeleteAll() { orx_sci_Clear(); }

// ---- Binding and lookup -------------------------------------------------------

Symbol* orx_sci_Bind(const char* name, void* address) {
  if (!gActiveNamespace) return nullptr;
  Symbol* s = FindSymbolRecursively(gActiveNamespace, name);
  if (!s) {
    snprintf(mess, sizeof mess, "cannot bind unknown symbol '%s'", name);
    orx_sci_msg("%s\n", mess);
    return nullptr;
  }
  // Only extern symbols take a host address; plain and static ones own their storage.
  if (s->storage != SC_EXTERN) {
    snprintf(mess, sizeof mess, "cannot bind non-extern symbol '%s' to extern address", name);
    orx_sci_msg("%s\n", mess);
    return nullptr;
  }
  s->addr = address;
  return s;
}

void orx_sci_BindBySym(Symbol* sym, void* address) { sym->addr = address; }

// Looks in the active namespace alone, not in its parents, and gives null for a name that is not a
// function.
Symbol* orx_sci_FuncPtr(const char* name) {
  if (!gActiveNamespace) return nullptr;
  Symbol* s = SymtabFind(gActiveNamespace->symtab, name);
  return (s && s->kind == ST_FUNCTION) ? s : nullptr;
}

void* orx_sci_AddressInNamespace(Namespace* ns, const char* name) {
  if (!ns) return nullptr;
  Symbol* s = FindSymbolRecursively(ns, name);
  if (!s) {
    snprintf(mess, sizeof mess, "cannot find unknown symbol '%s'", name);
    orx_sci_msg("%s\n", mess);
    return nullptr;
  }
  // Also null for a symbol that has no address yet; only an unknown name prints a message.
  return s->addr;
}

void* orx_sci_Address(const char* name) {
  return orx_sci_AddressInNamespace(gActiveNamespace, name);
}

void* orx_sci_AddressInFunction(const char* funcName, const char* localName) {
  if (!gActiveNamespace) return nullptr;
  Symbol* f = SymtabFind(gActiveNamespace->symtab, funcName);
  if (!f || f->kind != ST_FUNCTION || !f->locNs) return nullptr;
  Symbol* l = SymtabFind(f->locNs->symtab, localName);
  return l ? l->addr : nullptr;
}

// A plain name is looked up in the active namespace, and "func:local" among a function's formals
// and locals. For "area:r" the colon is at offset 4, so buf becomes "area" and "r" is searched in
// that function's table.
Symbol* orx_sci_Symbol(const char* name) {
  if (!gActiveNamespace) return nullptr;
  const char* colon = strchr(name, ':');
  if (!colon) return SymtabFind(gActiveNamespace->symtab, name);
  char buf[256];
  // Limits the whole qualified name, so the function part and its terminator fit into buf.
  if (strlen(name) > 255) return nullptr;
  size_t n = static_cast<size_t>(colon - name);
  memcpy(buf, name, n);
  buf[n] = '\0';
  Symbol* f = SymtabFind(gActiveNamespace->symtab, buf);
  if (!f || f->kind != ST_FUNCTION || !f->locNs) return nullptr;
  return SymtabFind(f->locNs->symtab, colon + 1);
}

// ---- Inspection ---------------------------------------------------------------

Symbol* orx_sci_NextSymbol() {
  if (!gActiveNamespace) return nullptr;
  curSymbol = curSymbol ? curSymbol->next
                        : (gActiveNamespace->symtab ? gActiveNamespace->symtab->first : nullptr);
  return curSymbol;
}

const char* orx_sci_SymbolName(Symbol* sym) { return sym ? sym->name : nullptr; }

const char* orx_sci_SymbolType(Symbol* sym) {
  static const char* const names[3] = {"var", "arr", "func"};
  return (sym && sym->kind >= 0 && sym->kind < 3) ? names[sym->kind] : nullptr;
}

const char* orx_sci_SymbolDataType(Symbol* sym) {
  static const char* const names[6] = {"void", "char", "int", "float", "double", "ptr"};
  return (sym && sym->dataType >= 0 && sym->dataType < 6) ? names[sym->dataType] : nullptr;
}

// -1 marks a symbol that is no function, as 0 is a valid count.
int orx_sci_SymbolNumFormals(Symbol* sym) {
  return sym && sym->kind == ST_FUNCTION ? sym->nFormals : -1;
}

Symbol* orx_sci_SymbolFormal(Symbol* sym, int i) {
  if (!sym || sym->kind != ST_FUNCTION || i < 0 || i >= sym->nFormals || !sym->formals)
    return nullptr;
  return sym->formals[i];
}

int orx_sci_SymbolIsArray(Symbol* sym) { return sym && sym->kind == ST_ARRAY ? 1 : 0; }

int orx_sci_SymbolIsReferenced(Symbol* sym) { return (sym && sym->referenced) ? 1 : 0; }

// Removes every symbol of that name from the active namespace's table and returns how many there
// were.
int orx_sci_SymbolRemove(const char* name) {
  if (!gActiveNamespace || !gActiveNamespace->symtab) return 0;
  Symtab* tab = gActiveNamespace->symtab;
  int n = 0;
  Symbol* prev = nullptr;
  for (Symbol* s = tab->first; s;) {
    // Read now, because s may be freed before the loop advances.
    Symbol* next = s->next;
    if (strcmp(s->name, name) == 0) {
      if (prev) prev->next = next;
      else tab->first = next;
      if (tab->last == s) tab->last = prev;
      // The index has to let go of s while the symbol and its name still exist.
      if (tab->index) SymHashTabRemove(tab->index, s);
      tab->count--;
      // Steps the cursor back so that a walk skips nothing: with a, b, c and the cursor on b,
      // removing b puts it on a, and the next call gives c. If the first symbol goes, the cursor
      // becomes null and the walk resumes at the new first.
      if (curSymbol == s) curSymbol = prev;
      SymbolDelete(s);
      n++;
    } else {
      prev = s;
    }
    s = next;
  }
  return n;
}

int orx_sci_IsInvalidNamespace() {
  if (!gActiveNamespace) return -1;
  return SymtabIsInvalid(gActiveNamespace->symtab);
}

int orx_sci_NumUnboundExternSymbols() {
  if (!gActiveNamespace) return 0;
  return SymtabNumUnboundExtern(gActiveNamespace->symtab);
}
