// The parse driver: escape masks, "#include" and "#define" resolution for
// text input, running scanner and grammar, and the all-or-nothing rule: a
// failed parse leaves the active namespace exactly as it was before.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "orx_sci_nonlocal.h"
#include "orx_sci_internal.h"

static char* orx_sci_includePathes = nullptr;

// ---- Bookkeeping of one parse, for the rollback --------------------------------

namespace {

struct SavedFunction {
  Symbol* func;
  Namespace* locNs;
  int nFormals;
  Symbol** formals;
  Node* body;
  int storage;
  ExFunc exFun;
};

struct ParseLog {
  bool active = false;
  std::unordered_set<Node*> nodes;
  std::unordered_set<Symbol*> symbols;
  std::unordered_set<char*> texts;
  std::vector<Symbol*> referenced;
  std::vector<SavedFunction> functions;
  std::vector<Namespace*> namespaces;
};

ParseLog parseLog;

void releaseFunctionParts(Namespace* locNs, Symbol** formals, Node* body) {
  if (locNs) {
    SymtabDelete(locNs->symtab);
    locNs->symtab = nullptr;
    NodeDelete(locNs->initCode);
    NodeDelete(locNs->exitCode);
    NamespaceRelease(locNs);
  }
  free(formals);
  NodeDelete(body);
}

}  // namespace

bool orx_sci_ParseActive() { return parseLog.active; }

void orx_sci_TrackNode(Node* n) {
  if (parseLog.active) parseLog.nodes.insert(n);
}
void orx_sci_UntrackNode(Node* n) { parseLog.nodes.erase(n); }
void orx_sci_TrackSymbol(Symbol* sym) {
  if (parseLog.active) parseLog.symbols.insert(sym);
}
void orx_sci_UntrackSymbol(Symbol* sym) { parseLog.symbols.erase(sym); }
bool orx_sci_SymbolIsNew(Symbol* sym) { return parseLog.symbols.count(sym) != 0; }
void orx_sci_TrackText(char* text) {
  if (parseLog.active) parseLog.texts.insert(text);
}
void orx_sci_UntrackText(char* text) { parseLog.texts.erase(text); }

void orx_sci_LogReferenced(Symbol* sym) {
  if (parseLog.active && !sym->referenced && !orx_sci_SymbolIsNew(sym))
    parseLog.referenced.push_back(sym);
}

void orx_sci_TrackNamespace(Namespace* ns) {
  if (parseLog.active) parseLog.namespaces.push_back(ns);
}

void orx_sci_UntrackNamespace(Namespace* ns) {
  for (Namespace*& n : parseLog.namespaces)
    if (n == ns) n = nullptr;
}

void orx_sci_SaveFunctionState(Symbol* f) {
  if (parseLog.active && !orx_sci_SymbolIsNew(f)) {
    parseLog.functions.push_back({f, f->locNs, f->nFormals, f->formals, f->body, f->storage, f->exFun});
  } else {
    releaseFunctionParts(f->locNs, f->formals, f->body);
  }
  f->locNs = nullptr;
  f->formals = nullptr;
  f->body = nullptr;
}

static void commitParse() {
  for (const SavedFunction& s : parseLog.functions)
    releaseFunctionParts(s.locNs, s.formals, s.body);
  parseLog = ParseLog{};
}

