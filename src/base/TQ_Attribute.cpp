// The attribute-definition parser and the queries on its trees.
//
// Every character test is bounded by the end of the text and, for the
// indentation tests, by the end of the physical line being tested, so odd text
// (empty lines, short lines inside a tree) ends a node's children instead of
// reading into the following lines.
#include "TQ_Attribute.h"

#include <cstdio>
#include <cstring>
#include <string>

struct TQ_Attribute::Source {
  const char* begin;
  const char* end;      // the terminating NUL
  bool virtualNewline;  // the last line lacks its newline: read as if present
};

namespace {

// The newline that ends the logical line starting at start: the first one not
// directly preceded by a backslash; end stands for a missing final
// newline. Null when the line never ends.
const char* lineEnd(const char* begin, const char* end, bool virtualNewline, const char* start) {
  for (const char* p = start; p < end; p++) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!p) break;
    if (p == begin || p[-1] != '\\') return p;
  }
  if (virtualNewline && end[-1] != '\\') return end;
  return nullptr;
}

// Start of the physical line after the one containing p; end when none.
const char* nextPhysicalLine(const char* p, const char* end) {
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  return nl ? nl + 1 : end;
}

// Character k of the physical line starting at line; NUL past the line's end.
char charAt(const char* line, const char* end, int k) {
  for (int i = 0; i < k; i++, line++) {
    if (line >= end || *line == '\n') return '\0';
  }
  return (line < end && *line != '\n') ? *line : '\0';
}

// The value with every run of tabs directly after a newline removed.
TQ_String foldedValue(const char* p, const char* e) {
  std::string out;
  out.reserve(static_cast<size_t>(e - p));
  while (p < e) {
    char c = *p++;
    out.push_back(c);
    if (c == '\n') {
      while (p < e && *p == '\t') p++;
    }
  }
  return TQ_String(out.c_str());
}

bool beginsWithObj(const TQ_String& id) { return std::strncmp(id.c_str(), "obj.", 4) == 0; }

bool findPath(const TQ_Attribute* n, const TQ_String& cmd, const TQ_String& kind,
              TQ_List<const TQ_Attribute*>& path) {
  path.Append(n);
  bool match = false;
  if (kind == "get" && n->value == cmd) {
    match = true;
  } else if (kind == "set") {
    const TQ_Attribute* set = n->Component("set");
    match = set && set->value == cmd;
  }
  if (!match) match = n->Id(0) == kind && n->Id(1) == cmd;
  if (match) return true;
  for (int i = 0; i < n->children.count; i++) {
    if (findPath(n->children.data[i], cmd, kind, path)) return true;
  }
  path.count--;
  return false;
}

}  // namespace

TQ_Attribute::TQ_Attribute(const char* text, const TQ_Attribute* base, int depth) {
  TQ_ASSERT(text);
  size_t n = std::strlen(text);
  Source src{text, text + n, n > 0 && text[n - 1] != '\n'};
  parse(src, text, base, depth);
}

TQ_Attribute::TQ_Attribute(const Source& src, const char* line, const TQ_Attribute* base,
                           int depth) {
  parse(src, line, base, depth);
}

void TQ_Attribute::parse(const Source& src, const char* line, const TQ_Attribute* base, int depth) {
  if (line < src.end && *line == '\n') line++;
  const char* le = lineEnd(src.begin, src.end, src.virtualNewline, line);
  if (!le) TQ_FATAL("invalid attribute string:" << line);

  // The parent has checked the indentation; never let the id start past the line end.
  const char* idStart = line;
  for (int i = 0; i < depth && idStart < le; i++) idStart++;
  const char* colon =
      static_cast<const char*>(std::memchr(idStart, ':', static_cast<size_t>(le - idStart)));
  if (colon) {
    id = TQ_String(idStart, colon);
    value = foldedValue(colon + 1, le);
  } else {
    id = TQ_String(idStart, le);
  }

  // Child lines carry a tab at column depth and none at depth + 1; the lines
  // after a child with a tab at depth + 1 are its subtree or its continuation.
  const char* scan = le < src.end ? le + 1 : src.end;
  while (scan < src.end) {
    if (charAt(scan, src.end, depth) != '\t' || charAt(scan, src.end, depth + 1) == '\t') break;
    children.Append(new TQ_Attribute(src, scan, nullptr, depth + 1));
    scan = nextPhysicalLine(scan, src.end);
    while (scan < src.end && charAt(scan, src.end, depth + 1) == '\t') {
      scan = nextPhysicalLine(scan, src.end);
    }
  }
  if (depth == 0 && base) children.Append(base);
}

