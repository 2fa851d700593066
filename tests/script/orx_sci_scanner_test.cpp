// The scanner: token codes and values, numbers, literals and their escapes,
// comments, line counting and the line text kept for error reports.
#include <cstdlib>

#include "script_test_util.h"
#include "tq_test_support.h"

namespace {

// Runs script text through the scanner and checks what comes out: the token sequence, the line
// count and the line text kept for error reports. A helper drains the scanner into a vector of
// code and value pairs, which the parameterized cases compare with expected lists. Scanner state
// lives in globals shared with the parser, so line number and line text are set before a scan and
// the scanner is deleted after it. The last test goes through the whole parse instead, to see bad
// characters reported.
struct Token {
  int code;
  std::string value;
  bool operator==(const Token&) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so a mismatch prints codes and values
// instead of raw bytes.
void PrintTo(const Token& t, std::ostream* os) { *os << "{" << t.code << ", \"" << t.value << "\"}"; }

std::vector<Token> scan(const std::string& text, int* lines = nullptr) {
  curLineNumber = 1;
  curLineText[0] = '\0';
  orx_sci_scan_text(text.c_str());
  std::vector<Token> tokens;
  // A code of 0 marks the end of the text and is not stored, so expected lists leave it out.
  for (int code; (code = yylex()) != 0;) {
    std::string value;
    switch (code) {
      case INTEGER: case DATA_TYPE: value = std::to_string(yylval.i); break;
      case FLOATING: {
        char buf[64];
        // Numbers are compared as %g text: 1.5e-2 becomes "0.015", and both 1.e3 and 1E+3 become
        // "1000".
        snprintf(buf, sizeof buf, "%g", yylval.d);
        value = buf;
        break;
      }
      case CHAR: value = std::to_string(static_cast<int>(yylval.c)); break;
      case SYMBOL: value = yylval.text; break;
      case TEXT_LIT:
        value = yylval.text;
        // The literal's buffer belongs to the caller of yylex, so it is freed once copied.
        free(yylval.text);
        break;
      default: break;
    }
    tokens.push_back({code, value});
  }
  // Must be read before the reset to -1 below.
  if (lines) *lines = curLineNumber;
  orx_sci_scan_delete();
  garbage_delete();
  curLineNumber = -1;
  return tokens;
}

struct ScanCase {
  const char* text;
  std::vector<Token> tokens;
};

// Readable, stable test names.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.text; }

class Scanner : public ScriptTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Scanner, Tokens) { EXPECT_EQ(scan(GetParam().text), GetParam().tokens); }

const int kSym = SYMBOL;

// Some results surprise: 0x10 is the integer 0 followed by the symbol x10, and 1..2 is 1. followed
// by .2. A // comment needs its line end; without one, as in the "done" case, two '/' tokens
// appear. In text literals an escaped backslash stays as two characters, while as a character
// constant it gives the single code 92.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scanner,
    ::testing::Values(
        ScanCase{"int x = 10;", {{DATA_TYPE, "2"}, {kSym, "x"}, {'=', ""}, {INTEGER, "10"}, {';', ""}}},
        ScanCase{"a+=b", {{kSym, "a"}, {ADD, ""}, {kSym, "b"}}},
        ScanCase{"a+ =b", {{kSym, "a"}, {'+', ""}, {'=', ""}, {kSym, "b"}}},
        ScanCase{"007 2147483647", {{INTEGER, "7"}, {INTEGER, "2147483647"}}},
        ScanCase{"0x10 1L", {{INTEGER, "0"}, {kSym, "x10"}, {INTEGER, "1"}, {kSym, "L"}}},
        ScanCase{"1.5 1. 1.e3 1.5e-2 .5 .5e3 1e3 1E+3",
                 {{FLOATING, "1.5"}, {FLOATING, "1"}, {FLOATING, "1000"}, {FLOATING, "0.015"},
                  {FLOATING, "0.5"}, {FLOATING, "500"}, {FLOATING, "1000"}, {FLOATING, "1000"}}},
        ScanCase{"1e 1.5e+", {{INTEGER, "1"}, {kSym, "e"}, {FLOATING, "1.5"}, {kSym, "e"}, {'+', ""}}},
        ScanCase{"1.5f x.5 1..2 v.5",
                 {{FLOATING, "1.5"}, {kSym, "f"}, {kSym, "x"}, {FLOATING, "0.5"}, {FLOATING, "1"},
                  {FLOATING, "0.2"}, {kSym, "v"}, {FLOATING, "0.5"}}},
        ScanCase{"whilex int_ FILEx FILE FUNC void double",
                 {{kSym, "whilex"}, {kSym, "int_"}, {kSym, "FILEx"}, {PTR_T, ""}, {PTR_T, ""},
                  {DATA_TYPE, "0"}, {DATA_TYPE, "4"}}},
        ScanCase{"**= *** a&&b||c",
                 {{POW, ""}, {'=', ""}, {POW, ""}, {'*', ""}, {kSym, "a"}, {AND, ""}, {kSym, "b"},
                  {OR, ""}, {kSym, "c"}}},
        ScanCase{"'a' ''' '\\' '\\n' '\\t' '\\\\' '\t'",
                 {{CHAR, "97"}, {CHAR, "39"}, {CHAR, "92"}, {CHAR, "10"}, {CHAR, "9"}, {CHAR, "92"},
                  {CHAR, "9"}}},
        ScanCase{"\"a\" \"b\"", {{TEXT_LIT, "ab"}}},
        ScanCase{"\"a\"\n\"b\" x", {{TEXT_LIT, "ab"}, {kSym, "x"}}},
        ScanCase{"\"x\\\"y\" \"\"", {{TEXT_LIT, "x\"y"}}},
        ScanCase{"\"a\\\\b\" \"c\\nd\\te\"", {{TEXT_LIT, "a\\\\bc\nd\te"}}},
        ScanCase{"x = 1; // done", {{kSym, "x"}, {'=', ""}, {INTEGER, "1"}, {';', ""}, {'/', ""},
                                    {'/', ""}, {kSym, "done"}}},
        ScanCase{"a // c\nb /* x * y */ c /**/ d /***/ e", {{kSym, "a"}, {kSym, "b"}, {kSym, "c"},
                                                            {kSym, "d"}, {kSym, "e"}}},
        ScanCase{"a /* open", {{kSym, "a"}}},
        ScanCase{"a /*/ b */ c", {{kSym, "a"}, {kSym, "c"}}}));

