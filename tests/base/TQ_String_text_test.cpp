// Tests of the text forms built on TQ_String: list text, key-value text,
// number parsing, path names and identifier clean-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "TQ_String.h"
#include "TQ_System.h"
#include "tq_test_support.h"

using tq_test::MaskLines;

namespace {

// Turns the list into standard strings, so that one EXPECT_EQ compares number, order and text of
// the items and prints both sides when they differ.
std::vector<std::string> items(const TQ_List<TQ_String>& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; i++) out.emplace_back(list[i].c_str());
  return out;
}

using Items = std::vector<std::string>;

}  // namespace

// A separator closes the piece before it, and text behind the last separator counts only when
// there is some. So "a;;b;" gives a, an empty piece and b, ";" gives one empty piece, and "" gives
// none.
TEST(TQ_String_text, SplitAtACharacter) {
  struct Case {
    const char* text;
    Items pieces;
  } cases[] = {
      {"a;;b;", {"a", "", "b"}}, {";a", {"", "a"}},   {"a", {"a"}}, {"", {}}, {";", {""}},
      {";;", {"", ""}},          {"a;b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    TQ_List<TQ_String> list;
    EXPECT_EQ(TQ_String(c.text).Split(';', list), static_cast<int>(c.pieces.size())) << c.text;
    EXPECT_EQ(items(list), c.pieces) << c.text;
  }
  // Pieces are appended: the count includes what the list held.
  TQ_List<TQ_String> list;
  list.Append(TQ_String("old"));
  EXPECT_EQ(TQ_String("x;y").Split(';', list), 3);
  EXPECT_EQ(items(list), (Items{"old", "x", "y"}));
  // An empty text adds no piece, yet the result is still 3, the items already held.
  EXPECT_EQ(TQ_String("").Split(';', list), 3);
}

// The closing rule is the same as for a single character. A separator that is cut short stays in
// its piece: in "%TQ_SEP%a%TQ_SEP" the last '%' is missing, so the second piece is "a%TQ_SEP".
TEST(TQ_String_text, SplitAtAText) {
  struct Case {
    const char* text;
    const char* sep;
    Items pieces;
  } cases[] = {
      {"a%TQ_SEP%b%TQ_SEP%", "%TQ_SEP%", {"a", "b"}},
      {"a%TQ_SEP%%TQ_SEP%", "%TQ_SEP%", {"a", ""}},
      {"%TQ_SEP%a%TQ_SEP", "%TQ_SEP%", {"", "a%TQ_SEP"}},
      {"1  2 ", " ", {"1", "", "2"}},
      {"aaa", "aa", {"", "a"}},  // the scan goes on behind the whole separator
      {"", "%TQ_SEP%", {}},
  };
  for (const auto& c : cases) {
    TQ_List<TQ_String> list;
    EXPECT_EQ(TQ_String(c.text).Split(c.sep, list), static_cast<int>(c.pieces.size())) << c.text;
    EXPECT_EQ(items(list), c.pieces) << c.text;
  }
}

TEST(TQ_String_text, ListTextAndSplitUndoEachOther) {
  // Empty items stand first, last and alone here, because they are the ones easily lost. The lists
  // {} and {""} must also give different texts: "" splits into nothing, ";" into one empty item.
  const Items lists[] = {{}, {"a"}, {""}, {"a", ""}, {"", ""}, {"", "b", ""}, {"x y", "1.5", "z"}};
  for (const char* sep : {"%TQ_SEP%", ";"}) {
    for (const auto& l : lists) {
      TQ_List<TQ_String> in;
      for (const auto& s : l) in.Append(TQ_String(s.c_str()));
      TQ_String text(in, sep);
      TQ_List<TQ_String> out;
      text.Split(sep, out);
      EXPECT_EQ(items(out), l) << text.c_str();
    }
  }
  TQ_List<TQ_String> two;
  two.Append(TQ_String("a"));
  two.Append(TQ_String(""));
  TQ_String joined(two, "%TQ_SEP%");
  EXPECT_STREQ(joined.c_str(), "a%TQ_SEP%%TQ_SEP%");
  // One character for "a" and twice the 8 of the separator make 17, and the closing NUL makes 18,
  // so the buffer is sized exactly.
  EXPECT_EQ(joined.capacity, 18);
}

// A key counts only when it fills the space between the text's start or a separator and the '=',
// apart from blanks around it. A missing key and an empty value both give "", so a caller cannot
// tell them apart by the result.
TEST(TQ_String_text, KeyValueMatchesWholeKeys) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"name=x;d0=1.5;", "name", "x"},
      {"d0=1.5;name=x", "name", "x"},
      {"name=x;d0=1.5;", "d0", "1.5"},
      {"xname=a;name=b;", "name", "b"},  // not the "name" inside "xname"
      {"name=;", "name", ""},
      {"name=x;", "nam", ""},           // not followed by '='
      {"a=name;name=b;", "name", "b"},  // nor a value
      {"name=x;", "", ""},
      {"name=x;", "rho", ""},
      {"", "rho", ""},
      {"rho=200", "rho", "200"},
      {"name=F; d0=1.5; rho=300;", "rho", "300"},  // blanks around keys
      {"name=F; d0 =1.5;", "d0", "1.5"},
      {"name=F; ad0=1.5;", "d0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(TQ_String(c.text).KeyValue(c.key, '=', ';').c_str(), c.value)
        << c.text << " [" << c.key << "]";
  }
}

