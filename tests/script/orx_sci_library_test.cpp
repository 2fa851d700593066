// The root namespace's library as a whole: what the declaration text
// declares and binds, the two reference texts, formula strings, and printf
// output against the C library's for a table of conversions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "orx_sci.h"
#include "orx_sci_internal.h"
#include "script_test_util.h"
#include "tq_test_support.h"

namespace {

// Checks the root library from outside: its reference texts, its declared names, printing and
// scanning, and formula strings. Most script tests use Run, which gives a text its own namespace,
// initialises it, calls main and returns the output gathered by a replacement for orx_sci_printf.
// That output and the flush count are static, so SetUp resets them. lines cuts a text at its line
// feeds and drops them: "a\nb\n" gives a and b and leaves from at 4, the text's size. A last piece
// without a line feed would be lost, hence the check.
std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::string s = text;
  size_t from = 0;
  for (size_t at; (at = s.find('\n', from)) != std::string::npos; from = at + 1)
    out.push_back(s.substr(from, at - from));
  EXPECT_EQ(from, s.size()) << "the text ends with a line feed";
  return out;
}

TEST(ReferenceTexts, AreBuiltOnceFromTheirLines) {
  const char* d = orx_sci_intrinsics();
  const char* m = orx_sci_explanations();
  // Pointers are compared here, not contents: a second call hands back the same buffer, so a
  // caller must not free or change it.
  EXPECT_EQ(d, orx_sci_intrinsics());
  EXPECT_EQ(m, orx_sci_explanations());
  // The line counts are exact, so adding or removing a line in either text means changing the
  // number here as well.
  EXPECT_EQ(lines(d).size(), 181u);
  const std::vector<std::string> manual = lines(m);
  ASSERT_EQ(manual.size(), 420u);
  EXPECT_EQ(manual[0], "ORX_SCI RUN TIME COMPILER (FORMULAS) INTRODUCTION");
  EXPECT_EQ(std::string(d).find("%%"), std::string::npos);
  // rfind with position 0 can match only at the start of the line, so this says that no line
  // begins with a number sign.
  for (const std::string& l : lines(d)) EXPECT_NE(l.rfind("#", 0), 0u) << l;
}

// The texts document the language as its users first knew it; these
// statements stay although the system behaves otherwise.
TEST(ReferenceTexts, KeepTheirKnownStatements) {
  const std::string d = orx_sci_intrinsics();
  const std::string m = orx_sci_explanations();
  for (const char* s :
       {"Max 7 array dimensions allowed.", "Max 50 function arguments allowed.",
        "double sleep(double x);", "int oqsort(n, order, compare);", "double sq(float[] f)"})
    EXPECT_NE(m.find(s), std::string::npos) << s;
  for (const char* s : {"halfway cases away from zero", "in [0, 1)", "GT-time"})
    EXPECT_NE(d.find(s), std::string::npos) << s;
}

TEST(RootLibrary, DeclaresAndBindsExactlyTheLibrary) {
  // The result is not needed; the call comes first because rootNamespace is read directly below.
  orx_sci_NamespaceGetCurrent();
  // This list is the contract for the library: a name declared in the root namespace has to be
  // added here, and one taken away has to be removed.
  const std::vector<std::string> names = {
      "pi",          "e",       "sqrt2",  "getpid",     "exit",          "system",
      "sleep",       "sclock",  "time",   "strftime",   "sqrt",          "exp",
      "log",         "log10",   "sin",    "cos",        "tan",           "asin",
      "acos",        "atan",    "sinh",   "cosh",       "tanh",          "fabs",
      "ceil",        "floor",   "round",  "fmod",       "pow",           "atan2",
      "abs",         "sign",    "min",    "max",        "fix",           "rand",
      "srand",       "drand",   "atoi",   "atof",       "strcpy",        "strncpy",
      "strcat",      "strncat", "strcmp", "strncmp",    "strlen",        "istrchr",
      "istrrchr",    "istrstr", "fopen",  "fclose",     "feof",          "ferror",
      "fgetc",       "fgets",   "fputc",  "fputs",      "remove",        "int_sort",
      "double_sort", "dqsort",  "oqsort", "int_search", "double_search", "solveLES",
      "solve_pcg"};
  std::vector<std::string> declared;
  // Walking the symbol table's own chain finds names that the list above lacks, which looking up
  // the listed names one by one could not do.
  for (Symbol* s = rootNamespace->symtab->first; s; s = s->next) {
    declared.push_back(s->name);
    EXPECT_EQ(s->storage, SC_EXTERN) << s->name;
    EXPECT_NE(s->addr, nullptr) << s->name;
  }
  // With both lists sorted the order of declaration does not matter, while a missing, extra or
  // doubled name still makes them differ.
  std::vector<std::string> sortedNames = names;
  std::sort(sortedNames.begin(), sortedNames.end());
  std::sort(declared.begin(), declared.end());
  EXPECT_EQ(declared, sortedNames);
  EXPECT_EQ(SymtabNumUnboundExtern(rootNamespace->symtab), 0);
}

