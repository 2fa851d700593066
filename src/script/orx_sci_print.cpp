// Listings for inspection: node descriptions, indented tree dumps and source
// code regenerated from a tree, all written through the message sink.
#include <cstring>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

// Turns syntax tree nodes into text in two forms: an indented dump that shows the structure, and
// source code rebuilt from templates in which a $ marks the place of an argument. Both walk the
// tree recursively from a given node and leave it unchanged. The code form asks for an operator's
// template, fills the slots by printing the arguments, and closes any bracket the template left
// open. Output goes piece by piece through the global message function, so the same walk can fill
// a caller's buffer once that function is redirected.
static const char* const tokenNames[] = {
    "EXTERN", "STATIC", "NULL_T",  "EOF_T",   "PTR_T",   "RESIZE",  "EXEC",    "FUNCADDR",
    "FUNCCALL", "IQSORT", "BREAK", "CONTINUE", "RETURN", "TEXT_LIT", "CHAR",   "INTEGER",
    "FLOATING", "SYMBOL", "FOR",   "WHILE",   "IF",      "PRINT",   "PRINTF",  "FPRINTF",
    "SPRINTF", "SCANF",  "FSCANF", "SSCANF",  "IFX",     "ELSE",    "ADD",     "SUB",
    "MULT",    "DIV",    "OR",     "AND",     "GE",      "LE",      "EQ",      "NE",
    "**",      "UPLUS",  "UMINUS", "INC_PRE", "DEC_PRE", "INC",     "DEC",     "DATA_TYPE",
    "CAST",    "NONZERO"};
// Token codes 257 to 306 index the table directly, which makes 50 entries. The check catches a
// missing or extra name but not a wrong order, so a token inserted in the middle needs its name at
// the same place.
static_assert(sizeof(tokenNames) / sizeof(tokenNames[0]) == 306 - 257 + 1);

const char* OprName(int code) {
  // The bounds keep the index within 0 to 49: 257 gives "EXTERN" and 306 gives "NONZERO".
  if (code < 257 || code > 306) return "?";
  return tokenNames[code - 257];
}

// Besides $ slots, the last character of a template carries meaning: a final ( or { is closed by
// printTemplated after the last argument, and a final } tells NodeIsBlocked that no semicolon is
// needed.
const char* OprCode(Node* n) {
  switch (n->opr) {
    case '!': return "!$";
    case '%': return "$ % $";
    case '*': return "$ * $";
    case '/': return "$ / $";
    case '+': return "($ + $)";
    case '-': return "($ - $)";
    case '.': return "($ . $)";
    case '^': return "($ ^ $)";
    case '|': return "|$|";
    case ';': return "$;\n$;\n";
    case CAST: return "$";
    case '<': return "$ < $";
    case '>': return "$ > $";
    // With two arguments this is a plain assignment. Any other count takes the open-brace form,
    // where the first argument fills the slot and the rest become a comma-separated list.
    case '=': return n->nArgs == 2 ? "$ = $" : "$ = {";
    case RETURN: return n->nArgs > 0 ? "return(" : "return";
    // Two arguments are condition and body; otherwise the template has a third slot for the else
    // branch.
    case IF: return n->nArgs == 2 ? "if($) $" : "if($){\n$}else{\n$}";
    case FOR: return "for($; $; $){\n$}";
    case WHILE: return "while($){\n$}";
    case BREAK: return "break";
    case CONTINUE: return "continue";
    case PRINT: return "print ";
    case PRINTF: return "printf(";
    case FPRINTF: return "fprintf(";
    case SPRINTF: return "sprintf(";
    case SCANF: return "scanf(";
    case FSCANF: return "fscanf(";
    case SSCANF: return "sscanf(";
    case RESIZE: return "resize(";
    case EXEC: return "exec(";
    case FUNCADDR: return "func_addr(";
    case FUNCCALL: return "func_call(";
    case IQSORT: return "iqsort(";
    case ADD: return "$ += $";
    case SUB: return "$ -= $";
    case MULT: return "$ *= $";
    case DIV: return "$ /= $";
    case AND: return "$ && $";
    case OR: return "$ || $";
    case GE: return "$ >= $";
    case LE: return "$ <= $";
    case EQ: return "$ == $";
    case NE: return "$ != $";
    case POW: return "($ ** $)";
    case UPLUS: return "+$";
    case UMINUS: return "-$";
    case INC_PRE: return "++$";
    case DEC_PRE: return "--$";
    case INC: return "$++";
    case DEC: return "$--";
    case NONZERO: return "$ != 0";
    case EXTERN: return "extern";
    case NULL_T: return "NULL";
    case EOF_T: return "EOF";
    case PTR_T: return "FILE/FUNC ";
    default: return "?(";
  }
}