// Only the text between '=' and the next separator is exchanged; the blank before '=' in "d0 = 1"
// stays, the one behind it goes with the old value. A new entry goes to the end, after a separator
// if the text lacks one: "name=x" becomes "name=x;d0=2;". An empty key changes nothing.
TEST(TQ_String_text, SetKeyValueReplacesOrAppends) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
    const char* result;
  } cases[] = {
      {"name=x;d0=1.5;rho=200;", "d0", "2", "name=x;d0=2;rho=200;"},
      {"name=x", "d0", "2", "name=x;d0=2;"},
      {"", "d0", "2", "d0=2;"},
      {"a=1;d0=5", "d0", "2", "a=1;d0=2;"},
      {"xd0=1;d0=5;", "d0", "2", "xd0=1;d0=2;"},  // key is a suffix of another key
      {"ad0=7;", "d0", "2", "ad0=7;d0=2;"},
      {"name=x;", "name", "", "name=;"},
      {"name=x;", "", "y", "name=x;"},
      {"d0=1;", "d0", "a much longer value", "d0=a much longer value;"},
      {"name=F; d0=1.5; rho=300;", "d0", "1.5", "name=F; d0=1.5; rho=300;"},
      {"name=F; d0 = 1;", "d0", "2", "name=F; d0 =2;"},
  };
  for (const auto& c : cases) {
    TQ_String s(c.text);
    s.SetKeyValue(c.key, c.value, '=', ';');
    EXPECT_STREQ(s.c_str(), c.result) << c.text;
  }
  // Setting again changes the entry rather than adding one.
  TQ_String s("name=G;ad0=7;");
  // The first call must pass over "ad0" and append; the second must then find that new entry and
  // leave the text as it is.
  s.SetKeyValue("d0", "1.5", '=', ';');
  s.SetKeyValue("d0", "1.5", '=', ';');
  EXPECT_STREQ(s.c_str(), "name=G;ad0=7;d0=1.5;");
  EXPECT_STREQ(s.KeyValue("xd0", '=', ';').c_str(), "");
}

