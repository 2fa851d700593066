// Runs the script cases in tests/script/cases: each file is one behaviour,
// written in the script language with what it must produce on the lines:
//   // expect: <text>              the next line the script writes
//   // expect-message: <text>      a text the interpreter's messages contain
//                                  (in this order)
//   // expect-run-error: <code>    what orx_sci_RunError tells after the run
//   // expect-parse-errors: <n>    the parse fails with n errors; nothing runs
//   // input: <text>               a line that scanf reads
//   // host-buffer: <function> <n>  after main, the function is called as a
//                                  host calls it: with a zeroed char buffer of
//                                  n bytes whose size it is told; then the
//                                  line "<function> left <k> characters"
//                                  (", unterminated" when no zero is left)
// The runner parses the file into a namespace of its own, binds the host
// routines below to whichever of their prototypes are declared (out_i, out_d,
// out_c and out_s are declared for every case), runs the initialisation code
// and calls main() if there is one, with a raise hook that abandons the run.
// What print and printf write is captured with what the out_ routines write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orx_sci.h"
#include "orx_sci_internal.h"

namespace {

namespace fs = std::filesystem;

std::string output;
FILE* input = nullptr;

void outLine(const std::string& line) { output += line + "\n"; }

int capturePrintf(const char* format, ...) {
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    output += text;
  }
  va_end(again);
  return n;
}

int inputScanf(const char* format, ...) {
  if (!input) return EOF;
  va_list ap;
  va_start(ap, format);
  int n = vfscanf(input, format, ap);
  va_end(ap);
  return n;
}

void outI(int* x) { outLine(std::to_string(*x)); }
void outD(double* x) {
  char text[64];
  snprintf(text, sizeof text, "%g", *x);
  outLine(text);
}
void outC(char* c) { outLine(std::string(1, *c)); }
// Never reads past the script's array, terminated or not.
void outS(char* s) {
  int64_t cap = orx_sci_ArgCapacity(0);
  outLine(cap < 0 ? std::string(s) : std::string(s, strnlen(s, static_cast<size_t>(cap))));
}
double half(double* x) { return *x / 2; }
int isum(int* a, int* b) { return *a + *b; }
float hFloat() { return 1.5f; }
char hChar() { return 'Q'; }
void* notAFunction() {
  static int data[64];
  return data;
}

// Fifty int arguments, summed.
#define A10(p)                                                                            \
  int *p##0, int *p##1, int *p##2, int *p##3, int *p##4, int *p##5, int *p##6, int *p##7, \
      int *p##8, int *p##9
#define S10(p) *p##0 + *p##1 + *p##2 + *p##3 + *p##4 + *p##5 + *p##6 + *p##7 + *p##8 + *p##9
int sum50(A10(a), A10(b), A10(c), A10(d), A10(e)) {
  return S10(a) + S10(b) + S10(c) + S10(d) + S10(e);
}
int called51 = 0;
int sum51(A10(a), A10(b), A10(c), A10(d), A10(e), int* f) {
  called51++;
  return S10(a) + S10(b) + S10(c) + S10(d) + S10(e) + *f;
}
#undef A10
#undef S10

struct HostRoutine {
  const char* name;
  void* address;
};
const HostRoutine hostRoutines[] = {
    {"out_i", reinterpret_cast<void*>(outI)},
    {"out_d", reinterpret_cast<void*>(outD)},
    {"out_c", reinterpret_cast<void*>(outC)},
    {"out_s", reinterpret_cast<void*>(outS)},
    {"half", reinterpret_cast<void*>(half)},
    {"isum", reinterpret_cast<void*>(isum)},
    {"h_float", reinterpret_cast<void*>(hFloat)},
    {"h_char", reinterpret_cast<void*>(hChar)},
    {"not_a_function", reinterpret_cast<void*>(notAFunction)},
    {"sum50", reinterpret_cast<void*>(sum50)},
    {"sum51", reinterpret_cast<void*>(sum51)},
};

const char* const prelude =
    "void out_i(int x); void out_d(double x); void out_c(char c); void out_s(char s[]);";

struct Expectations {
  std::vector<std::string> lines;
  std::vector<std::string> messages;
  std::string input;
  int runError = 0;
  int parseErrors = 0;
  std::string bufferFunction;
  int bufferSize = 0;
};