static void rollbackParse(Namespace* active, Symbol* mark, Node* init, Node* exit) {
  gActiveNamespace = active;
  for (auto it = parseLog.functions.rbegin(); it != parseLog.functions.rend(); ++it) {
    Symbol* f = it->func;
    free(f->formals);  // the new local namespace and body are swept below
    f->locNs = it->locNs;
    f->nFormals = it->nFormals;
    f->formals = it->formals;
    f->body = it->body;
    f->storage = it->storage;
    f->exFun = it->exFun;
  }
  parseLog.functions.clear();
  for (Symbol* s : parseLog.referenced) s->referenced = 0;
  SymtabDeleteAfter(active->symtab, mark);
  NodeDeleteExcept(active->initCode, init);
  active->initCode = init;
  NodeDeleteExcept(active->exitCode, exit);
  active->exitCode = exit;
  // Local namespaces the failed text opened but never handed to a function.
  for (Namespace* ns : parseLog.namespaces) {
    if (!ns) continue;
    releaseFunctionParts(ns, nullptr, nullptr);
  }
  // Nodes built but never attached to anything that survives.
  std::vector<Node*> orphans(parseLog.nodes.begin(), parseLog.nodes.end());
  for (Node* n : orphans) orx_sci_NodeReleaseShallow(n);
  for (char* t : parseLog.texts) free(t);
  parseLog = ParseLog{};
  orx_sci_reset_parser_after_syntax_error();
}

// ---- Escape masks and text replacement ----------------------------------------

int orx_sci_Replace(char** text, const char* search, const char* replacement) {
  int count = 0;
  size_t sl = strlen(search), rl = strlen(replacement);
  if (sl == 0) return 0;
  for (;;) {
    char* hit = strstr(*text, search);
    if (!hit) return count;
    size_t before = static_cast<size_t>(hit - *text);
    size_t total = strlen(*text) - sl + rl;
    auto* tmp = static_cast<char*>(malloc(total + 1));
    ORX_SCI_CHECK(tmp, "tmp");
    memcpy(tmp, *text, before);
    memcpy(tmp + before, replacement, rl);
    strcpy(tmp + before + rl, hit + sl);
    free(*text);
    *text = tmp;
    count++;
  }
}

char* orx_sci_MaskedCode(const char* text) {
  char* t = strdup(text);
  ORX_SCI_CHECK(t, "masked");
  orx_sci_Replace(&t, "\\", "%%b");
  orx_sci_Replace(&t, "\n", "%%n");
  orx_sci_Replace(&t, "\"", "%%q");
  return t;
}

char* orx_sci_UnmaskedCode(const char* text) {
  char* t = strdup(text);
  ORX_SCI_CHECK(t, "unmasked");
  orx_sci_Replace(&t, "%%q", "\"");
  orx_sci_Replace(&t, "%%n", "\n");
  orx_sci_Replace(&t, "%%b", "\\");
  return t;
}

// ---- Include directories ------------------------------------------------------

void orx_sci_AddIncludePath(const char* dir) {
  if (!dir || !*dir) return;
  size_t old = orx_sci_includePathes ? strlen(orx_sci_includePathes) : 0;
  size_t add = strlen(dir) + 2;
  auto* p = static_cast<char*>(realloc(orx_sci_includePathes, old + add + 1));
  ORX_SCI_CHECK(p, "orx_sci_includePathes");
  orx_sci_includePathes = p;
  snprintf(p + old, add + 1, "%s/\n", dir);
}

void orx_sci_ClearIncludePathes() {
  free(orx_sci_includePathes);
  orx_sci_includePathes = nullptr;
}