TEST(TQ_String_text, FixedCountParsersWarnOnShortInput) {
  const std::string warning = "WARNING:wrong input!\t(src/TQ_String.h:N)\n";
  // The nines mark elements that a parser has not written: numbers are stored as they are read, so
  // short input changes the leading elements and leaves the rest.
  float f[4] = {9, 9, 9, 9};
  EXPECT_EQ(MaskLines(tq_test::CaptureStdout([&] { TQ_String("1 2").f3(f); })), warning);
  EXPECT_EQ(f[0], 1);
  EXPECT_EQ(f[1], 2);
  EXPECT_EQ(f[2], 9);

  // Tabs and newlines separate as blanks do, and a number beyond the wanted count causes no
  // warning.
  EXPECT_EQ(tq_test::CaptureStdout([&] { TQ_String("\t 4\n5 6 7").f3(f); }), "");
  EXPECT_EQ(f[0], 4);
  EXPECT_EQ(f[2], 6);
  EXPECT_EQ(tq_test::CaptureStdout([&] { TQ_String("1 2 3 4 extra").f4(f); }), "");
  EXPECT_EQ(f[3], 4);
  EXPECT_EQ(tq_test::CaptureStdout([&] { TQ_String("0.5 -1e2").f2(f); }), "");
  EXPECT_EQ(f[1], -100);

  double d[3] = {9, 9, 9};
  EXPECT_EQ(MaskLines(tq_test::CaptureStdout([&] { TQ_String("").f2(d); })), warning);
  EXPECT_EQ(d[0], 9);
  // Reading ends at "x". The 7 is already stored, and the 8 behind it is not moved up into d[1].
  EXPECT_EQ(MaskLines(tq_test::CaptureStdout([&] { TQ_String("7 x 8").f3(d); })), warning);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[1], 9);
  EXPECT_EQ(tq_test::CaptureStdout([&] { TQ_String("0.1 0.2 0.3").f3(d); }), "");
  // Exact equality holds only if the number is read as a double; a detour through float would give
  // a value slightly off 0.3.
  EXPECT_EQ(d[2], 0.3);
  EXPECT_EQ(tq_test::CaptureStdout([&] { TQ_String("1,5 2").f2(d); }).empty(), false);
}

// Each single blank ends a piece, and at most n pieces are converted. An empty piece or one that
// is no number gives 0, so "1  2" yields 1, 0, 2. Elements without a piece keep their old value,
// here -1.
TEST(TQ_String_text, GetVecSplitsAtSingleBlanks) {
  struct Case {
    const char* text;
    int n;
    std::vector<double> v;
  } cases[] = {
      {"1 2", 3, {1, 2, -1}},    {"1  2", 3, {1, 0, 2}}, {" 1", 2, {0, 1}},
      {"1 2 3", 1, {1, -1, -1}}, {"1\t2", 2, {1, -1}},  // a tab does not separate
      {"x 2.5e1", 2, {0, 25}},   {"1 2", 0, {-1, -1}},   {"", 2, {-1, -1}},
  };
  for (const auto& c : cases) {
    double d[3] = {-1, -1, -1};
    float f[3] = {-1, -1, -1};
    TQ_String(c.text).GetVec(d, c.n);
    TQ_String(c.text).GetVec(f, c.n);
    for (size_t i = 0; i < c.v.size(); i++) {
      EXPECT_EQ(d[i], c.v[i]) << c.text << " [" << i << "]";
      // The float version is compared with the expected value rounded to float, as a fraction need
      // not be equal in both types.
      EXPECT_EQ(f[i], static_cast<float>(c.v[i])) << c.text << " [" << i << "]";
    }
  }
}