class Library : public ScriptTest {
 protected:
  // The text sits behind a static function because capture is installed as a plain function
  // pointer and has no fixture object to write to.
  static std::string& out() {
    static std::string s;
    return s;
  }
  // Formats in two passes: the first only measures, the second writes into a string of the right
  // size. A va_list that has been read through cannot be read again, so the copy is made before
  // the first pass.
  static int capture(const char* format, ...) {
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    // A negative result counts as length 0. The extra byte is for the terminating null, which the
    // resize below cuts off again: for "x\n" n is 2, the buffer has 3 bytes and 2 are kept.
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    out() += text;
    // The count goes back to the library just as printf would return it.
    return n;
  }
  static void flushed() { flushes()++; }
  static int& flushes() {
    static int n;
    return n;
  }
  void SetUp() override {
    ScriptTest::SetUp();
    saved_ = orx_sci_printf;
    orx_sci_printf = capture;
    out().clear();
    flushes() = 0;
  }
  void TearDown() override {
    orx_sci_printf = saved_;
    // A test that counts flushes only sets this hook; it is reset here because TearDown runs even
    // when the test stops at a failed assertion.
    orx_sci_flush_stdout = nullptr;
    ScriptTest::TearDown();
  }
  // Runs main() of text in a namespace of its own; what it printed.
  std::string Run(const std::string& text) {
    // Clearing first means that the result holds the output of this run alone, even when a test
    // calls Run many times.
    out().clear();
    Namespace* own = orx_sci_NamespaceOpen();
    EXPECT_EQ(Parse(text), 0) << Messages();
    orx_sci_InitAll();
    // After a failed parse there may be no main; the run then prints nothing and the namespace is
    // still closed below.
    if (Symbol* m = orx_sci_FuncPtr("main")) orx_sci_Call(m);
    // The namespace opened above is made current again before the close, whatever the script's run
    // left as the current one.
    orx_sci_NamespaceSwitchTo(own);
    orx_sci_NamespaceClose();
    return out();
  }

 private:
  int (*saved_)(const char*, ...) = nullptr;
};

