// Symbols and symbol tables: records, insertion-order lists with a hash index
// for large tables, lookup through enclosing namespaces, deletion, the
// validity and unbound-extern checks and the listings.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "orx_sci_internal.h"

// Keeps the symbols of each scope in a linked list and finds them by name. A large table also gets
// a hash index, but the list stays the basis for order, listing and deletion. A table owns its
// symbols, whereas the index owns only its chain entries. Deleting a function symbol deletes its
// local table as well, so deletion recurses through nested scopes. Lookup starts in the given
// namespace and moves outwards through its parents.
const char* const symbolTypeName[3] = {"variable", "array", "function"};

// The 103rd symbol triggers an index of next_prime(10) = 11 buckets. It grows once count / size
// exceeds 10 in integer division: 120 / 11 is 10 and stays, 121 / 11 is 11 and moves to
// next_prime(22) = 23 buckets.
enum { INDEX_THRESHOLD = 102, INDEX_FIRST_SIZE = 10, MAX_CHAIN_LOAD = 10 };

// calloc zeroes the remaining fields, so a new symbol has no address and no successor until they
// are set.
Symbol* SymbolNew(const char* name, int storage, int kind, int dataType) {
  auto* sym = static_cast<Symbol*>(calloc(1, sizeof(Symbol)));
  ORX_SCI_CHECK(sym, "this");
  sym->name = strdup(name);
  ORX_SCI_CHECK(sym->name, "this");
  sym->storage = storage;
  sym->kind = kind;
  sym->dataType = dataType;
  sym->capacity = -1;
  if (kind == ST_FUNCTION) {
    orx_sci_RegisterFunction(sym);
    // A function takes the currently active namespace as its local one, so that namespace must be
    // entered before the symbol is created. SymbolDelete later releases it.
    sym->locNs = gActiveNamespace;
    if (sym->locNs) {
      sym->locNs->initCode = nullptr;
      sym->locNs->exitCode = nullptr;
    }
  }
  orx_sci_TrackSymbol(sym);
  return sym;
}

void SymbolDelete(Symbol* sym) {
  if (!sym) return;
  if (sym->kind == ST_FUNCTION) {
    orx_sci_UnregisterFunction(sym);
    if (Namespace* loc = sym->locNs) {
      // The local table goes first and its pointer is cleared, so the namespace release cannot
      // reach freed symbols through it.
      SymtabDelete(loc->symtab);
      loc->symtab = nullptr;
      NodeDelete(loc->initCode);
      NodeDelete(loc->exitCode);
      NamespaceRelease(loc);
    }
    NodeDelete(sym->body);
    free(sym->formals);
  } else if (sym->kind == ST_ARRAY) {
    NodeDelete(sym->dynDim);
  }
  // Only plain and static symbols own their storage; for the other classes addr refers to memory
  // that must not be freed here.
  if (sym->storage == SC_PLAIN || sym->storage == SC_STATIC) free(sym->addr);
  orx_sci_UntrackSymbol(sym);
  free(sym->name);
  free(sym);
}

Symtab* SymtabNew() {
  auto* tab = static_cast<Symtab*>(calloc(1, sizeof(Symtab)));
  if (!tab) yyerror("out of memory");
  return tab;
}

// Does not look for an existing symbol of the same name. With duplicates, both the list and the
// index find the one added first.
Symbol* SymtabAdd(Symtab* tab, Symbol* sym) {
  sym->next = nullptr;
  if (tab->index) {
    SymHashTabInsert(tab->index, sym);
  } else if (tab->count >= INDEX_THRESHOLD) {
    tab->index = SymHashTabNew(next_prime(INDEX_FIRST_SIZE));
    ORX_SCI_CHECK(tab->index, "index");
    // The new symbol is not linked into the list yet, so this loop leaves it out and the next line
    // inserts it once. Linking it earlier would index it twice.
    for (Symbol* s = tab->first; s; s = s->next) SymHashTabInsert(tab->index, s);
    SymHashTabInsert(tab->index, sym);
  }
  if (tab->last) tab->last->next = sym;
  else tab->first = sym;
  tab->last = sym;
  tab->count++;
  return sym;
}

Symbol* SymtabFind(Symtab* tab, const char* name) {
  if (!tab) return nullptr;
  if (tab->index) return SymHashTabFind(tab->index, name);
  for (Symbol* s = tab->first; s; s = s->next)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}

Symbol* SymtabLastSymbol(Symtab* tab) { return tab ? tab->last : nullptr; }