TEST(TQ_String_text, PathHelpers) {
  struct Case {
    const char* what;
    const char* start;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*op)(TQ_String&);
    const char* result;
  } cases[] = {
      {"AppendName to empty", "", [](TQ_String& s) { s.AppendName("x", '/'); }, "./x"},
      {"AppendName", "dir", [](TQ_String& s) { s.AppendName("x", '/'); }, "dir/x"},
      {"AppendName after sep", "dir/", [](TQ_String& s) { s.AppendName("x", '/'); }, "dir/x"},
      {"AppendName keeps name", "dir", [](TQ_String& s) { s.AppendName("/x", '/'); }, "dir//x"},
      {"AppendExtension", "run", [](TQ_String& s) { s.AppendExtension("dat"); }, "run.dat"},
      {"AppendExtension twice", "a.dat", [](TQ_String& s) { s.AppendExtension("dat"); },
       "a.dat.dat"},
      {"RemoveExtension", "a.b.c", [](TQ_String& s) { s.RemoveExtension(); }, "a.b"},
      {"RemoveExtension in dir", "run.v2/out", [](TQ_String& s) { s.RemoveExtension(); }, "run"},
      {"RemoveExtension none", "out", [](TQ_String& s) { s.RemoveExtension(); }, "out"},
      {"RemoveDoubles", "a//b///c/", [](TQ_String& s) { s.RemoveDoubles('/', 0); }, "a/b/c/"},
      {"RemoveDoubles from 2", "//a//b", [](TQ_String& s) { s.RemoveDoubles('/', 2); }, "//a/b"},
      {"RemoveDoubles inside run", "a///b", [](TQ_String& s) { s.RemoveDoubles('/', 2); }, "a//b"},
      {"RemoveDoubles past end", "a//", [](TQ_String& s) { s.RemoveDoubles('/', 9); }, "a//"},
      {"RemoveDotsep", "./a/./b", [](TQ_String& s) { s.RemoveDotsep('/'); }, "a/b"},
      {"RemoveDotsep repeated", "././a/././b/.", [](TQ_String& s) { s.RemoveDotsep('/'); },
       "a/b/."},
      {"RemoveDotsep keeps ..", "../a/../b", [](TQ_String& s) { s.RemoveDotsep('/'); },
       "../a/../b"},
      {"RemoveDotsep keeps x.", "a./b", [](TQ_String& s) { s.RemoveDotsep('/'); }, "a./b"},
  };
  for (const auto& c : cases) {
    TQ_String s(c.start);
    // RemoveDoubles compares from the given index on: in "a///b" with 2, the slash at index 3
    // repeats the one at 2 and goes, while the pair at 1 and 2 stays.
    c.op(s);
    EXPECT_STREQ(s.c_str(), c.result) << c.what;
  }
  EXPECT_TRUE(TQ_String("/a").IsAbsolutePath());
  EXPECT_FALSE(TQ_String("a/").IsAbsolutePath());
  EXPECT_FALSE(TQ_String("").IsAbsolutePath());
}

// An empty directory stands for the current one and gives "./a", not "/a", which would be an
// absolute path.
TEST(TQ_String_text, JoinPathPutsOneSlashBetween) {
  const char* cases[][3] = {
      {"dir", "a", "dir/a"},
      {"dir/", "a", "dir/a"},
      {"", "a", "./a"},
      {"/", "a", "/a"},
  };
  for (const auto& c : cases) EXPECT_STREQ(TQ_String::JoinPath(c[0], c[1]).c_str(), c[2]) << c[0];
}

TEST(TQ_String_text, CleanupPathMakesAbsolutePaths) {
  // The directories are nested so that "../x" has a known parent to climb to. ASSERT is used
  // because the expected paths below are wrong if the working directory did not change.
  ASSERT_EQ(mkdir("home", 0777), 0);
  ASSERT_EQ(mkdir("home/u", 0777), 0);
  ASSERT_EQ(chdir("home/u"), 0);
  const std::string cwd = TQ_System::CurrentWorkingDirectory().c_str();
  const std::string home = cwd.substr(0, cwd.size() - 2);  // cwd without "/u"
  struct Case {
    const char* path;
    std::string result;
  } cases[] = {
      {"a//b/./c/../d/", cwd + "/a/b/d"},
      {"../x", home + "/x"},
      {".", cwd},
      {"", cwd},
      {"a\\b\\..\\c", cwd + "/a/c"},
      {"/a/b/../../c", "/c"},
      {"/", ""},
      {"/a/..", ""},
      {"/a/../..", "/.."},
      {"/a/./b/", "/a/b"},
  };
  // Relative paths get the working directory in front, backslashes count as slashes, and a closing
  // slash is dropped, which turns "/" into "". A ".." with nothing left to cancel stays, as in
  // "/a/../..".
  for (const auto& c : cases) {
    TQ_String s(c.path);
    s.CleanupPath();
    EXPECT_EQ(std::string(s.c_str()), c.result) << c.path;
  }
}