// Each row: a declaration of v, a format with one conversion, and what C's
// printf makes of the same value.
TEST_F(Library, PrintfWritesWhatTheCLibraryWrites) {
  struct Row {
    const char* decl;
    const char* format;
    std::string c;
  };
  // The expected text comes from snprintf on the same machine, so a row follows the local C
  // library instead of a fixed spelling.
  auto fmt = [](const char* f, auto v) {
    char b[256];
    snprintf(b, sizeof b, f, v);
    return std::string(b);
  };
  // The value in the second column and the argument of fmt have to agree, with the C side cast to
  // what the conversion reads. Examples are %hd, where 70000 - 65536 gives 4464, and %hhu, where
  // -5 gives 251. In the row with two string conversions and one value, the output ends before the
  // second conversion, so the expected text is only the part up to the bar.
  const Row rows[] = {
      {"int v = -12345;", "[%d]", fmt("[%d]", -12345)},
      {"int v = -12345;", "[%12i]", fmt("[%12i]", -12345)},
      {"int v = 77;", "[%-+8d]", fmt("[%-+8d]", 77)},
      {"int v = 77;", "[% 08.4d]", fmt("[% 08.4d]", 77)},
      {"int v = -1;", "[%u]", fmt("[%u]", -1)},
      {"int v = 48879;", "[%#10x]", fmt("[%#10x]", 48879)},
      {"int v = 48879;", "[%-#X]", fmt("[%-#X]", 48879)},
      {"int v = 8;", "[%#o]", fmt("[%#o]", 8)},
      {"int v = 70000;", "[%hd]", fmt("[%hd]", 70000)},
      {"int v = -3;", "[%lx]", fmt("[%lx]", -3L)},
      {"int v = -3;", "[%zd]", fmt("[%zd]", static_cast<ssize_t>(-3))},
      {"char v = 'q';", "[%c]", fmt("[%c]", 'q')},
      {"char v = 'q';", "[%-4c]", fmt("[%-4c]", 'q')},
      {"char v = -5;", "[%d]", fmt("[%d]", -5)},
      {"char v = -5;", "[%hhu]", fmt("[%hhu]", -5)},
      {"double v = 3.14159265358979;", "[%f]", fmt("[%f]", 3.14159265358979)},
      {"double v = 3.14159265358979;", "[%.10f]", fmt("[%.10f]", 3.14159265358979)},
      {"double v = -0.000123456;", "[%e]", fmt("[%e]", -0.000123456)},
      {"double v = -0.000123456;", "[%+.2E]", fmt("[%+.2E]", -0.000123456)},
      {"double v = 1e20;", "[%g]", fmt("[%g]", 1e20)},
      {"double v = 100000;", "[%#g]", fmt("[%#g]", 100000.0)},
      {"double v = 0.0001;", "[%G]", fmt("[%G]", 0.0001)},
      {"double v = 255.5;", "[%a]", fmt("[%a]", 255.5)},
      {"double v = 255.5;", "[%lf]", fmt("[%lf]", 255.5)},
      {"double v = 2.5;", "[%Le]", fmt("[%Le]", 2.5L)},
      {"double v = -0.0;", "[%g]", fmt("[%g]", -0.0)},
      {"float v = 0.1;", "[%.12f]", fmt("[%.12f]", static_cast<double>(0.1f))},
      {"float v = 1e30;", "[%e]", fmt("[%e]", static_cast<double>(1e30f))},
      {"char v[10] = \"text\";", "[%s]", fmt("[%s]", "text")},
      {"char v[10] = \"text\";", "[%-9s|%9s]", fmt("[%-9s|", "text")},
      {"char v[10] = \"text\";", "[%.2s]", fmt("[%.2s]", "text")},
      {"char v[10] = \"text\";", "[%6.3s]", fmt("[%6.3s]", "text")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.decl) + " " + r.format);
    // The format is pasted into a script string literal as it stands, so a quote or a line feed in
    // a row would need escaping for the script too.
    std::string got =
        Run(std::string(r.decl) + " void main() { printf(\"" + r.format + "\", v); }");
    EXPECT_EQ(got, r.c);
  }
}

// Integer conversions store only what the value's type holds: a number
// beyond it is a run-time error, the count stays and the value keeps what
// it held (the C routines store it wrapped). Each row runs once at the
// whole-format call and once in the piece-by-piece route (nine values).
TEST_F(Library, SscanfRefusesIntegersBeyondTheirType) {
  int (*saved)(int) = orx_sci_raise;
  // The hook returns so that main goes on after a refused conversion and still prints the count
  // and the value.
  orx_sci_raise = [](int) { return 0; };
  struct Row {
    const char* type;
    const char* format;
    const char* text;
    const char* stored;  // the value afterwards; null: refused, 7 kept
    // Rows that leave this out expect the range message; the two with an unsuitable length name
    // their own text.
    const char* message = "is beyond the range of";
  };
  // The limits are those of the script type, not of the conversion. %u accepts 2147483647 but
  // refuses 4294967295, which would have to wrap to -1 in an int, and %hhu refuses 200 because a
  // char ends at 127. Octal 17777777777 is exactly 2147483647 and is stored.
  const Row rows[] = {
      {"int", "%d", "3000000000", nullptr},
      {"int", "%d", "99999999999999999999", nullptr},
      {"int", "%d", "-2147483649", nullptr},
      {"int", "%d", "2147483647", "2147483647"},
      {"int", "%d", "-2147483648", "-2147483648"},
      {"int", "%i", "0x7fffffff", "2147483647"},
      {"int", "%i", "0x80000000", nullptr},
      {"int", "%u", "4294967295", nullptr},
      {"int", "%u", "-1", nullptr},
      {"int", "%u", "2147483647", "2147483647"},
      {"int", "%x", "ffffffff", nullptr},
      {"int", "%o", "17777777777", "2147483647"},
      {"char", "%hhd", "300", nullptr},
      {"char", "%hhd", "-129", nullptr},
      {"char", "%hhd", "127", "127"},
      {"char", "%hhd", "-128", "-128"},
      {"char", "%hhu", "200", nullptr},
      // Lengths that do not suit the value were refused before.
      {"int", "%hd", "300", nullptr, "does not suit a value of type"},
      {"int", "%ld", "300", nullptr, "does not suit a value of type"},
  };
  for (const Row& r : rows) {
    for (const bool pieces : {false, true}) {
      SCOPED_TRACE(std::string(r.type) + " " + r.format + " \"" + r.text + "\"" +
                   (pieces ? " piece by piece" : ""));
      // Eight plain integers in front make the conversion under test the ninth, which selects the
      // other route through the scanner.
      const std::string call =
          pieces ? "sscanf(\"1 2 3 4 5 6 7 8 " + std::string(r.text) +
                       "\", \"%d %d %d %d %d %d %d %d " + r.format +
                       "\", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], v)"
                 : "sscanf(\"" + std::string(r.text) + "\", \"" + r.format + "\", v)";
      // Adding 0 turns a char into an int, so 127 prints as a number and not as a character.
      const std::string got = Run(std::string(r.type) + " v = 7; int a[8]; void main() { print " +
                                  call + ", v + 0; }");
      // The eight leading values count even when the ninth is refused: a stored row prints 1 or 9
      // and the new value, a refused row 0 or 8 and the old 7.
      const int counted = pieces ? 8 : 0;
      if (r.stored) {
        EXPECT_EQ(got, " " + std::to_string(counted + 1) + " " + r.stored + "\n");
        EXPECT_EQ(Messages().find("ERROR"), std::string::npos) << Messages();
      } else {
        EXPECT_EQ(got, " " + std::to_string(counted) + " 7\n");
        EXPECT_NE(Messages().find(r.message), std::string::npos) << Messages();
      }
    }
  }
  orx_sci_raise = saved;
}