// Rolls the table back to mark, which must be one of its symbols; a null mark empties it. The tail
// is cut off before any symbol is deleted, so the remaining list is already complete.
void SymtabDeleteAfter(Symtab* tab, Symbol* mark) {
  if (!tab) return;
  Symbol* s = mark ? mark->next : tab->first;
  if (mark) mark->next = nullptr;
  else tab->first = nullptr;
  tab->last = mark;
  while (s) {
    Symbol* next = s->next;
    // Must come before SymbolDelete, because the index finds the entry by hashing the symbol's
    // name.
    if (tab->index) SymHashTabRemove(tab->index, s);
    tab->count--;
    SymbolDelete(s);
    s = next;
  }
}

void SymtabDelete(Symtab* tab) {
  if (!tab) return;
  for (Symbol* s = tab->first; s;) {
    Symbol* next = s->next;
    SymbolDelete(s);
    s = next;
  }
  // The entries still point at freed symbols here, which is harmless because only the entries
  // themselves are released.
  if (tab->index) SymHashTabDelete(tab->index);
  free(tab);
}

// The innermost match wins, so a local symbol hides an outer one of the same name.
Symbol* FindSymbolRecursively(Namespace* ns, const char* name) {
  for (; ns; ns = ns->parent)
    if (Symbol* s = SymtabFind(ns->symtab, name)) return s;
  return nullptr;
}

// Returns the number of the first field found too large, or 0; SymtabIsInvalid only asks whether
// it is nonzero.
static int symbolInvalidCode(const Symbol* s) {
  if (s->storage > 3) return 1;
  if (s->kind > 2) return 2;
  if (s->dataType > 6) return 3;
  if (s->referenced > 1) return 4;
  return 0;
}

int SymtabIsInvalid(Symtab* tab) {
  if (!tab) return 0;
  for (Symbol* s = tab->first; s; s = s->next)
    if (symbolInvalidCode(s)) return 1;
  return 0;
}

int SymtabNumUnboundExtern(Symtab* tab) {
  if (!tab) return 0;
  int n = 0;
  for (Symbol* s = tab->first; s; s = s->next) {
    if (s->storage == SC_EXTERN && !s->addr) {
      orx_sci_msg("unbound extern symbol %s\n", s->name);
      n++;
    } else if (s->kind == ST_FUNCTION && (s->storage == SC_PLAIN || s->storage == SC_STATIC) &&
               s->locNs) {
      // Descends into the local tables of functions, so an unbound extern declared inside a
      // function body is counted and reported too.
      n += SymtabNumUnboundExtern(s->locNs->symtab);
    }
  }
  return n;
}

// ---- Hash index ---------------------------------------------------------------

int next_prime(int n) {
  // The result is strictly greater than n for n of 2 or more: 10 gives 11 and 11 gives 13. Below 2
  // it is 2.
  for (int c = n < 2 ? 2 : n + 1;; c++) {
    bool prime = true;
    for (int d = 2; d * d <= c; d++)
      if (c % d == 0) { prime = false; break; }
    if (prime) return c;
  }
}

LinkedSymPtr** SymHashTabNewTab(int size) {
  return static_cast<LinkedSymPtr**>(calloc(static_cast<size_t>(size), sizeof(LinkedSymPtr*)));
}

SymHashTab* SymHashTabNew(int size) {
  auto* index = static_cast<SymHashTab*>(calloc(1, sizeof(SymHashTab)));
  if (!index) return nullptr;
  index->buckets = SymHashTabNewTab(size);
  if (!index->buckets) {
    free(index);
    return nullptr;
  }
  index->size = size;
  return index;
}

int SymHashTabIndex(SymHashTab* index, const char* name) {
  // Sum of the squares of the bytes taken as signed 8-bit values.
  uint32_t sum = 0;
  for (const char* p = name; *p; p++) {
    // The signed cast gives the same hash whether plain char is signed or not. "ab" sums to 9409 +
    // 9604 = 19013, which is bucket 5 of 11; "ba" lands there too, as the order of letters does
    // not count.
    int b = static_cast<signed char>(*p);
    sum += static_cast<uint32_t>(b * b);
  }
  return static_cast<int>(sum % static_cast<uint32_t>(index->size));
}

// Appends at the end of the chain, so among equal names the oldest is found first. Walking the
// address of each link treats an empty bucket and a chain end alike.
static void chainAppend(SymHashTab* index, Symbol* sym) {
  auto* entry = static_cast<LinkedSymPtr*>(calloc(1, sizeof(LinkedSymPtr)));
  ORX_SCI_CHECK(entry, "ptr->next");
  entry->sym = sym;
  LinkedSymPtr** p = &index->buckets[SymHashTabIndex(index, sym->name)];
  while (*p) p = &(*p)->next;
  *p = entry;
  index->count++;
}

