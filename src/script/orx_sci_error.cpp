// Parse-error reporting: a source excerpt around the failing line, the line
// and the offending token, then abandonment of the parse. Outside a parse an
// error is one line and the caller goes on.
#include <cstdarg>
#include <cstring>

#include "orx_sci_nonlocal.h"
#include "orx_sci_internal.h"

char mess[256];
char* parsedCode = nullptr;
int nSyntaxErrors = 0;

void orx_sci_parse_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(mess, sizeof mess, format, ap);
  va_end(ap);
  yyerror(mess);
}

static void printExcerpt(int errorLine) {
  int lineNo = 1;
  bool hiding = false;
  const char* p = parsedCode;
  while (*p && lineNo <= errorLine + 5) {
    const char* eol = strchr(p, '\n');
    if (!eol) break;  // a last line without line feed is never shown
    int len = static_cast<int>(eol - p);
    if (len == 11 && strncmp(p, "//ENC-START", 11) == 0) {
      orx_sci_msg("%c%6d...hiding encrypted code...\n", ' ', lineNo);
      hiding = true;
    } else if (len == 9 && strncmp(p, "//ENC-END", 9) == 0) {
      hiding = false;
    } else if (lineNo >= errorLine - 29 && !hiding) {
      orx_sci_msg("%c%6d:  %.*s\n", lineNo == errorLine ? 'X' : ' ', lineNo, len, p);
    }
    p = eol + 1;
    lineNo++;
  }
  orx_sci_msg("\n");
}

void yyerror(const char* message) {
  const int line = curLineNumber;
  if (parsedCode && line >= 0) printExcerpt(line);
  nSyntaxErrors++;
  if (line < 0) {
    orx_sci_msg("ERROR: %s\n", message);
    return;
  }
  if (strcmp(message, "Unknown character") == 0) {
    orx_sci_msg("line %d, after '%s': invalid character\n", line, curLineText);
  } else {
    orx_sci_msg("line %d: in '%s'\n", line, curLineText);
    orx_sci_msg("line %d, before '%s': %s\n", line, orx_sci_token_text(), message);
  }
  orx_sci_AbandonParse();
}