TEST_F(Library, PrintAndPrintfFlushAfterwards) {
  orx_sci_flush_stdout = flushed;
  EXPECT_EQ(Run("void main() { print 1; printf(\"x\\n\"); sprintf(\"\", \"\"); }"), " 1\nx\n");
  // Of the three calls only print and printf write to the output; sprintf fills a string and
  // causes no flush.
  EXPECT_EQ(flushes(), 2);
}

TEST_F(Library, PointersPrintAsC) {
  char expect[64];
  // C libraries spell a null pointer differently, so the expected text is built with %p and not
  // written out. The script's fp is a global without a value and starts as null.
  snprintf(expect, sizeof expect, " %p\n[%p]", static_cast<void*>(nullptr),
           static_cast<void*>(nullptr));
  EXPECT_EQ(Run("FILE* fp; void main() { print fp; printf(\"[%p]\", fp); }"), expect);
}

TEST_F(Library, LargeSscanfWithoutScratchStreamReadsNothing) {
  FILE* (*saved)() = orx_sci_tmpfile;
  // Nine conversions need a scratch stream, and this replacement reports that none can be had. The
  // scan then counts 0 values and leaves a[0] at 0.
  orx_sci_tmpfile = [] { return static_cast<FILE*>(nullptr); };
  EXPECT_EQ(Run("int a[9]; void main() { print sscanf(\"1 2 3 4 5 6 7 8 9\", "
                "\"%d %d %d %d %d %d %d %d %d\", a[0], a[1], a[2], a[3], a[4], a[5], a[6], "
                "a[7], a[8]), a[0]; }"),
            " 0 0\n");
  orx_sci_tmpfile = saved;
}

// A raise hook that returns: the call stops where the error was found and
// nothing is written out of bounds or through a missing stream.
TEST_F(Library, ErrorsUnderAReturningHookStopTheCall) {
  int (*saved)(int) = orx_sci_raise;
  orx_sci_raise = [](int) { return 0; };
  // In the first call s is emptied before %s reads it, and 12345 does not fit in four chars, so s
  // becomes a lone bar. The strcpy is refused and leaves that bar. printf writes the 1 and its
  // blank, then stops at %s because 2 is no string. The scan stores nothing in t, since %9s could
  // exceed its four chars. Adding a vector of size 0 leaves zeros in d.
  EXPECT_EQ(Run("char s[4] = \"ab\"; char t[4]; FILE* fp; double zero[1*1]; double d[2] = {1, 2};"
                "void main() {"
                "  sprintf(s, \"%s|%d\", s, 12345); print s;"
                "  strcpy(s, \"abcdef\"); print s;"
                "  fprintf(fp, \"%d\", 1); fclose(fp);"
                "  printf(\"%d %s|\", 1, 2); print 3;"
                "  sscanf(\"abcdef\", \"%9s\", t); print t[0] + 0;"
                "  resize(zero, 0); d = d + zero; print d;"
                "}"),
            " |\n |\n1  3\n 0\n 0 0\n");
  orx_sci_raise = saved;
}

