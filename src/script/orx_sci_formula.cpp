// Formula strings: one text holding a preamble, the body of an
// initialisation function after "$$init" and the body of the formula
// function after "$$formula", turned into ordinary script text with the two
// headers the host supplies. A name prefix lets several formulas built from
// the same headers live side by side in one namespace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx_sci_internal.h"

namespace {

// Both tags are found by plain substring search, so the first occurrence counts wherever it stands
// in the text, and whatever follows the tag's last character already belongs to the body.
const char* const initTag = "$$init";
const char* const formulaTag = "$$formula";

// The problem text is itself the format string and must hold two %s, first for the tag and then
// for the formula. Null headers print as empty.
void reportTags(const char* problem, const char* tag, const char* formula, const char* initDecl,
                const char* formulaDecl) {
  orx_sci_msg(problem, tag, formula);
  orx_sci_msg("init   -decl: %s\n", initDecl ? initDecl : "");
  orx_sci_msg("formula-decl: %s\n", formulaDecl ? formulaDecl : "");
  orx_sci_flush_msg();
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Returns 1 when the text is empty, lacks a tag or has the tags in the wrong order, and nothing is
// parsed then; otherwise the result is that of orx_sci_ParseAny.
int orx_sci_ParseFormulaString(const char* initDecl, const char* formulaDecl, const char* formula) {
  if (!orxsciout) orxsciout = stderr;
  if (!formula || !*formula) {
    orx_sci_msg("empty formula string!\n");
    orx_sci_flush_msg();
    return 1;
  }
  const char* init = strstr(formula, initTag);
  if (!init) {
    reportTags("formula string does not contain init tag '%s':\n'%s'\n", initTag, formula, initDecl,
               formulaDecl);
    return 1;
  }
  const char* body = strstr(formula, formulaTag);
  if (!body) {
    reportTags("formula string does not contain formula tag '%s':\n'%s'\n", formulaTag, formula,
               initDecl, formulaDecl);
    return 1;
  }
  // The init body is copied as the range from the end of its tag up to the formula tag, so this
  // order must hold before the copy below.
  if (body < init) {
    reportTags("formula string has formula tag '%s' before the init tag:\n'%s'\n", formulaTag,
               formula, initDecl, formulaDecl);
    return 1;
  }
  const char* initBody = init + strlen(initTag);
  const char* formulaBody = body + strlen(formulaTag);
  std::string text;
  // With headers "void i()" and "int f()", the string "int k; $$init k=1; $$formula return k;"
  // becomes "int k;", then "void i()" with k=1; in braces, then "int f()" with return k; in
  // braces. The headers therefore carry no braces of their own.
  text.append(formula, init);
  text += "\n";
  text += initDecl ? initDecl : "";
  text += "\n{\n";
  text.append(initBody, body);
  text += "\n}\n\n";
  text += formulaDecl ? formulaDecl : "";
  text += "\n{\n";
  text += formulaBody;
  text += "\n}\n";
  return orx_sci_ParseAny(nullptr, text.c_str());
}

// Returns a heap copy that the caller must free; null gives an empty string. Other characters turn
// into '_', and so does a leading digit: "2a-b" gives "_a_b".
char* createCleanName(const char* text) {
  char* clean = strdup(text ? text : "");
  ORX_SCI_CHECK(clean, "cleanName");
  for (char* c = clean; *c; c++)
    if (!isAsciiLetter(*c) && !(*c >= '0' && *c <= '9')) *c = '_';
  if (clean[0] && !isAsciiLetter(clean[0])) clean[0] = '_';
  return clean;
}

// Puts the prefix before the function name, which runs from the last space or tab to the first
// '('. For "double f(int x)" and prefix "p_", headerBuf gets "double p_f(int x)" and nameBuf
// "p_f". Each buffer needs room for header, prefix and terminator. On return 1 neither has been
// written.
int insertDeclarationPrefix(const char* header, const char* prefix, char* headerBuf,
                            char* nameBuf) {
  const char* bracket = strchr(header, '(');
  if (!bracket) return 1;
  const char* blank = bracket;
  while (blank > header && blank[-1] != ' ' && blank[-1] != '\t') blank--;
  // blank is now the name's start; a blank must stand before it, after
  // something (the return type).
  if (blank <= header + 1) return 1;
  const char* name = blank;
  const size_t before = static_cast<size_t>(name - header);
  const size_t nameLen = static_cast<size_t>(bracket - name);
  const size_t prefixLen = strlen(prefix);
  memcpy(nameBuf, prefix, prefixLen);
  memcpy(nameBuf + prefixLen, name, nameLen);
  nameBuf[prefixLen + nameLen] = '\0';
  memcpy(headerBuf, header, before);
  memcpy(headerBuf + before, prefix, prefixLen);
  // Copies the rest of the header from the name on, with parameter list and terminator.
  strcpy(headerBuf + before + prefixLen, name);
  return 0;
}

int orx_sci_ParseFormulaStringWithPrefixAndGetPtrs(const char* initDecl, const char* formulaDecl,
                                                   const char* prefix, const char* formula,
                                                   Symbol** initFunc, Symbol** formulaFunc) {
  // Cleared before any check, so a caller finds null after every failing return.
  if (initFunc) *initFunc = nullptr;
  if (formulaFunc) *formulaFunc = nullptr;
  if (!initDecl || !formulaDecl) {
    orx_sci_msg("formula string without function headers\n");
    orx_sci_flush_msg();
    return 1;
  }
  char* clean = createCleanName(prefix);
  const size_t cleanLen = strlen(clean);
  // The name is a part of its header, so one size serves both buffers: 15 characters of "double
  // f(int x)" plus 2 of "p_" plus the terminator make 18.
  const size_t initSize = strlen(initDecl) + cleanLen + 1;
  const size_t formulaSize = strlen(formulaDecl) + cleanLen + 1;
  auto* initName = static_cast<char*>(malloc(initSize));
  ORX_SCI_CHECK(initName, "prefixedInitName");
  auto* formulaName = static_cast<char*>(malloc(formulaSize));
  ORX_SCI_CHECK(formulaName, "prefixedFormulaName");
  auto* initHeader = static_cast<char*>(malloc(initSize));
  ORX_SCI_CHECK(initHeader, "prefixedInitDeclaration");
  auto* formulaHeader = static_cast<char*>(malloc(formulaSize));
  ORX_SCI_CHECK(formulaHeader, "prefixedFormulaDeclaration");
  int result = 1;
  // A header without "(" or without a name after its type cannot take the
  // prefix: reported, nothing parsed.
  const char* bad = nullptr;
  if (insertDeclarationPrefix(initDecl, clean, initHeader, initName) != 0)
    bad = initDecl;
  else if (insertDeclarationPrefix(formulaDecl, clean, formulaHeader, formulaName) != 0)
    bad = formulaDecl;
  if (bad) {
    orx_sci_msg("function header '%s' has no function name followed by '('\n", bad);
    orx_sci_flush_msg();
  } else {
    result = orx_sci_ParseFormulaString(initHeader, formulaHeader, formula);
    if (result == 0) {
      // The parsed text defines the functions under their prefixed names, so the lookup must use
      // those and can only follow a successful parse.
      if (initFunc) *initFunc = orx_sci_FuncPtr(initName);
      if (formulaFunc) *formulaFunc = orx_sci_FuncPtr(formulaName);
    }
  }
  free(initName);
  free(formulaName);
  free(initHeader);
  free(formulaHeader);
  free(clean);
  return result;
}

int ex_orx_sci_ParseFormulaString(const char* initDecl, const char* formulaDecl,
                                  const char* formula) {
  return orx_sci_ParseFormulaString(initDecl, formulaDecl, formula);
}