void SymHashTabInsert(SymHashTab* index, Symbol* sym) {
  chainAppend(index, sym);
  if (index->count / index->size <= MAX_CHAIN_LOAD) return;
  int oldSize = index->size;
  LinkedSymPtr** old = index->buckets;
  index->size = next_prime(2 * oldSize);
  index->buckets = SymHashTabNewTab(index->size);
  ORX_SCI_CHECK(index->buckets, "ptr->next");
  // chainAppend counts each entry again, so the count restarts at zero. Using it instead of
  // SymHashTabInsert keeps the rehash from starting another one.
  index->count = 0;
  for (int b = 0; b < oldSize; b++) {
    for (LinkedSymPtr* e = old[b]; e; e = e->next) chainAppend(index, e->sym);
    LinkedSymPtrDeleteRec(old[b]);
  }
  free(old);
}

Symbol* SymHashTabFind(SymHashTab* index, const char* name) {
  for (LinkedSymPtr* e = index->buckets[SymHashTabIndex(index, name)]; e; e = e->next)
    if (strcmp(e->sym->name, name) == 0) return e->sym;
  return nullptr;
}

// Matches the symbol's address, not its name, so another symbol of the same name stays indexed.
void SymHashTabRemove(SymHashTab* index, Symbol* sym) {
  for (LinkedSymPtr** p = &index->buckets[SymHashTabIndex(index, sym->name)]; *p; p = &(*p)->next) {
    if ((*p)->sym == sym) {
      LinkedSymPtr* e = *p;
      *p = e->next;
      free(e);
      index->count--;
      return;
    }
  }
}

// Works in a loop, so a long chain costs no stack. The symbols themselves are left alone.
void LinkedSymPtrDeleteRec(LinkedSymPtr* entry) {
  while (entry) {
    LinkedSymPtr* next = entry->next;
    free(entry);
    entry = next;
  }
}

void SymHashTabDelete(SymHashTab* index) {
  if (!index) return;
  for (int b = 0; b < index->size; b++) LinkedSymPtrDeleteRec(index->buckets[b]);
  free(index->buckets);
  free(index);
}

void SymHashTabPrintInfo(SymHashTab* index) {
  orx_sci_msg("SymHashTabInfo: size:%d, symbols:%d, ", index->size, index->count);
  float sum = 0, sum2 = 0;
  for (int b = 0; b < index->size; b++) {
    int len = 0;
    for (LinkedSymPtr* e = index->buckets[b]; e; e = e->next) len++;
    sum += static_cast<float>(len);
    // The squares give the spread as the root of the mean square less the squared mean: chains of
    // 1 and 3 give sqrt(10 / 2 - 4) = 1.
    sum2 += static_cast<float>(len) * static_cast<float>(len);
  }
  float size = static_cast<float>(index->size);
  float avg = sum / size;
  float stdev = std::sqrt(sum2 / size - avg * avg);
  orx_sci_msg("(%g), ", static_cast<double>(sum));
  orx_sci_msg("avg: %g, stdev: %g\n", static_cast<double>(avg), static_cast<double>(stdev));
}

// ---- Listings -----------------------------------------------------------------

void SymbolPrint(Symbol* s) {
  // An invalid type code falls back to index 0, so sizeOf is not read out of range; the name then
  // prints as "?".
  int t = (s->dataType >= 0 && s->dataType <= 5) ? s->dataType : 0;
  orx_sci_msg("symbol '%s' (%p) of type %s of data type %s (%d bytes), ref %c, addr %p\n",
              s->name, static_cast<void*>(s), symbolTypeName[s->kind < 3 ? s->kind : 0],
              DataTypeName(s->dataType), sizeOf[t], s->referenced ? 'y' : 'n', s->addr);
}

void SymtabPrint(Symtab* tab) {
  orx_sci_msg("______________________symbol table\n");
  if (tab)
    for (Symbol* s = tab->first; s; s = s->next) SymbolPrint(s);
  orx_sci_msg("_______________end of symbol table\n");
}

void SymbolPrintDecl(Symbol* s) {
  orx_sci_msg("%s %s", DataTypeName(s->dataType), s->name);
  if (s->kind == ST_ARRAY)
    for (int d = 0; d < s->nDims; d++) orx_sci_msg("[%d]", s->dims[d]);
  orx_sci_msg(";\n");
}

void SymtabPrintDecls(Symtab* tab) {
  if (tab)
    for (Symbol* s = tab->first; s; s = s->next) SymbolPrintDecl(s);
}
