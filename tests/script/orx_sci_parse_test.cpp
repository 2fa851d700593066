// The parse driver: the error report with its source excerpt, the rollback
// of a failed parse, escape masks, includes (also scrambled ones) and
// definitions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "script_test_util.h"
#include "tq_test_support.h"

namespace {

TEST_F(ScriptTest, SyntaxErrorReportShowsExcerptLineAndToken) {
  std::string text;
  for (int line = 1; line <= 100; line++)
    text += line == 40 ? "int x40 = = 1;\n" : "int x" + std::to_string(line) + ";\n";
  EXPECT_EQ(Parse(text), 1);
  std::string expected;
  for (int line = 11; line <= 45; line++) {
    char buf[64];
    std::string src = line == 40 ? "int x40 = = 1;" : "int x" + std::to_string(line) + ";";
    // An excerpt line is a marker column ('X' on the failing line, else a blank), the line number
    // right-aligned in six places, a colon and two blanks.
    snprintf(buf, sizeof buf, "%c%6d:  ", line == 40 ? 'X' : ' ', line);
    expected += buf + src + "\n";
  }
  // The "in" part quotes the line up to and including the token that failed, the second '='; the
  // "before" part names that token alone.
  expected += "\nline 40: in 'int x40 = ='\nline 40, before '=': syntax error\n1 errors\n";
  EXPECT_EQ(Messages(), expected);
}

TEST_F(ScriptTest, InvalidCharacterReportsTheLineReadSoFar) {
  EXPECT_EQ(Parse("int a;\nint b = a & 1;\n"), 1);
  // The quoted text stops before the character that was refused, so the '&' itself is missing from
  // it.
  EXPECT_NE(Messages().find("line 2, after 'int b = a ': invalid character\n"), std::string::npos)
      << Messages();
}

TEST_F(ScriptTest, CarriageReturnLineFeedCountsOneLine) {
  EXPECT_EQ(Parse("int a;\r\nint b;\r\nint c = ;\r\n"), 1);
  EXPECT_NE(Messages().find("line 3, before ';'"), std::string::npos) << Messages();
  EXPECT_EQ(Parse("int d;\rint e;\rint f = ;\r"), 1);
  EXPECT_NE(Messages().find("line 3, before ';'"), std::string::npos) << Messages();
}

TEST_F(ScriptTest, DefinitionsOnCarriageReturnLineFeedLinesKeepTheLineCount) {
  EXPECT_EQ(Parse("#define N 10\r\nint a = N;\r\nint b = ;\r\n"), 1);
  EXPECT_NE(Messages().find("line 3, before ';'"), std::string::npos) << Messages();
}

TEST_F(ScriptTest, ErrorOutsideAParseIsOneLineAndReturns) {
  ClearMessages();
  // Called directly, with no script text being parsed, so there is no excerpt and no error count,
  // just the "ERROR: " line.
  yyerror("MAX_JUMP_DEP exceeded");
  EXPECT_EQ(Messages(), "ERROR: MAX_JUMP_DEP exceeded\n");
}

std::vector<std::string> symbolNames() {
  std::vector<std::string> names;
  // The names are taken in list order, so comparing two results also catches a symbol that was
  // moved and not just one added or lost.
  for (Symbol* s = gActiveNamespace->symtab->first; s; s = s->next) names.push_back(s->name);
  return names;
}

TEST_F(ScriptTest, FailedParseLeavesTheNamespaceAsItWas) {
  // This sets up what the failing texts will disturb: p is only declared, q is defined, b has a
  // size computed at run time, and "used" is not yet referenced by any code.
  ASSERT_EQ(Parse("int k = 5; double b[k]; double p(double x); double q(double y) { return y; }"
                  "double r; int used;"),
            0);
  const std::vector<std::string> names = symbolNames();
  // Addresses are kept along with the names: a rollback has to bring back the very same nodes,
  // symbols and local namespace, since others may still point at them.
  Node* init = ns_->initCode;
  Node* exit = ns_->exitCode;
  Symbol* p = orx_sci_FuncPtr("p");
  Symbol* px = orx_sci_Symbol("p:x");
  Namespace* pLoc = p->locNs;

  // Each text changes something before it fails: it adds initialisation code, refers to "used",
  // starts or completes a body for the declared p, or creates statics. The last one ends right
  // after a function header.
  const char* failing[] = {
      "int m = 3; double c[m]; void g() { int z; z = ; }",
      "int m2 = used; double p(double x) { double t; t = x; return undeclared; }",
      "double p(double x) { return x; } int later = used; void h() { used = ; }",
      "static int s = 1; double w(double v) { static double st = 2; return v + nothing; }",
      "double p(double x)",
  };
  for (const char* text : failing) {
    EXPECT_EQ(Parse(text), 1) << text;
    EXPECT_EQ(gActiveNamespace, ns_) << text;
    EXPECT_EQ(symbolNames(), names) << text;
    EXPECT_EQ(ns_->initCode, init) << text;
    EXPECT_EQ(ns_->exitCode, exit) << text;
    EXPECT_EQ(orx_sci_FuncPtr("p"), p);
    // The second and third text give p a body before the error comes, so p must fall back to a
    // mere declaration: extern storage, no body and its first local namespace.
    EXPECT_EQ(p->storage, SC_EXTERN) << text;
    EXPECT_EQ(p->body, nullptr) << text;
    EXPECT_EQ(p->locNs, pLoc) << text;
    EXPECT_EQ(orx_sci_Symbol("p:x"), px) << text;
    // Two of the texts read "used" before failing; a reference count or mark left behind would
    // make the symbol look needed by code that no longer exists.
    EXPECT_EQ(orx_sci_SymbolIsReferenced(orx_sci_Symbol("used")), 0) << text;
  }
  // The next parse works and may reuse every name of the failed ones.
  ASSERT_EQ(Parse("int m = 3; double c[m]; void g() { int z; z = m; }"
                  "double p(double x) { return x; }"),
            0)
      << Messages();
  // Defining the declared function turns its storage from extern to plain, and "p:x" must then
  // lead to the formal of the definition.
  EXPECT_EQ(orx_sci_FuncPtr("p")->storage, SC_PLAIN);
  EXPECT_EQ(orx_sci_Symbol("p:x"), orx_sci_FuncPtr("p")->formals[0]);
}

TEST_F(ScriptTest, StreamInputIsNotPreprocessed) {
  FILE* f = tmpfile();
  fputs("#pragma once\nint fromStream;\n", f);
  rewind(f);
  int r = -1;
  // The note about the ignored directive goes to standard output and not into the buffer behind
  // Messages(), so it has to be captured separately.
  std::string out = tq_test::CaptureStdout([&] { r = orx_sci_Parse(f); });
  fclose(f);
  EXPECT_EQ(r, 0) << Messages();
  EXPECT_EQ(out, "ignoring preprocessor directive #pragma once\n");
  EXPECT_NE(orx_sci_Symbol("fromStream"), nullptr);

  f = tmpfile();
  // The masks that a text input has undone stay as they are in a stream, so the parser meets a raw
  // "%%q" here and fails.
  fputs("int m; void g() { printf(%%qx%%q); }\n", f);
  rewind(f);
  ClearMessages();
  EXPECT_EQ(orx_sci_Parse(f), 1);
  fclose(f);
}

TEST_F(ScriptTest, IndentedDirectiveIsAnInvalidCharacter) {
  EXPECT_EQ(Parse("  #pragma once\nint x;\n"), 1);
  EXPECT_NE(Messages().find("invalid character"), std::string::npos);
}

TEST_F(ScriptTest, MasksAreUndoneForTextInput) {
  // %%q stands for a double quote, %%b for a backslash and %%n for a line end, so %%qa%%bn%%q
  // becomes "a\n" in quotes, with the backslash and the n still two characters.
  ASSERT_EQ(Parse("void f() { printf(%%qa%%bn%%q); }%%n"), 0) << Messages();
  EXPECT_EQ(Code(), "printf(\"a\\n\")");
  char* masked = orx_sci_MaskedCode("a\\b\n\"c\"");
  EXPECT_STREQ(masked, "a%%bb%%n%%qc%%q");
  char* unmasked = orx_sci_UnmaskedCode(masked);
  EXPECT_STREQ(unmasked, "a\\b\n\"c\"");
  // Both conversions return a newly allocated string that the caller has to free.
  free(masked);
  free(unmasked);
}

TEST_F(ScriptTest, RepeatedIncludeIsReadOnce) {
  tq_test::WriteFile("inc.h", "int fromInc;\n");
  EXPECT_EQ(Parse("#include \"inc.h\"\n#include \"inc.h\"\nint after;\n"), 0) << Messages();
  EXPECT_NE(orx_sci_Symbol("fromInc"), nullptr);
  // A file that includes itself ends by the same rule: it already counts as read when its own
  // directive is reached, so the nesting stops at once.
  tq_test::WriteFile("self.h", "#include \"self.h\"\nint fromSelf;\n");
  EXPECT_EQ(Parse("#include \"self.h\"\n"), 0) << Messages();
}

// Two different files that share a file name are both included.
TEST_F(ScriptTest, RepeatedIncludeIsDetectedByTheWholePath) {
  tq_test::WriteFile("x.h", "int topX;\n");
  ASSERT_EQ(system("mkdir -p dir"), 0);
  tq_test::WriteFile("dir/x.h", "int dirX;\n");
  // The longer path comes first, so a check by file name, or by the ending of a path already read,
  // would wrongly skip the second include.
  EXPECT_EQ(Parse("#include \"dir/x.h\"\n#include \"x.h\"\n"), 0) << Messages();
  EXPECT_NE(orx_sci_Symbol("topX"), nullptr);
  EXPECT_NE(orx_sci_Symbol("dirX"), nullptr);
}

TEST_F(ScriptTest, IncludeSearchesTheIncludeDirectories) {
  ASSERT_EQ(system("mkdir -p lib"), 0);
  tq_test::WriteFile("lib/found.h", "int found;\n");
  EXPECT_EQ(Parse("#include \"found.h\"\n"), 1);
  // With no directory added, only "." is listed as searched. The echoed directive ends before its
  // closing quote, and the expected text has to keep it that way.
  EXPECT_EQ(Messages(),
            "cannot open include file 'found.h' in any of the following include directories:\n"
            ".\nline: #include \"found.h\ninvalid #include!\npreprocessing failed\n");
  orx_sci_AddIncludePath("lib");
  EXPECT_EQ(Parse("#include \"found.h\"\n"), 0) << Messages();
  // The list of directories outlasts a parse, so it is emptied here to keep "lib" from being
  // searched by later ones.
  orx_sci_ClearIncludePathes();
  EXPECT_NE(orx_sci_Symbol("found"), nullptr);
}

// A file that is there but cannot be read is the one meant: its reason is
// told, not a search that found nothing. (Root reads it anyway.)
TEST_F(ScriptTest, AnIncludeThatCannotBeReadNamesTheReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file without permissions";
  tq_test::WriteFile("locked.h", "int locked;\n");
  ASSERT_EQ(chmod("locked.h", 0), 0);
  EXPECT_EQ(Parse("#include \"locked.h\"\n"), 1);
  // A search backwards from position 0 can only match at the very start, so this checks that the
  // reason is the first message.
  EXPECT_EQ(Messages().rfind("cannot open include file 'locked.h': Permission denied\n", 0), 0u)
      << Messages();
  EXPECT_EQ(orx_sci_Symbol("locked"), nullptr);
}

// An include reads only a regular file, and at most the bound of a script
// text: a device or a FIFO could give text without end (or keep the open
// waiting for a writer), a directory holds no text, and a huge file would
// take the memory. Nothing of the text is parsed then.
TEST_F(ScriptTest, IncludeReadsOnlyARegularFileWithinTheBound) {
  // Nobody ever writes to this FIFO, so an include that opened it and waited for a writer would
  // hang the test instead of failing it.
  ASSERT_EQ(mkfifo("fifo.h", 0600), 0);
  ASSERT_EQ(mkdir("dir.h", 0700), 0);
  ASSERT_EQ(close(open("huge.h", O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(truncate("huge.h", off_t{100} << 20), 0);  // sparse: 100 MB of zero bytes
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"/dev/zero", "include file '/dev/zero' is not a regular file!\n"},
      {"fifo.h", "include file 'fifo.h' is not a regular file!\n"},
      {"dir.h", "include file 'dir.h' is not a regular file!\n"},
      {"huge.h", "include file 'huge.h' makes the script text longer than 16777216 bytes!\n"},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    EXPECT_EQ(Parse("int a;\n#include \"" + name + "\"\nint b;\n"), 1) << name;
    EXPECT_EQ(Messages(), std::string(c.message) + "line: #include \"" + name +
                              "\ninvalid #include!\npreprocessing failed\n");
    // Not even "int a;", which stands before the include, may leave a symbol: preprocessing
    // finishes for the whole text before parsing starts.
    EXPECT_EQ(ns_->symtab->first, nullptr) << name;
  }
  // The bound counts the including text too; below it a large file is read.
  tq_test::WriteFile("large.h", std::string(size_t{8} << 20, ' ') + "int large;\n");
  // The file has 8388608 blanks plus 11 bytes, 8388619 in all. Twice that would be 16777238, over
  // the bound of 16777216, so this passes only because the second include is skipped and not
  // counted.
  EXPECT_EQ(Parse("#include \"large.h\"\n#include \"large.h\"\n"), 0) << Messages();
  EXPECT_NE(orx_sci_Symbol("large"), nullptr);
  ASSERT_EQ(system("mkdir -p lib && cp large.h lib/more.h"), 0);
  // The copy has another path, so it is really read, and now the two sizes add up beyond the
  // bound.
  EXPECT_EQ(Parse("#include \"large.h\"\n#include \"lib/more.h\"\nint after;\n"), 1);
  EXPECT_NE(Messages().find("include file 'lib/more.h' makes the script text longer than"),
            std::string::npos)
      << Messages();
}

namespace {
// Counts the calls of the interrupt hooks below; every test that uses it sets it back to 0 first.
int asked = 0;
// Says yes from the first call on, while still counting how often it was asked.
int stopWhenAsked() { return ++asked > 0; }
}  // namespace

// Ctrl-C ends the read of an include, and of a script read from a stream,
// which a device may feed without end; the driver tells it was asked.
TEST_F(ScriptTest, AnInterruptEndsTheReadOfAScriptText) {
  tq_test::WriteFile("long.h", std::string(size_t{1} << 20, '\n') + "int late;\n");
  // The hook is a global pointer, so the old one is kept and put back; otherwise later parses
  // would be interrupted as well.
  int (*saved)() = orx_sci_interrupt;
  orx_sci_interrupt = stopWhenAsked;
  asked = 0;
  EXPECT_EQ(Parse("#include \"long.h\"\nint a;\n"), 1);
  // One yes is enough: the read ends there and the hook is not asked again.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(orx_sci_ParseReadInterrupted());
  EXPECT_EQ(Messages(),
            "reading include file 'long.h' interrupted!\nline: #include \"long.h\ninvalid "
            "#include!\npreprocessing failed\n");
  FILE* zero = fopen("/dev/zero", "rb");
  ASSERT_NE(zero, nullptr);
  ClearMessages();
  EXPECT_EQ(orx_sci_Parse(zero), 1);
  EXPECT_EQ(Messages(), "reading the script text interrupted!\n");
  orx_sci_interrupt = saved;
  // Without a press the stream is read up to the bound.
  ClearMessages();
  // The same stream can be used again because /dev/zero never reaches an end; this time the size
  // bound stops it.
  EXPECT_EQ(orx_sci_Parse(zero), 1);
  fclose(zero);
  EXPECT_EQ(Messages(), "script text longer than 16777216 bytes!\n");
  // The flag tells about the latest parse only: this one failed too, but by its length, so the
  // earlier interruption must no longer show.
  EXPECT_FALSE(orx_sci_ParseReadInterrupted());
  EXPECT_EQ(ns_->symtab->first, nullptr);
}

namespace {
// Says no twice and yes from the third call on.
int stopAtThird() { return ++asked >= 3; }
}  // namespace

// A chain of small includes, none long enough to be asked during its read,
// is asked at each include: Ctrl-C ends it there.
TEST_F(ScriptTest, AnInterruptEndsAChainOfSmallIncludes) {
  tq_test::WriteFile("a.h", "int a;\n#include \"b.h\"\n");
  tq_test::WriteFile("b.h", "int b;\n#include \"c.h\"\n");
  tq_test::WriteFile("c.h", "int c;\n");
  int (*saved)() = orx_sci_interrupt;
  orx_sci_interrupt = stopAtThird;
  asked = 0;
  EXPECT_EQ(Parse("#include \"a.h\"\n"), 1);
  orx_sci_interrupt = saved;
  // One question for each file: a.h is the first, b.h the second and c.h the third, which is where
  // the chain breaks off.
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(orx_sci_ParseReadInterrupted());
  EXPECT_NE(Messages().find("reading include file 'c.h' interrupted!\n"), std::string::npos)
      << Messages();
  EXPECT_EQ(ns_->symtab->first, nullptr);
}

struct PreprocessFailure {
  const char* text;
  const char* messages;
};

// Readable, stable test names.
void PrintTo(const PreprocessFailure& c, std::ostream* os) { *os << c.text; }

// Joins the script fixture with a parameter, so each failure below runs as its own test with a
// fresh fixture.
class Preprocessor : public ScriptTest, public ::testing::WithParamInterface<PreprocessFailure> {};

TEST_P(Preprocessor, FailsWithoutParsing) {
  EXPECT_EQ(Parse(GetParam().text), 1);
  // The whole output is compared, so a further message, such as a syntax error from a parse that
  // ran after all, would fail the test.
  EXPECT_EQ(Messages(), GetParam().messages);
  EXPECT_EQ(ns_->symtab->first, nullptr);
}

// The first and last case lack the line end that both directives need. The others have a file name
// without quotes, a quote left open, and a definition whose value is its own key.
INSTANTIATE_TEST_SUITE_P(
    Failures, Preprocessor,
    ::testing::Values(
        PreprocessFailure{"int a;\n#include \"x.h\"",
                          "#include: no end of line found\nline: #include \"x.h\"\n"
                          "invalid #include!\npreprocessing failed\n"},
        PreprocessFailure{"#include x.h\n", "no quoted filename after #include\n"
                                            "line: #include x.h\ninvalid #include!\n"
                                            "preprocessing failed\n"},
        PreprocessFailure{"#include \"x.h\n", "ending quote missing in #include statement\n"
                                              "line: #include \"x.h\ninvalid #include!\n"
                                              "preprocessing failed\n"},
        PreprocessFailure{"int a;\n#define K K\n", "line: #define K K\ninvalid define: value must "
                                                   "not be identical to key!\n"
                                                   "preprocessing failed\n"},
        PreprocessFailure{"int a;\n#define K 1", "line: #define K 1\nincomplete define!\n"
                                                 "preprocessing failed\n"}));

TEST_F(ScriptTest, DefinesSubstituteWholeWordsEverywhere) {
  // NN and N_1 merely contain the key and stay as they are, but an N standing alone is replaced
  // even inside a string literal, so printf gets "10".
  ASSERT_EQ(Parse("#define N 10\nint NN; int N_1; void f() { NN = N; printf(\"N\"); }\n"), 0)
      << Messages();
  EXPECT_EQ(Code(), "NN = 10;\nprintf(\"10\");\n");
}

TEST_F(ScriptTest, ShorterDefineValueIsPaddedToTheKeyWidth) {
  EXPECT_EQ(Parse("#define AB X\nAB+1;\n"), 1);
  // AB is two characters wide and X only one, so a blank fills the gap and the text after it keeps
  // its column.
  EXPECT_NE(Messages().find("X     2:  X +1;\n"), std::string::npos) << Messages();
  // The definition is left in the text as a comment line, which keeps the numbers of the following
  // lines right.
  EXPECT_NE(Messages().find("      1:  //_DEF_ AB X\n"), std::string::npos) << Messages();
}

TEST_F(ScriptTest, LaterDefineTakesOverFromItsLine) {
  ASSERT_EQ(Parse("#define K 1\nint a = K;\n#define K 2\nint b = K;\n#define L K+K\nint c = L;\n"),
            0)
      << Messages();
  ClearMessages();
  NodePrintCode(ns_->initCode);
  EXPECT_EQ(Messages(), "a = 1;\nb = 2;\n\nc = (2 + 2);\n");
}

TEST_F(ScriptTest, ScrambledIncludeIsUnscrambledWithTheRegisteredKeys) {
  tq_test::WriteFile("secret.h", "int hidden;\nint broken = ;\n");
  // Writes the scrambled copy as "secret.h.enc". With a null key the parser can read it back
  // without any key being added.
  ASSERT_EQ(orx_sci_Encrypt("secret.h", nullptr), 0);
  EXPECT_EQ(Parse("int before;\n#include \"secret.h.enc\"\nint after;\n"), 1);
  const std::string m = Messages();
  // The excerpt puts one placeholder, numbered with the first line it hides, where the scrambled
  // text would stand, so a syntax error does not reveal the source.
  EXPECT_NE(m.find("      2...hiding encrypted code...\n"), std::string::npos) << m;
  EXPECT_EQ(m.find("hidden"), std::string::npos) << m;
  EXPECT_NE(m.find("line 4, before ';'"), std::string::npos) << m;

  tq_test::WriteFile("mine.h", "int mine;\n");
  ASSERT_EQ(orx_sci_Encrypt("mine.h", "a host key"), 0);
  // The file was written with a key of its own, so it is refused until that key is added; after
  // that the same file parses unchanged.
  EXPECT_EQ(Parse("#include \"mine.h.enc\"\n"), 1);
  EXPECT_NE(Messages().find("Sorry, no matching key to decrypt 'mine.h.enc'\n"), std::string::npos);
  orx_sci_AddDecryptionKey("a host key");
  EXPECT_EQ(Parse("#include \"mine.h.enc\"\n"), 0) << Messages();
  EXPECT_NE(orx_sci_Symbol("mine"), nullptr);
}

}  // namespace