const char* NodeTypeName(Node* n) {
  // One static buffer serves all single-character operators, so the returned text is overwritten
  // by the next such call; use it before asking for another name.
  static char oneChar[2];
  switch (n->type) {
    case NT_DUMMY: return "dummy";
    case NT_CONST: return "const";
    case NT_VARIABLE: return "variable";
    case NT_ARRAY: return "array";
    case NT_SUBARR: return "sub-array";
    case NT_CALL: return "function call";
    case NT_OPERATOR:
      if (n->opr > 255) return OprName(n->opr);
      snprintf(oneChar, sizeof oneChar, "%c", n->opr);
      return oneChar;
    default: return "UNKNOWN";
  }
}

// Tells the sequence printer whether a statement already ends itself. A loop or an if with else
// ends in } and gets no semicolon, while an if without else ends in its body's slot and does get
// one.
int NodeIsBlocked(Node* n) {
  if (n->type != NT_OPERATOR) return 0;
  if (n->opr == ';') return 1;
  const char* t = OprCode(n);
  size_t len = strlen(t);
  return len > 0 && t[len - 1] == '}';
}

static bool isStringLiteral(Node* n) {
  // Literals are recognised only by this piece of the symbol's name, so the test must change along
  // with the naming of such symbols. Their text is read from the symbol's address.
  return n->type == NT_ARRAY && strstr(n->value.sym->name, "const_char_") != nullptr;
}

void NodePrint(Node* n) {
  orx_sci_msg("node %p: type %s, data type %s, ex %p\n", static_cast<void*>(n), NodeTypeName(n),
              DataTypeName(n->dataType), reinterpret_cast<void*>(n->ex));
  if (n->type == NT_VARIABLE)
    orx_sci_msg("variable '%s', sym %p\n", n->value.sym->name, static_cast<void*>(n->value.sym));
  else if (n->type == NT_ARRAY)
    orx_sci_msg("array '%s', sym %p\n", n->value.sym->name, static_cast<void*>(n->value.sym));
  else if (n->type == NT_INTERNAL_PTR)
    orx_sci_msg("internal pointer: %p\n", n->value.p);
}

// Each level indents by two spaces, and children are printed one level deeper. A null node prints
// nothing, so absent arguments leave no line.
void NodePrintTree(Node* n, int depth) {
  if (!n) return;
  for (int i = 0; i < depth; i++) orx_sci_msg("  ");
  switch (n->type) {
    case NT_CONST:
      orx_sci_msg("CONST ");
      switch (n->dataType) {
        case T_CHAR: orx_sci_msg("CHAR %c", n->value.c); break;
        case T_INT: orx_sci_msg("INT %d", n->value.i); break;
        case T_FLOAT: orx_sci_msg("FLOAT %g", static_cast<double>(n->value.f)); break;
        case T_DOUBLE: orx_sci_msg("DOUBLE %g", n->value.d); break;
        case T_POINTER: orx_sci_msg("PTR %p", n->value.p); break;
        default: break;
      }
      orx_sci_msg("\n");
      break;
    case NT_VARIABLE:
      orx_sci_msg("VAR '%s'\n", n->value.sym->name);
      break;
    case NT_ARRAY:
      if (isStringLiteral(n))
        orx_sci_msg("CONST STRING '%s'\n", static_cast<const char*>(n->value.sym->addr));
      else
        orx_sci_msg("ARRAY '%s'\n", n->value.sym->name);
      break;
    case NT_SUBARR:
      orx_sci_msg("ARRAY ELEMENT []\n");
      NodePrintTree(n->base, depth + 1);
      NodePrintTree(n->index, depth + 1);
      break;
    case NT_OPERATOR:
      orx_sci_msg("%s\n", NodeTypeName(n));
      for (int i = 0; i < n->nArgs; i++) NodePrintTree(n->args[i], depth + 1);
      break;
    case NT_CALL:
      orx_sci_msg("CALL FUNCTION '%s'\n", n->sym->name);
      for (int i = 0; i < n->nArgs; i++) NodePrintTree(n->args[i], depth + 1);
      break;
    default:
      orx_sci_msg("OPR %s, type %d, data type %d\n", NodeTypeName(n), n->type, n->dataType);
      break;
  }
}

static void printQuoted(const char* text) {
  orx_sci_msg("\"");
  for (const char* p = text; *p; p++) {
    // Line feeds and tabs are written as escapes so that a literal stays on one line of the
    // listing.
    if (*p == '\n') orx_sci_msg("\\n");
    else if (*p == '\t') orx_sci_msg("\\t");
    else orx_sci_msg("%c", *p);
  }
  orx_sci_msg("\"");
}

// Writes a piece of a template; an empty message would end the buffer sink.
static void emit(const char* text, size_t len) {
  if (len > 0) orx_sci_msg("%.*s", static_cast<int>(len), text);
}