// Common leading directories are dropped, then each directory left in the base becomes "..". For
// "/a/b/c" seen from "/a/x/y" only "/a" is common; x and y give "../..", and "b/c" follows.
TEST(TQ_String_text, RelativePath) {
  struct Case {
    const char* path;
    const char* base;
    const char* result;
  } cases[] = {
      {"/a/b/c", "/a/x/y", "../../b/c"}, {"/a/b/c", "/a/b/c", ""},      {"/a/b/c", "/a", "b/c"},
      {"/a", "/a/b/c", "../.."},         {"/a/b/", "/a//b/./c/..", ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(TQ_String(c.path).RelativePath(c.base).c_str(), c.result)
        << c.path << " " << c.base;
  // Relative paths are taken from the working directory.
  EXPECT_STREQ(TQ_String("sub/f").RelativePath(".").c_str(), "sub/f");
  // The test makes neither directory, so the answer comes from the path text alone.
  EXPECT_STREQ(TQ_String(".").RelativePath("sub/deeper").c_str(), "../..");
}

TEST(TQ_String_text, IdentifierAndValueText) {
  EXPECT_TRUE(TQ_String("1.5E+3 -2").IsNumbers());
  // Only the characters are judged, not whether they form numbers: a lone "e" passes, and D is
  // allowed as an exponent letter.
  EXPECT_TRUE(TQ_String("1D3\t-2d-1 e").IsNumbers());
  EXPECT_TRUE(TQ_String("").IsNumbers());
  EXPECT_FALSE(TQ_String("1,5").IsNumbers());
  EXPECT_FALSE(TQ_String("1\n").IsNumbers());

  TQ_String id("my id-1");
  EXPECT_EQ(id.ReplaceNonAlNum('_'), 2);
  EXPECT_STREQ(id.c_str(), "my_id_1");
  TQ_String ws("a b\tc\nd");
  // The count is 2 because the newline is not replaced, only the blank and the tab.
  EXPECT_EQ(ws.ReplaceWhitespace('_'), 2);
  EXPECT_STREQ(ws.c_str(), "a_b_c\nd");
}

// Each call replaces the first mark and closes behind the letters and digits that follow. Another
// mark does not end that run: "a_b_c" becomes "a<SUB>b_c</SUB>" first, and the second call nests
// inside it.
TEST(TQ_String_text, ReplaceToNonAlnumNestsUntilNothingIsLeft) {
  struct Case {
    const char* text;
    const char* result;
    int calls;
  } cases[] = {
      {"a_b_c", "a<SUB>b<SUB>c</SUB></SUB>", 2},
      {"x_", "x<SUB></SUB>", 1},
      {"xy", "xy", 0},
      {"v_max^2 + u_0", "v<SUB>max</SUB>^2 + u<SUB>0</SUB>", 2},
  };
  for (const auto& c : cases) {
    TQ_String s(c.text);
    int calls = 0;
    while (s.ReplaceToNonAlnum('_', "<SUB>", "</SUB>")) calls++;
    EXPECT_STREQ(s.c_str(), c.result) << c.text;
    EXPECT_EQ(calls, c.calls) << c.text;
  }
  TQ_String sup("x^2");
  EXPECT_EQ(sup.ReplaceToNonAlnum('^', "<SUP>", "</SUP>"), 1);
  EXPECT_STREQ(sup.c_str(), "x<SUP>2</SUP>");
  TQ_String same("a_b");
  // Reporting 0 here matters to loops like the one above, which would not end if an unchanged text
  // counted as a replacement.
  EXPECT_EQ(same.ReplaceToNonAlnum('_', "_", ""), 0);  // the new text equals the old one
}

TEST(TQ_String_text, EmptyTextSeparatorIsFatal) {
  // The failed check aborts the process, so it runs in a child and the test program survives to
  // look at the signal and the message.
  auto r = tq_test::RunInChild([] {
    TQ_List<TQ_String> list;
    TQ_String("abc").Split("", list);
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(MaskLines(r.out), "ERROR:FATAL:sep[0] != '\\0' failed!\t(src/TQ_String_text:N)\n");
}