std::string rightTrim(const std::string& s) {
  size_t e = s.find_last_not_of(" \t\r");
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

Expectations readExpectations(const std::string& text) {
  Expectations x;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("// expect");
    if (at == std::string::npos) at = line.find("// input:");
    if (at == std::string::npos) at = line.find("// host-buffer:");
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + 3);
    // "expect:" keeps the blanks its text starts with (print begins each item with one).
    auto value = [&](const char* key) { return trim(rest.substr(strlen(key))); };
    if (rest.rfind("expect: ", 0) == 0)
      x.lines.push_back(rightTrim(rest.substr(8)));
    else if (rest.rfind("expect:", 0) == 0)
      x.lines.push_back(rightTrim(rest.substr(7)));
    else if (rest.rfind("expect-message:", 0) == 0)
      x.messages.push_back(value("expect-message:"));
    else if (rest.rfind("expect-run-error:", 0) == 0)
      x.runError = std::stoi(value("expect-run-error:"));
    else if (rest.rfind("input:", 0) == 0)
      x.input += value("input:") + "\n";
    else if (rest.rfind("expect-parse-errors:", 0) == 0)
      x.parseErrors = std::stoi(value("expect-parse-errors:"));
    else if (rest.rfind("host-buffer:", 0) == 0)
      std::istringstream(value("host-buffer:")) >> x.bufferFunction >> x.bufferSize;
  }
  return x;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> caseFiles() {
  std::vector<std::string> files;
  fs::path dir = fs::path(TQ_SOURCE_DIR) / "tests/script/cases";
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".sci")
      files.push_back(fs::relative(e.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class ScriptCase : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    messages_.assign(1 << 20, '\0');
    orx_sci_SetMessageBuffer(messages_.data(), messages_.size());
    savedRaise_ = orx_sci_raise;
    orx_sci_raise = orx_sci_raise_unwind;
    output.clear();
    savedPrintf_ = orx_sci_printf;
    savedScanf_ = orx_sci_scanf;
    orx_sci_printf = capturePrintf;
    orx_sci_scanf = inputScanf;
    called51 = 0;
    ns_ = orx_sci_NamespaceOpen();
  }
  void TearDown() override {
    orx_sci_NamespaceSwitchTo(ns_);
    orx_sci_NamespaceClose();
    orx_sci_raise = savedRaise_;
    orx_sci_printf = savedPrintf_;
    orx_sci_scanf = savedScanf_;
    if (input) fclose(input);
    input = nullptr;
    orx_sci_SetMessageBuffer(nullptr, 0);
  }
  std::string Messages() const { return messages_.data(); }

  Namespace* ns_ = nullptr;

 private:
  std::vector<char> messages_;
  int (*savedRaise_)(int) = nullptr;
  int (*savedPrintf_)(const char*, ...) = nullptr;
  int (*savedScanf_)(const char*, ...) = nullptr;
  std::string inputText_;

 protected:
  void SetInput(const std::string& text) {
    inputText_ = text;
    if (!text.empty()) input = fmemopen(inputText_.data(), inputText_.size(), "r");
  }
};

TEST_P(ScriptCase, ProducesItsExpectedOutput) {
  const fs::path path = fs::path(TQ_SOURCE_DIR) / "tests/script/cases" / GetParam();
  const std::string text = readFile(path);
  const Expectations want = readExpectations(text);

  SetInput(want.input);
  ASSERT_EQ(orx_sci_ParseString(prelude), 0) << Messages();
  int errors = orx_sci_ParseString(text.c_str());
  ASSERT_EQ(errors, want.parseErrors) << Messages();
  int runError = 0;
  if (errors == 0) {
    for (const HostRoutine& r : hostRoutines)
      if (orx_sci_Symbol(r.name)) orx_sci_Bind(r.name, r.address);
    orx_sci_InitAll();
    runError = orx_sci_RunError();
    if (Symbol* m = orx_sci_FuncPtr("main"); m && runError == 0) {
      uint64_t ignored = 0;
      runError = orx_sci_CallArgs(m, 0, nullptr, &ignored);
    }
    if (!want.bufferFunction.empty() && runError == 0) {
      Symbol* f = orx_sci_FuncPtr(want.bufferFunction.c_str());
      ASSERT_NE(f, nullptr) << want.bufferFunction;
      // Guard bytes after the buffer catch a write past what the script was told.
      const size_t n = static_cast<size_t>(want.bufferSize), guard = 64;
      std::vector<char> buffer(n + guard, '\0');
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), '#');
      void* args[1] = {buffer.data()};
      const int types[1] = {T_CHAR};
      const int64_t room[1] = {want.bufferSize};
      runError = orx_sci_CallArgsBounded(f, 1, args, types, room, nullptr);
      const size_t k = strnlen(buffer.data(), n);
      outLine(want.bufferFunction + " left " + std::to_string(k) + " characters" +
              (k == n ? ", unterminated" : ""));
      EXPECT_EQ(std::string(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end()),
                std::string(guard, '#'));
    }
  }
  EXPECT_EQ(output, joined(want.lines)) << Messages();
  EXPECT_EQ(runError, want.runError) << Messages();
  // Whatever happened, the interpreter is at rest and usable again.
  EXPECT_EQ(jumpDep, -1);
  EXPECT_EQ(orx_sci_StackDepth(), 0);
  EXPECT_EQ(hostCallTop, nullptr);
  EXPECT_EQ(heldTop, nullptr);
  const std::string m = Messages();
  size_t from = 0;
  for (const std::string& w : want.messages) {
    size_t at = m.find(w, from);
    EXPECT_NE(at, std::string::npos) << "message '" << w << "' not found in order in:\n" << m;
    if (at != std::string::npos) from = at + w.size();
  }
  // Every run leaves the nesting levels and call stack as it found them.
  EXPECT_EQ(jumpDep, -1);
  EXPECT_EQ(orx_sci_StackDepth(), 0);
  EXPECT_EQ(called51, 0);
}

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(0, info.param.size() - 4);
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCase, ::testing::ValuesIn(caseFiles()), caseName);

}  // namespace