// Here p is the first template character not yet written. For "($ + $)" the loop writes "(", the
// first argument, " + " and the second, leaving p at ")" for the tail.
static void printTemplated(Node* n) {
  const char* t = OprCode(n);
  const size_t len = strlen(t);
  size_t p = 0;
  for (int i = 0; i < n->nArgs; i++) {
    const char* dollar = p < len ? strchr(t + p, '$') : nullptr;
    if (dollar) {
      size_t d = static_cast<size_t>(dollar - t);
      emit(t + p, d - p);
      NodePrintCode(n->args[i]);
      p = d + 1;
      continue;
    }
    // The slots are used up and only the bracket kept back below remains, so this argument is a
    // further list item.
    if (p + 1 == len) {
      orx_sci_msg(", ");
    } else {
      emit(t + p, len - p);
      // Steps back onto the last character, though it is already written, to remember which
      // bracket is open. "printf(" with two arguments leaves p at 6: the second gets a comma, and
      // the tail then writes ")".
      p = len - 1;
    }
    NodePrintCode(n->args[i]);
  }
  char c = p < len ? t[p] : '\0';
  if (c == '(') orx_sci_msg(")");
  else if (c == '{') orx_sci_msg("}");
  else if (c != '\0' && c != ' ') emit(t + p, len - p);
}

void NodePrintCode(Node* n) {
  if (!n) return;
  switch (n->type) {
    case NT_CONST:
      switch (n->dataType) {
        case T_CHAR: orx_sci_msg("%c", n->value.c); break;
        case T_INT: orx_sci_msg("%d", n->value.i); break;
        case T_FLOAT: orx_sci_msg("%g", static_cast<double>(n->value.f)); break;
        case T_DOUBLE: orx_sci_msg("%g", n->value.d); break;
        case T_POINTER: orx_sci_msg("%p", n->value.p); break;
        default: break;
      }
      break;
    case NT_VARIABLE:
      orx_sci_msg("%s", n->value.sym->name);
      break;
    case NT_ARRAY:
      if (isStringLiteral(n)) printQuoted(static_cast<const char*>(n->value.sym->addr));
      else orx_sci_msg("%s", n->value.sym->name);
      break;
    case NT_SUBARR:
      NodePrintCode(n->base);
      orx_sci_msg("[");
      NodePrintCode(n->index);
      orx_sci_msg("]");
      break;
    case NT_CALL:
      orx_sci_msg("%s(", n->sym->name);
      for (int i = 0; i < n->nArgs; i++) {
        if (i) orx_sci_msg(", ");
        NodePrintCode(n->args[i]);
      }
      orx_sci_msg(")");
      break;
    case NT_OPERATOR:
      // Sequences bypass their template because each statement decides separately, through
      // NodeIsBlocked, whether a semicolon follows it.
      if (n->opr == ';') {
        for (int i = 0; i < n->nArgs; i++) {
          NodePrintCode(n->args[i]);
          if (!NodeIsBlocked(n->args[i])) orx_sci_msg(";");
          orx_sci_msg("\n");
        }
      } else if (n->nArgs == 0) {
        orx_sci_msg("%s", OprCode(n));
      } else {
        printTemplated(n);
      }
      break;
    default:
      break;
  }
}

void orx_sci_PrintFunctionTree(Symbol* f) {
  // A symbol without a local namespace has no declarations to list, so nothing is printed.
  if (!f || !f->locNs) return;
  SymtabPrint(f->locNs->symtab);
  NodePrintTree(f->body, 0);
}

void orx_sci_PrintFunctionCode(Symbol* f) {
  if (!f || !f->locNs) return;
  SymtabPrintDecls(f->locNs->symtab);
  NodePrintCode(f->body);
}

void orx_sci_GetCurrentCode(char* buffer, uint64_t size) {
  if (size == 0) return;
  // Terminated first, so the caller gets an empty string when there is no current node.
  buffer[0] = '\0';
  if (!currentNode) return;
  // The sink is global state: all four values are saved before the redirection and put back
  // afterwards, or later messages would keep going to the caller's buffer.
  orx_sci_msg_fn savedMsg = orx_sci_msg;
  orx_sci_flush_fn savedFlush = orx_sci_flush_msg;
  char* savedBuffer = orx_sci_msg_buffer;
  uint64_t savedLen = orx_sci_msg_buffer_len;
  orx_sci_SetMessageBuffer(buffer, size);
  NodePrintCode(currentNode);
  orx_sci_msg = savedMsg;
  orx_sci_flush_msg = savedFlush;
  orx_sci_msg_buffer = savedBuffer;
  orx_sci_msg_buffer_len = savedLen;
}

// Starts as null, which orx_sci_GetCurrentCode takes to mean there is nothing to show.
Node* currentNode = nullptr;