int isAlNum(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ---- Includes -----------------------------------------------------------------

static bool alreadyIncluded(const char* included, const char* name) {
  // Whole lines only: "x.h" is not taken for an earlier "dir/x.h".
  size_t nl = strlen(name);
  for (const char* p = included; p && *p;) {
    const char* eol = strchr(p, '\n');
    size_t len = eol ? static_cast<size_t>(eol - p) : strlen(p);
    if (len == nl && strncmp(p, name, nl) == 0) return true;
    if (!eol) break;
    p = eol + 1;
  }
  return false;
}

// What a path names when an include finds it: nothing (the search goes
// on), a regular file (opened), or something else, which is refused: a
// directory has no text, a device or FIFO may give text without end or
// keep the open waiting for a writer. A file there that cannot be opened
// (no permission) ends the search too: it is the file meant.
enum class Found { Nothing, File, NotAFile, Unreadable };

static int includeOpenError = 0;

static Found findInclude(const char* path, FILE** f) {
  struct stat st;
  if (stat(path, &st) != 0) return Found::Nothing;
  if (!S_ISREG(st.st_mode)) return Found::NotAFile;
  *f = orx_sci_fopen(path, "rb");
  if (*f) return Found::File;
  includeOpenError = errno;
  return Found::Unreadable;
}

static Found openInclude(const char* name, char* path, size_t pathSize, FILE** f) {
  snprintf(path, pathSize, "%s", name);
  Found found = findInclude(path, f);
  if (found != Found::Nothing) return found;
  for (const char* p = orx_sci_includePathes; p && *p;) {
    const char* eol = strchr(p, '\n');
    size_t len = eol ? static_cast<size_t>(eol - p) : strlen(p);
    if (len == 0 || len > 510) break;
    snprintf(path, pathSize, "%.*s%s", static_cast<int>(len), p, name);
    path[510] = '\0';
    found = findInclude(path, f);
    if (found != Found::Nothing) return found;
    if (!eol) break;
    p = eol + 1;
  }
  return Found::Nothing;
}

namespace {

// A script text with its includes is at most this long: real scripts are
// kilobytes, and a file that grows without end (or a huge one named by
// mistake) must not take the memory.
constexpr size_t kTextLimit = size_t{16} << 20;
// Bytes read between two questions whether Ctrl-C asked to stop.
constexpr size_t kInterruptPoll = size_t{1} << 16;

bool readInterrupted = false;

enum class Read { Done, TooLong, Interrupted };

// Reads f to its end through get, at most room bytes; the text is
// terminated (its length in *length) whatever the result.
template <class Get>
Read readBounded(FILE* f, size_t room, Get get, char** text, size_t* length) {
  size_t cap = 4096, n = 0;
  auto* buf = static_cast<char*>(malloc(cap));
  ORX_SCI_CHECK(buf, "buffer");
  Read result = Read::Done;
  for (int c; (c = get(f)) != EOF;) {
    if (n >= room) {
      result = Read::TooLong;
      break;
    }
    if (n % kInterruptPoll == kInterruptPoll - 1 && orx_sci_interrupt && orx_sci_interrupt()) {
      readInterrupted = true;
      result = Read::Interrupted;
      break;
    }
    if (n + 1 >= cap) {
      cap *= 2;
      auto* grown = static_cast<char*>(realloc(buf, cap));
      ORX_SCI_CHECK(grown, "buffer");
      buf = grown;
    }
    buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  // A file's byte-order mark is no character of the script.
  if (n >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) {
    memmove(buf, buf + 3, n - 2);
    n -= 3;
  }
  *text = buf;
  *length = n;
  return result;
}

}  // namespace

bool orx_sci_ParseReadInterrupted() { return readInterrupted; }

static bool unscrambleInclude(char* content, int64_t length) {
  if (n_encks == 0) orx_sci_AddDecryptionKey(nullptr);
  auto* bytes = reinterpret_cast<unsigned char*>(content);
  for (int k = n_encks - 1; k >= 0; k--) {
    if (length == 0) return false;
    orx_sci_unscramble(length, bytes, encks[k]);
    if (length >= 12 && strncmp(content, "//ENC-START\n", 12) == 0) return true;
    orx_sci_scramble(length, bytes, encks[k]);
  }
  return false;
}

int orx_sci_ResolveInclude(char** text, int64_t pos, char** included) {
  char* line = *text + pos;
  char* eol = strchr(line, '\n');
  if (!eol) {
    orx_sci_msg("#include: no end of line found\n");
    return 1;
  }
  char* q1 = static_cast<char*>(memchr(line, '"', static_cast<size_t>(eol - line)));
  if (!q1) {
    orx_sci_msg("no quoted filename after #include\n");
    return 1;
  }
  char* q2 = static_cast<char*>(memchr(q1 + 1, '"', static_cast<size_t>(eol - q1 - 1)));
  if (!q2) {
    orx_sci_msg("ending quote missing in #include statement\n");
    return 1;
  }
  std::string name(q1 + 1, q2);
  if (alreadyIncluded(*included, name.c_str())) {
    memcpy(line, "//_ignr_", 8);
    return 0;
  }
  // The driver prints the line up to here on failure: end it after the name.
  auto failAfterName = [&]() {
    *q2 = '\0';
    return 1;
  };
  if (name.size() > 511) {
    orx_sci_msg("include file name '%s' too long!\n", name.c_str());
    return failAfterName();
  }
  // A chain of many small includes never reaches a read's own question.
  if (orx_sci_interrupt && orx_sci_interrupt()) {
    readInterrupted = true;
    orx_sci_msg("reading include file '%s' interrupted!\n", name.c_str());
    return failAfterName();
  }
  char path[1024];
  FILE* f = nullptr;
  const Found found = openInclude(name.c_str(), path, sizeof path, &f);
  if (found == Found::NotAFile) {
    orx_sci_msg("include file '%s' is not a regular file!\n", path);
    return failAfterName();
  }
  if (found == Found::Unreadable) {
    orx_sci_msg("cannot open include file '%s': %s\n", path, strerror(includeOpenError));
    return failAfterName();
  }
  if (!f) {
    orx_sci_msg("cannot open include file '%s' in any of the following include directories:\n%s\n",
                name.c_str(), orx_sci_includePathes ? orx_sci_includePathes : ".");
    return failAfterName();
  }
  size_t il = *included ? strlen(*included) : 0;
  auto* grown = static_cast<char*>(realloc(*included, il + name.size() + 2));
  ORX_SCI_CHECK(grown, "buffer");
  *included = grown;
  snprintf(grown + il, name.size() + 2, "%s\n", name.c_str());
  char* content = nullptr;
  size_t read = 0;
  const size_t now = strlen(*text);
  const size_t room = now < kTextLimit ? kTextLimit - now : 0;
  // A file known to be too long is not read first.
  struct stat st;
  const bool tooLong = fstat(fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) > room;
  const Read result =
      tooLong ? Read::TooLong : readBounded(f, room, orx_sci_fgetc, &content, &read);
  orx_sci_fclose(f);
  if (result != Read::Done) {
    if (result == Read::TooLong)
      orx_sci_msg("include file '%s' makes the script text longer than %zu bytes!\n", path,
                  kTextLimit);
    else
      orx_sci_msg("reading include file '%s' interrupted!\n", path);
    free(content);
    return failAfterName();
  }
  const int64_t length = static_cast<int64_t>(read);
  size_t pl = strlen(path);
  if (pl > 4 && strcmp(path + pl - 4, ".enc") == 0 && !unscrambleInclude(content, length)) {
    orx_sci_msg("Sorry, no matching key to decrypt '%s'\n", path);
    free(content);
    return failAfterName();
  }
  size_t before = static_cast<size_t>(pos);
  size_t after = strlen(q2 + 1);
  auto* resolved = static_cast<char*>(malloc(before + static_cast<size_t>(length) + after + 1));
  ORX_SCI_CHECK(resolved, "resolved");
  memcpy(resolved, *text, before);
  memcpy(resolved + before, content, static_cast<size_t>(length));
  memcpy(resolved + before + length, q2 + 1, after + 1);
  free(content);
  free(*text);
  *text = resolved;
  return 0;
}

// Finds the first directive at or after position from that stands at the
// start of the text or after a line feed; from is 0 or a line start.
static char* findDirective(char* text, const char* word, size_t from = 0) {
  size_t wl = strlen(word);
  if (from == 0 && strncmp(text, word, wl) == 0) return text;
  for (char* p = strchr(text + (from ? from - 1 : 0), '\n'); p; p = strchr(p + 1, '\n'))
    if (strncmp(p + 1, word, wl) == 0) return p + 1;
  return nullptr;
}

static void printLine(const char* from) {
  const char* eol = strchr(from, '\n');
  int len = eol ? static_cast<int>(eol - from) : static_cast<int>(strlen(from));
  orx_sci_msg("line: %.*s\n", len, from);
}

// ---- Definitions --------------------------------------------------------------

namespace {

// Definitions may feed each other (a value using earlier keys, a value that
// makes new definition lines), so a few lines can ask for exponential text.
// Growth and the bytes passed over are bounded well above what real scripts
// need (they add kilobytes), and low enough that no text keeps the
// preprocessor, or the parse of what it made, busy for as much as a second.
constexpr size_t kDefineGrowthLimit = size_t{1} << 20;
constexpr uint64_t kDefineWorkLimit = uint64_t{1} << 24;

struct DefineState {
  size_t length = 0;     // of the working text
  size_t sizeLimit = 0;  // the working text may not grow beyond this
  uint64_t work = 0;     // bytes searched, examined and copied so far
};

// The text being rebuilt once a value longer than its key is inserted: the
// final text up to the scan start, grown by doubling.
struct GrowBuffer {
  char* data = nullptr;
  size_t size = 0;
  size_t cap = 0;
  void append(const char* from, size_t n) {
    if (size + n + 1 > cap) {
      size_t want = cap ? cap : 4096;
      while (want < size + n + 1) want *= 2;
      auto* grown = static_cast<char*>(realloc(data, want));
      ORX_SCI_CHECK(grown, "tmp");
      data = grown;
      cap = want;
    }
    memcpy(data + size, from, n);
    size += n;
    data[size] = '\0';
  }
};

bool isWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

static bool defineFailed(const char* line, const char* why) {
  printLine(line);
  orx_sci_msg("%s", why);
  return false;
}

// Processes the "#define" at position d; false when the definition is invalid
// or its substitution exceeds the bounds.
//
// The text before the scan start is final, and a value no longer than its key
// is copied over the key in place, so the text is rebuilt only once per
// definition: src holds the unfinished rest from s on, out (once a longer
// value was inserted) the finished text before it.
// memmem over n bytes from from, in windows: a sanitizer marks the whole
// range it is given as read on every call, so one call over all the rest
// of the text for each hit would make a text of many hits quadratic.
static char* findKey(char* from, size_t n, const char* key, size_t kl) {
  constexpr size_t kWindow = 4096;
  for (size_t at = 0; at + kl <= n;) {
    const size_t w = std::min(n - at, kWindow + kl - 1);
    if (void* hit = memmem(from + at, w, key, kl)) return static_cast<char*>(hit);
    if (at + w >= n) return nullptr;
    at += w - (kl - 1);
  }
  return nullptr;
}

static bool processDefine(char** text, size_t d, DefineState* st) {
  char* t = *text;
  char* eol = strchr(t + d, '\n');
  if (!eol) return defineFailed(t + d, "incomplete define!\n");
  size_t lf = static_cast<size_t>(eol - t);
  size_t k = d + 7;
  while (t[k] == ' ' || t[k] == '\t') k++;
  if (k >= lf || t[k] == '\0') return defineFailed(t + d, "incomplete define!\n");
  size_t keyEnd = k;
  while (t[keyEnd] != ' ' && t[keyEnd] != '\t' && t[keyEnd] != '\n' && t[keyEnd]) keyEnd++;
  std::string key(t + k, t + keyEnd);
  size_t v = keyEnd;
  while (t[v] == ' ' || t[v] == '\t') v++;
  if (v > lf || t[v] == '\0') return defineFailed(t + d, "incomplete define!\n");
  std::string value(t + v, t + lf);
  // The carriage return of a CR LF line end is part of the line end, not of
  // the value: substituted into a line it would count as a line of its own.
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value == key) {
    printLine(t + d);
    orx_sci_msg("invalid define: value must not be identical to key!\n");
    return false;
  }
  memcpy(t + d, "//_DEF_", 7);
  st->work += lf - d;

  char* src = t;
  const size_t len = st->length;
  const size_t kl = key.size(), vl = value.size();
  GrowBuffer out;
  size_t s = lf;                 // scan start: everything before it is final
  size_t q = lf;                 // where the next search begins
  size_t sepScan = lf;           // word breaks are known below this position
  size_t lastBreak = SIZE_MAX;   // the last word break below sepScan
  const char* failure = nullptr;
  auto moveScanStart = [&](size_t to) {
    if (out.data) out.append(src + s, to - s);
    s = to;
    q = to;
  };
  for (;;) {
    if (st->work > kDefineWorkLimit) {
      failure = "define expansion needs too much work!\n";
      break;
    }
    // Bounded by the known length: a search must not measure the rest of
    // the text again for every hit.
    char* hit = findKey(src + q, len - q, key.data(), kl);
    if (!hit) {
      st->work += len - q;
      break;
    }
    size_t h = static_cast<size_t>(hit - src);
    size_t end = h + kl;
    st->work += end - q + 1;
    int before;
    if (h > s) before = static_cast<unsigned char>(src[h - 1]);
    else if (out.data) before = static_cast<unsigned char>(out.data[out.size - 1]);
    else before = h > 0 ? static_cast<unsigned char>(src[h - 1]) : -1;
    bool whole = (before < 0 || !isAlNum(before)) && !isAlNum(static_cast<unsigned char>(src[end]));
    if (!whole) {
      moveScanStart(end);
      continue;
    }
    // A later definition of the same key takes over from its own line: look
    // at the word before the key, not before the scan start.
    size_t wEnd = h;
    while (wEnd > s && (src[wEnd - 1] == ' ' || src[wEnd - 1] == '\t')) wEnd--;
    st->work += h - wEnd;
    size_t w;
    if (sepScan < s) {
      sepScan = s;
      lastBreak = SIZE_MAX;
    }
    if (sepScan <= wEnd) {
      // Text below sepScan is not changed again, so word breaks found once
      // stay valid: every byte is examined once per definition.
      st->work += wEnd - sepScan;
      for (; sepScan < wEnd; sepScan++)
        if (isWordBreak(src[sepScan])) lastBreak = sepScan;
      w = lastBreak != SIZE_MAX && lastBreak >= s ? lastBreak + 1 : s;
    } else {
      w = wEnd;
      while (w > s && !isWordBreak(src[w - 1])) w--;
      st->work += wEnd - w;
    }
    if (wEnd - w >= 7 && strncmp(src + w, "#define", 7) == 0) break;
    if (vl > kl) {
      if (!out.data) out.append(src, s);
      out.append(src + s, h - s);
      out.append(value.data(), vl);
      st->work += end - s + vl;
      s = end;
      q = end;
      if (out.size + (len - s) > st->sizeLimit) {
        failure = "define expansion grows the text by more than 1 MiB!\n";
        break;
      }
    } else {
      memcpy(src + h, value.data(), vl);
      memset(src + h + vl, ' ', kl - vl);
      st->work += kl;
      // No key began between the scan start and h before this copy, so a
      // new one can only overlap the copied value.
      q = h + 1 >= s + kl ? h + 1 - kl : s;
    }
  }
  if (failure) {
    free(out.data);
    // The line may have grown huge from earlier definitions: show its start.
    memcpy(src + d, "#define", 7);
    int shown = static_cast<int>(lf - d > 200 ? 200 : lf - d);
    orx_sci_msg("line: %.*s%s\n", shown, src + d, lf - d > 200 ? " ..." : "");
    orx_sci_msg("%s", failure);
    return false;
  }
  if (out.data) {
    out.append(src + s, len - s);
    free(src);
    *text = out.data;
    st->length = out.size;
  }
  return true;
}

// Resolves includes, then definitions; false when preprocessing failed.
static bool preprocess(char** work) {
  char* included = nullptr;
  for (;;) {
    char* inc = findDirective(*work, "#include");
    if (!inc) break;
    int64_t pos = inc - *work;
    if (orx_sci_ResolveInclude(work, pos, &included) != 0) {
      printLine(*work + pos);
      orx_sci_msg("invalid #include!\n");
      free(included);
      return false;
    }
  }
  free(included);
  // Text before a definition never changes again, so the search for the next
  // one goes on from there.
  DefineState st;
  st.length = strlen(*work);
  st.sizeLimit = st.length + kDefineGrowthLimit;
  for (size_t from = 0;;) {
    char* def = findDirective(*work, "#define", from);
    if (!def) break;
    from = static_cast<size_t>(def - *work);
    if (!processDefine(work, from, &st)) return false;
  }
  return true;
}

// ---- The driver ---------------------------------------------------------------

// A UTF-8 byte-order mark before the first line (editors write one) is no
// character of the script. A stream that cannot go back is read as it is.
int orx_sci_ParseAny(FILE* stream, const char* text) {
  CreateRootNamespace();
  Namespace* active = gActiveNamespace;
  // The new code would join the initialisation or exit code being run.
  if (active->codeRuns > 0) {
    orx_sci_msg("cannot parse into a namespace whose initialisation or exit code runs\n");
    return 1;
  }
  Symbol* mark = SymtabLastSymbol(active->symtab);
  Node* init = active->initCode;
  Node* exit = active->exitCode;
  if (!orxsciout) orxsciout = stderr;
  curLineNumber = 1;
  curLineText[0] = '\0';
  nSyntaxErrors = 0;
  parsedCode = nullptr;

  char* work = nullptr;
  char* streamText = nullptr;
  bool preprocessFailed = false;
  readInterrupted = false;
  if (text) {
    work = orx_sci_UnmaskedCode(text);
    if (!preprocess(&work)) {
      orx_sci_msg("preprocessing failed\n");
      orx_sci_flush_msg();
      preprocessFailed = true;
    } else {
      curLineNumber = 1;
      parsedCode = work;
      orx_sci_scan_text(work);
    }
  } else if (stream) {
    // Read whole and bounded: a stream may be a device or a pipe that
    // never ends, and Ctrl-C must end the read.
    size_t length = 0;
    const Read result = readBounded(stream, kTextLimit, [](FILE* f) { return getc(f); },
                                    &streamText, &length);
    if (result == Read::Done) {
      orx_sci_scan_bytes(streamText, length);
    } else {
      if (result == Read::TooLong)
        orx_sci_msg("script text longer than %zu bytes!\n", kTextLimit);
      else
        orx_sci_msg("reading the script text interrupted!\n");
      orx_sci_flush_msg();
      preprocessFailed = true;
    }
  }

  if (!preprocessFailed && (text || stream)) {
    parseLog = ParseLog{};
    parseLog.active = true;
    bool ok = orx_sci_TryParse([] {
      if (yyparse() != 0) yyerror("syntax error");
    });
    parseLog.active = false;
    if (ok) {
      garbage_delete();
      commitParse();
    } else {
      rollbackParse(active, mark, init, exit);
    }
    orx_sci_scan_delete();
    if (nSyntaxErrors) {
      orx_sci_msg("%d errors\n", nSyntaxErrors);
      orx_sci_flush_msg();
    }
    if (stream) orx_sci_flush_msg();
  }
  free(work);
  free(streamText);
  curLineNumber = -1;
  parsedCode = nullptr;
  return nSyntaxErrors + (preprocessFailed ? 1 : 0);
}

int orx_sci_Parse(FILE* stream) { return orx_sci_ParseAny(stream, nullptr); }
int orx_sci_ParseString(const char* text) { return orx_sci_ParseAny(nullptr, text); }