TEST_F(ScriptTest, LineEndsAreCounted) {
  int lines = 0;
  scan("a\nb\rc\r\nd", &lines);
  EXPECT_EQ(lines, 4);
  scan("\"a\"\n\"b\"", &lines);  // joined literals still count their lines
  EXPECT_EQ(lines, 2);
  scan("/* a\r\nb\r\n*/ x", &lines);
  EXPECT_EQ(lines, 3);
  scan("a // c\r\nb", &lines);
  EXPECT_EQ(lines, 2);
}

TEST_F(ScriptTest, LiteralsAcrossCarriageReturnLineFeedAreJoined) {
  std::vector<Token> tokens = scan("\"a\"\r\n\"b\"");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].value, "ab");
}

TEST_F(ScriptTest, LineTextKeepsAtMost254Characters) {
  std::string line;
  // Each round adds ten characters: eight letters, a digit and a space.
  for (int i = 0; i < 30; i++) line += "abcdefgh" + std::to_string(i % 10) + " ";  // 300 chars
  curLineNumber = 1;
  curLineText[0] = '\0';
  orx_sci_scan_text(line.c_str());
  while (yylex() != 0) {
  }
  orx_sci_scan_delete();
  garbage_delete();
  curLineNumber = -1;
  // 25 rounds fill 250 characters; the next nine-character word would reach 259 and is dropped, so
  // only the first 250 are compared exactly.
  EXPECT_LE(strlen(curLineText), 254u);
  // Tokens that no longer fit are left out; later shorter ones still fit.
  EXPECT_EQ(std::string(curLineText).substr(0, 250), line.substr(0, 250));
}

TEST_F(ScriptTest, InvalidCharactersEndTheParse) {
  // The second text has an escape the scanner does not know, the third a raw line end inside a
  // literal.
  for (const char* text : {"int a; void f() { a = 1 @ 2; }", "int a; void f() { a = '\\0'; }",
                           "void f() { printf(\"ab\ncd\"); }", "int $x;", "int a = `1;"}) {
    EXPECT_EQ(Parse(text), 1) << text;
    EXPECT_NE(Messages().find("invalid character"), std::string::npos) << text;
  }
}

}  // namespace
