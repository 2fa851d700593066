// TQ_Attribute: one node of a class's attribute-definition tree, parsed from
// tab-indented text (a line is "id" or "id:value", children one tab deeper, a
// backslash before the line end continues the line), and the read-only queries
// the object framework asks of such a tree.
//
// Trees are built once and live until the process ends: nodes are never freed,
// and a base class's tree is shared as the last child of every derived tree.
#pragma once

#include "TQ_List.h"
#include "TQ_String.h"

class TQ_Attribute {
 public:
  TQ_String id;     // the line's text up to its first ':'
  TQ_String value;  // the text after that ':', continuation indentation folded
  TQ_List<const TQ_Attribute*> children;  // text order; the base tree last

  // Parses the node whose line starts at text, with its subtree. depth is the
  // number of tabs before the id (0 for a whole attribute text); at depth 0 a
  // non-null base is appended, not copied, as the last child. Text after the
  // root's subtree is ignored. A text whose last line lacks its newline is read
  // as if it had one; a node line that never ends (no line at all, or the text
  // ends inside a continued line) is fatal.
  TQ_Attribute(const char* text, const TQ_Attribute* base, int depth);

  // The first direct child whose id is name, or null.
  const TQ_Attribute* Component(const TQ_String& name) const;
  // Component k (from 0) of the '.'-separated id; "" when there is none.
  TQ_String Id(int k) const;

  // Pre-order searches over the whole tree, base trees included; null when
  // nothing matches.
  const TQ_Attribute* Attribute(const TQ_String& typeName) const;     // Id(1) == typeName
  const TQ_Attribute* AttributeOfSetCmd(const TQ_String& cmd) const;  // "set" child == cmd
  const TQ_Attribute* SubAttribute(const TQ_String& cmd) const;       // value or "set" == cmd

  // The lists below are appended to, never cleared.

  // Every node whose Id(0) occurs inside text, in pre-order.
  void GetAttributesOfType(const TQ_String& text, TQ_List<const TQ_Attribute*>& list) const;
  // This class node, its base, the base's base ...: the chain of last children
  // while ids begin with "obj.".
  void GetObjHierarchy(TQ_List<const TQ_Attribute*>& list) const;

  // The nodes from this one down to the first pre-order match, both included;
  // empty when nothing matches. kind "get" matches a node whose value is cmd,
  // "set" one whose "set" child is cmd, and any kind matches Id(0) == kind with
  // Id(1) == cmd.
  TQ_List<const TQ_Attribute*> AttributePathToCmd(const TQ_String& cmd,
                                                  const TQ_String& kind) const;
  // Id(1) of the nearest "obj" node above (or at) the node carrying set
  // command cmd; "" when there is none.
  TQ_String ObjectTypeOfSetCmd(const TQ_String& cmd) const;

  // Non-empty values of the nodes with Id(0) == kind, pre-order, skipping the
  // base object's tree (Id(1) "Object").
  void GetIdsOfTypeRec(const TQ_String& kind, TQ_List<TQ_String>& list) const;
  // Values of the "set" children, skipping the base object's tree.
  void GetSetCmds(TQ_List<TQ_String>& list) const;
  // Splits the id at '.' into list; returns the list's count afterwards.
  int GetTokens(TQ_List<TQ_String>& list) const;

  // Writes the subtree to standard output, one node a line, indent tabs deep.
  void Print(int indent) const;
  // Number of nodes below this one (shared base trees counted in full).
  int NumAttributes() const;

 private:
  struct Source;  // the whole text being parsed
  TQ_Attribute(const Source& src, const char* line, const TQ_Attribute* base, int depth);
  void parse(const Source& src, const char* line, const TQ_Attribute* base, int depth);
};