const TQ_Attribute* TQ_Attribute::Component(const TQ_String& name) const {
  for (int i = 0; i < children.count; i++) {
    if (children.data[i]->id == name) return children.data[i];
  }
  return nullptr;
}

TQ_String TQ_Attribute::Id(int k) const {
  if (k < 0) return TQ_String();
  const char* s = id.c_str();
  for (int i = 0; i < k; i++) {
    s = std::strchr(s, '.');
    if (!s) return TQ_String();
    s++;
  }
  const char* e = std::strchr(s, '.');
  if (!e) e = s + std::strlen(s);
  return TQ_String(s, e);
}

const TQ_Attribute* TQ_Attribute::Attribute(const TQ_String& typeName) const {
  if (Id(1) == typeName) return this;
  for (int i = 0; i < children.count; i++) {
    if (const TQ_Attribute* a = children.data[i]->Attribute(typeName)) return a;
  }
  return nullptr;
}

const TQ_Attribute* TQ_Attribute::AttributeOfSetCmd(const TQ_String& cmd) const {
  const TQ_Attribute* set = Component("set");
  if (set && set->value == cmd) return this;
  for (int i = 0; i < children.count; i++) {
    if (const TQ_Attribute* a = children.data[i]->AttributeOfSetCmd(cmd)) return a;
  }
  return nullptr;
}

const TQ_Attribute* TQ_Attribute::SubAttribute(const TQ_String& cmd) const {
  const TQ_Attribute* set = Component("set");
  if (value == cmd || (set && set->value == cmd)) return this;
  for (int i = 0; i < children.count; i++) {
    if (const TQ_Attribute* a = children.data[i]->SubAttribute(cmd)) return a;
  }
  return nullptr;
}

void TQ_Attribute::GetAttributesOfType(const TQ_String& text,
                                       TQ_List<const TQ_Attribute*>& list) const {
  if (std::strstr(text.c_str(), Id(0).c_str())) list.Append(this);
  for (int i = 0; i < children.count; i++) children.data[i]->GetAttributesOfType(text, list);
}

void TQ_Attribute::GetObjHierarchy(TQ_List<const TQ_Attribute*>& list) const {
  for (const TQ_Attribute* n = this; n && beginsWithObj(n->id);) {
    list.Append(n);
    n = n->children.count > 0 ? n->children.data[n->children.count - 1] : nullptr;
  }
}

TQ_List<const TQ_Attribute*> TQ_Attribute::AttributePathToCmd(const TQ_String& cmd,
                                                              const TQ_String& kind) const {
  TQ_List<const TQ_Attribute*> path;
  findPath(this, cmd, kind, path);
  return path;
}

TQ_String TQ_Attribute::ObjectTypeOfSetCmd(const TQ_String& cmd) const {
  TQ_List<const TQ_Attribute*> path = AttributePathToCmd(cmd, "set");
  for (int i = path.count - 1; i >= 0; i--) {
    if (path.data[i]->Id(0) == "obj") return path.data[i]->Id(1);
  }
  return TQ_String();
}

void TQ_Attribute::GetIdsOfTypeRec(const TQ_String& kind, TQ_List<TQ_String>& list) const {
  if (Id(1) == "Object") return;
  if (Id(0) == kind && value.c_str()[0] != '\0') list.Append(value);
  for (int i = 0; i < children.count; i++) children.data[i]->GetIdsOfTypeRec(kind, list);
}

void TQ_Attribute::GetSetCmds(TQ_List<TQ_String>& list) const {
  if (Id(1) == "Object") return;
  for (int i = 0; i < children.count; i++) {
    const TQ_Attribute* c = children.data[i];
    if (c->id == "set") {
      list.Append(c->value);
    } else {
      c->GetSetCmds(list);
    }
  }
}

int TQ_Attribute::GetTokens(TQ_List<TQ_String>& list) const { return id.Split('.', list); }

void TQ_Attribute::Print(int indent) const {
  for (int i = 0; i < indent; i++) std::fputc('\t', stdout);
  std::fputs("id:", stdout);
  std::fputs(id.c_str(), stdout);
  if (value.c_str()[0] != '\0') {
    std::fputs(" cmd:", stdout);
    std::fputs(value.c_str(), stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  for (int i = 0; i < children.count; i++) children.data[i]->Print(indent + 1);
}

int TQ_Attribute::NumAttributes() const {
  int n = 0;
  for (int i = 0; i < children.count; i++) n += 1 + children.data[i]->NumAttributes();
  return n;
}