// Vector forms that do not exist are never selected; run anyway they say so.
TEST_F(Library, VectorStubsReportThemselves) {
  Node n = {};
  for (const char* name : {"exVEC_LT_char", "exVEC_UMINUS_double", "exVEC_INC_PRE_int"}) {
    ClearMessages();
    ExFunc ex = ExecutorByName(name);
    ASSERT_NE(ex, nullptr) << name;
    EXPECT_EQ(ex(&n), nullptr);
    // name + 2 skips the leading ex, so exVEC_LT_char is reported as VEC_LT_char. The null result
    // above matters as much as the message, because the caller gets no address to use.
    EXPECT_EQ(Messages(), "dummy operator " + std::string(name + 2) + " must never be called!\n");
  }
}

// Scrambled text included into a script uses the library like any other.
TEST_F(Library, ScrambledIncludeRoundTrip) {
  tq_test::WriteFile("lib.h", "double twice(double x) { return 2 * x; }\n");
  // This call has to come first, as it leaves the file lib.h.enc that the script below includes.
  ASSERT_EQ(orx_sci_Encrypt("lib.h", nullptr), 0);
  EXPECT_EQ(Run("#include \"lib.h.enc\"\nvoid main() { printf(\"%.5f\\n\", twice(pi)); }"),
            "6.28319\n");
}

// ---- Formula strings -------------------------------------------------------------

TEST_F(Library, FormulaStringBecomesTwoFunctions) {
  // The text is cut at its two tags. What stands before the first is shared declarations, the
  // middle becomes the body of init, and the rest becomes the body of f, so both functions see the
  // same a.
  ASSERT_EQ(orx_sci_ParseFormulaString("void init()", "double f(double x)",
                                       "double a; $$init a = 2; $$formula return a * x;"),
            0)
      << Messages();
  orx_sci_InitAll();
  double x = 3;
  // InitAll runs global initialisers but not this init function, so the host calls it before f. It
  // sets a to 2, and f(3) then gives 2 * 3 = 6.
  orx_sci_Call(orx_sci_FuncPtr("init"));
  uint64_t bits = orx_sci_Call(orx_sci_FuncPtr("f"), &x);
  double r;
  memcpy(&r, &bits, sizeof r);
  EXPECT_EQ(r, 6.0);
  // An empty initialisation body is a function with an empty body.
  EXPECT_EQ(
      orx_sci_ParseFormulaString("void init2()", "double g(double x)", "$$init$$formula return x;"),
      0)
      << Messages();
  EXPECT_NE(orx_sci_FuncPtr("init2"), nullptr);
}

TEST_F(Library, MalformedFormulaStringsReturnOneAndParseNothing) {
  struct Row {
    const char* formula;
    const char* message;
  };
  // Both tags must be present and in this order. When one is missing, the message repeats the
  // formula and both declarations, which is why f's header appears in the expected text.
  const Row rows[] = {
      {"", "empty formula string!\n"},
      {"double a; $$formula return x;",
       "formula string does not contain init tag '$$init':\n'double a; $$formula return x;'\n"
       "init   -decl: void init()\nformula-decl: double f(double x)\n"},
      {"double a; $$init a = 1;",
       "formula string does not contain formula tag '$$formula':\n'double a; $$init a = 1;'\n"
       "init   -decl: void init()\nformula-decl: double f(double x)\n"},
      {"$$formula return x; $$init", "formula tag '$$formula' before the init tag"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.formula);
    ClearMessages();
    EXPECT_EQ(orx_sci_ParseFormulaString("void init()", "double f(double x)", r.formula), 1);
    EXPECT_NE(Messages().find(r.message), std::string::npos) << Messages();
    // The tags are checked before parsing starts, so the declaration of a in front of them has had
    // no effect either.
    EXPECT_EQ(orx_sci_Symbol("a"), nullptr);
    EXPECT_EQ(orx_sci_FuncPtr("f"), nullptr);
  }
  EXPECT_EQ(orx_sci_ParseFormulaString("void init()", "double f(double x)", nullptr), 1);
  // A syntax error is the parse's result, and the namespace is as before.
  ClearMessages();
  EXPECT_EQ(orx_sci_ParseFormulaString("void init()", "double f(double x)",
                                       "double b; $$init $$formula return x +;"),
            1);
  // Here the tags are in order and the fault lies in the last body, yet b, declared well before
  // it, is gone again too.
  EXPECT_EQ(orx_sci_Symbol("b"), nullptr);
}

TEST_F(Library, PrefixedFormulasLiveSideBySide) {
  Symbol* init1 = nullptr;
  Symbol* f1 = nullptr;
  Symbol* init2 = nullptr;
  Symbol* f2 = nullptr;
  const char* formula = "$$init $$formula return 2 * x;";
  // Both calls use one formula and one pair of headers in the same namespace; only the prefixes
  // keep the function names apart.
  ASSERT_EQ(orx_sci_ParseFormulaStringWithPrefixAndGetPtrs("void init()", "double f(double x)",
                                                           "a b", formula, &init1, &f1),
            0)
      << Messages();
  ASSERT_EQ(orx_sci_ParseFormulaStringWithPrefixAndGetPtrs("void init()", "double f(double x)",
                                                           "3d", formula, &init2, &f2),
            0)
      << Messages();
  // The prefix is cleaned before it is joined to the name: "a b" becomes a_b and gives a_bf, and
  // "3d" becomes _d and gives _df.
  EXPECT_EQ(f1, orx_sci_FuncPtr("a_bf"));
  EXPECT_EQ(init1, orx_sci_FuncPtr("a_binit"));
  EXPECT_EQ(f2, orx_sci_FuncPtr("_df"));
  EXPECT_NE(f1, nullptr);
  EXPECT_NE(f1, f2);
  // A header without a name before "(" is an error, not the end of the process.
  Symbol* i3 = init1;
  Symbol* f3 = f1;
  ClearMessages();
  EXPECT_EQ(orx_sci_ParseFormulaStringWithPrefixAndGetPtrs("void init()", "f(double x)", "p",
                                                           formula, &i3, &f3),
            1);
  EXPECT_EQ(i3, nullptr);
  EXPECT_EQ(f3, nullptr);
  EXPECT_NE(Messages().find("function header 'f(double x)' has no function name"),
            std::string::npos);
}

TEST(FormulaNames, CleanNames) {
  // A character that cannot stand in a name becomes an underscore, one for one, so the length
  // stays the same. A digit is replaced only at the front: 3d turns into _d, but Ab9 stays. Bytes
  // outside ASCII are replaced as well.
  const std::pair<const char*, const char*> rows[] = {{"my-formula 2", "my_formula_2"},
                                                      {"3d", "_d"},
                                                      {"", ""},
                                                      {"_x", "_x"},
                                                      {"Ab9", "Ab9"},
                                                      {"\xe4x", "_x"}};
  for (const auto& [in, want] : rows) {
    char* c = createCleanName(in);
    EXPECT_STREQ(c, want) << in;
    // The cleaned name is allocated for the caller, who frees it, even when it is empty.
    free(c);
  }
}

TEST(FormulaNames, PrefixGoesBeforeTheFunctionName) {
  struct Row {
    const char* header;
    int result;
    const char* prefixed;
    const char* name;
  };
  // The name is whatever stands between the last blank or tab and the parenthesis. With a blank in
  // front of the parenthesis that part is empty, so the prefix alone becomes the name. A header
  // with no return type, with or without a leading blank, or with no parenthesis, gives 1.
  const Row rows[] = {
      {"double f(double x)", 0, "double Pf(double x)", "Pf"},
      {"double\tf(double x)", 0, "double\tPf(double x)", "Pf"},
      {"double f (double x)", 0, "double f P(double x)", "P"},
      {"f(double x)", 1, "", ""},
      {" f(double x)", 1, "", ""},
      {"double f", 1, "", ""},
  };
  for (const Row& r : rows) {
    // The caller supplies both buffers, large enough for the header plus the prefix. They start
    // empty so that the failing rows can show that nothing was written.
    char header[64] = "";
    char name[64] = "";
    EXPECT_EQ(insertDeclarationPrefix(r.header, "P", header, name), r.result) << r.header;
    EXPECT_STREQ(header, r.prefixed) << r.header;
    EXPECT_STREQ(name, r.name) << r.header;
  }
}

}  // namespace
