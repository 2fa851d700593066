// Tests of the text type: exact-fit capacities, copies and assignment, the
// in-place edits, number texts, pointer texts and the fatal checks.
#include "TQ_String.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tq_test_support.h"

using tq_test::MaskLines;

namespace {

// The capacity is in bytes and includes the terminator, so an exact fit for "hello" is 6.
struct Expect {
  const char* what;
  TQ_String s;
  const char* text;
  int capacity;
};

void expectAll(const Expect* cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // Adds the name of the case to a failure, which would otherwise show only the shared line in
    // this loop.
    SCOPED_TRACE(cases[i].what);
    EXPECT_STREQ(cases[i].s.c_str(), cases[i].text);
    EXPECT_EQ(cases[i].s.capacity, cases[i].capacity);
  }
}

// Runs body in a child and expects exactly one fatal report, then the abort.
void expectFatal(const std::function<void()>& body, const std::string& report) {
  // The abort would end the whole test program, so the body runs in a child process. The exact
  // comparison of the output below also rules out a second report.
  auto r = tq_test::RunInChild(body);
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(MaskLines(r.out), report);
}

}  // namespace

TEST(TQ_String, ConstructorsLeaveTheirTextAndCapacity) {
  // Has no terminator at its end, so only the end pointer can bound the range. The NUL in the
  // middle ends the text early.
  const char with_nul[] = {'a', 'b', '\0', 'c', 'd'};
  const char* abc = "abcdef";
  TQ_String ab("ab");
  TQ_List<TQ_String> items;
  items.Append(TQ_String("x"));
  items.Append(TQ_String("yz"));
  const float fv[] = {1.0f, 2.5f, -3.0f};
  const double dv[] = {1.0, 2.5, -3.0};
  // Texts get their length plus one, but at least 2, so "" has capacity 2. The range that stops at
  // a NUL is sized by its five bytes, hence 6 for a text of two. Numbers get fixed sizes, 18 for
  // int and float and 37 for double, whatever their text. Number vectors are fitted again: "1 2.5
  // -3" has 8 characters and capacity 9. The list text puts the separator after the last item too:
  // 1 + 8 + 2 + 8 characters and the terminator make 20.
  const Expect cases[] = {
      {"default", TQ_String(), "", 8},
      {"copy", TQ_String(ab), "ab", 3},
      {"copy of empty", TQ_String(TQ_String("")), "", 2},
      {"text", TQ_String("hello"), "hello", 6},
      {"empty text", TQ_String(""), "", 2},
      {"range", TQ_String(abc + 1, abc + 4), "bcd", 4},
      {"empty range", TQ_String(abc, abc), "", 2},
      {"range stops at NUL", TQ_String(with_nul, with_nul + 5), "ab", 6},
      {"char", TQ_String('q'), "q", 2},
      {"NUL char", TQ_String('\0'), "", 2},
      {"int", TQ_String(-2147483647 - 1), "-2147483648", 18},
      {"float", TQ_String(0.1f), "0.1", 18},
      {"small float", TQ_String(1e-5f), "1e-05", 18},
      {"large float", TQ_String(123456789.0f), "1.23457e+08", 18},
      {"double", TQ_String(1.0 / 3.0), "0.333333333333333", 37},
      {"int with format", TQ_String(42, "%d"), "42", 18},
      {"double with format", TQ_String(2.5, "%.15g"), "2.5", 37},
      {"float vector", TQ_String(fv, 3), "1 2.5 -3", 9},
      {"double vector", TQ_String(dv, 3), "1 2.5 -3", 9},
      {"one number", TQ_String(dv, 1), "1", 2},
      {"no numbers", TQ_String(dv, 0), "", 2},
      {"negative count", TQ_String(fv, -1), "", 2},
      {"list text", TQ_String(items, "%TQ_SEP%"), "x%TQ_SEP%yz%TQ_SEP%", 20},
  };
  expectAll(cases, std::size(cases));
}

TEST(TQ_String, ResizeIsExactAndTruncates) {
  // The argument is the capacity with the terminator, so 3 leaves the two characters "he".
  // Anything below 2, negative values included, is raised to 2, which is why 0 still leaves "h".
  struct Case {
    const char* start;
    int n;
    const char* text;
    int capacity;
  } cases[] = {
      {"hello", 0, "h", 2},         {"hello", 1, "h", 2}, {"hello", 3, "he", 3},
      {"hello", 100, "hello", 100}, {"", -7, "", 2},
  };
  for (const auto& c : cases) {
    TQ_String s(c.start);
    s.Resize(c.n);
    EXPECT_STREQ(s.c_str(), c.text) << c.n;
    EXPECT_EQ(s.capacity, c.capacity) << c.n;
  }
}

TEST(TQ_String, AssignmentFitsTheSourceExactly) {
  TQ_String s;
  // Starting with too much room shows that assignment also shrinks: "ab" ends with capacity 3, not
  // 100.
  s.Resize(100);
  s = "ab";
  EXPECT_EQ(s.capacity, 3);
  TQ_String longer("a much longer text");
  s = longer;
  EXPECT_STREQ(s.c_str(), "a much longer text");
  EXPECT_EQ(s.capacity, 19);
  s = TQ_String("");
  EXPECT_EQ(s.capacity, 2);

  // A copy owns its own buffer.
  TQ_String copy(longer);
  // An edit in place would show up in longer if the two shared a buffer.
  copy.ToUpper();
  EXPECT_STREQ(longer.c_str(), "a much longer text");
}

TEST(TQ_String, AssignmentFromItselfOrItsOwnBufferKeepsTheText) {
  TQ_String s("path/to/file");
  s.Resize(40);
  TQ_String& same = s;
  s = same;
  EXPECT_STREQ(s.c_str(), "path/to/file");
  EXPECT_EQ(s.capacity, 40);  // self-assignment changes nothing

  // The source lies inside the buffer that the assignment replaces, so its characters must be
  // taken over before that buffer is released. The result has 7 characters and therefore capacity
  // 8, not the 40 from before.
  s = s.c_str() + 5;  // a tail of the own text
  EXPECT_STREQ(s.c_str(), "to/file");
  EXPECT_EQ(s.capacity, 8);
  // This passes a plain pointer, so a check for the same object does not catch it and the overlap
  // must be handled by itself.
  s = s.c_str();
  EXPECT_STREQ(s.c_str(), "to/file");
}

TEST(TQ_String, AppendAndPrependGrowOnlyWhenNeeded) {
  TQ_String s("ab");
  // Adding nothing must not change the capacity.
  s.Append(TQ_String(""));
  EXPECT_EQ(s.capacity, 3);
  s.Append(TQ_String("c"));
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.capacity, 4);
  s.Prepend(TQ_String("xy"));
  EXPECT_STREQ(s.c_str(), "xyabc");
  EXPECT_EQ(s.capacity, 6);

  TQ_String roomy("12");
  // Four characters and a terminator fit the 10 bytes, so neither edit may resize the buffer.
  roomy.Resize(10);
  roomy.Prepend(TQ_String("0"));
  roomy.Append(TQ_String("3"));
  EXPECT_STREQ(roomy.c_str(), "0123");
  EXPECT_EQ(roomy.capacity, 10);

  s.Append(TQ_String(s));  // appending itself needs a copy
  EXPECT_STREQ(s.c_str(), "xyabcxyabc");
}

TEST(TQ_String, ConcatenationStartsFromAnExactCopy) {
  TQ_String a("ab"), b("cd");
  // The results are as tight as a copy: "abcd" needs 5, and joining two empty texts still gives
  // the minimum of 2.
  struct Case {
    TQ_String r;
    const char* text;
    int capacity;
  } cases[] = {
      {a + b, "abcd", 5}, {a + "x", "abx", 4},         {"x" + a, "xab", 4},
      {a + "", "ab", 3},  {TQ_String("") + "", "", 2},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.r.c_str(), c.text);
    EXPECT_EQ(c.r.capacity, c.capacity) << c.text;
  }
}

TEST(TQ_String, ComparisonsAreBytewise) {
  TQ_String s("Ridge");
  EXPECT_TRUE(s == "Ridge");
  EXPECT_FALSE(s == "ridge");
  EXPECT_TRUE(s == TQ_String("Ridge"));
  EXPECT_FALSE(s == TQ_String("Ridge "));
  EXPECT_TRUE(s != "Ridg");

  // Uppercase letters come before lowercase ones in byte order, so "B" is less than "a", and a
  // text sorts after its own prefix.
  TQ_String B("B"), a("a"), ab("ab");
  EXPECT_LT(TQ_String::Compare(&B, &a), 0);
  EXPECT_GT(TQ_String::Compare(&ab, &a), 0);
  EXPECT_EQ(TQ_String::Compare(&a, &a), 0);
}

// Directory listings sort arrays of strings with qsort, which moves them by
// plain byte copies.
TEST(TQ_String, ArraysSortWithQsort) {
  TQ_List<TQ_String> names;
  for (const char* n : {"b.TimeStep", "a", "B", "ab", "", "a1", "Z"}) names.Append(TQ_String(n));
  // Byte copies work only as long as a TQ_String holds no pointer into itself. A short text stored
  // inside the object, for example, would break this sort.
  std::qsort(names.data, static_cast<size_t>(names.count), sizeof(TQ_String), TQ_String::Compare);
  const char* sorted[] = {"", "B", "Z", "a", "a1", "ab", "b.TimeStep"};
  ASSERT_EQ(names.count, 7);
  for (int i = 0; i < names.count; i++) EXPECT_STREQ(names[i].c_str(), sorted[i]);
  // The sort put "B" at index 1. Growing it shows that the moved object can still replace its
  // buffer.
  names[1].Append(TQ_String("ig"));  // the moved objects still own their buffers
  EXPECT_STREQ(names[1].c_str(), "Big");
}

TEST(TQ_String, ReplaceCharacters) {
  TQ_String s("banana");
  // Replace changes the first match only and returns 1, whereas ReplaceAll below returns the
  // number of changes.
  EXPECT_EQ(s.Replace('a', 'o'), 1);
  EXPECT_STREQ(s.c_str(), "bonana");
  EXPECT_EQ(s.Replace('x', 'o'), 0);
  EXPECT_EQ(s.Replace('\0', 'x'), 0);  // the terminator is not part of the text
  EXPECT_STREQ(s.c_str(), "bonana");

  TQ_String t("banana");
  EXPECT_EQ(t.ReplaceAll('a', 'o'), 3);
  EXPECT_STREQ(t.c_str(), "bonono");
  TQ_String empty("");
  EXPECT_EQ(empty.ReplaceAll('a', 'o'), 0);
}

TEST(TQ_String, ReplaceText) {
  // The result is 1 if the text was changed and 0 if not, so replacing "ab" by itself gives 0. An
  // empty pattern matches at the start, which puts the new text in front.
  struct Case {
    const char* start;
    const char* a;
    const char* b;
    int result;
    const char* text;
  } cases[] = {
      {"ab", "", "x", 1, "xab"},
      {"ab", "ab", "ab", 0, "ab"},
      {"abcb", "b", "", 1, "acb"},
      {"abcb", "q", "z", 0, "abcb"},
      {"a.b.c", ".", "::", 1, "a::b.c"},
      {"xxx", "xxx", "y", 1, "y"},
      {"tail", "il", "ilings", 1, "tailings"},
      {"", "", "new", 1, "new"},
  };
  for (const auto& c : cases) {
    TQ_String s(c.start);
    EXPECT_EQ(s.Replace(c.a, c.b), c.result) << c.start << " " << c.a;
    EXPECT_STREQ(s.c_str(), c.text);
  }

  // Growth is exact; shrinking keeps the buffer.
  TQ_String g("a_b");
  // "a<SUB>b" has 7 characters, so the capacity grows from 4 to 8.
  g.Replace("_", "<SUB>");
  EXPECT_EQ(g.capacity, 8);
  g.Replace("<SUB>", "");
  EXPECT_STREQ(g.c_str(), "ab");
  EXPECT_EQ(g.capacity, 8);
}

TEST(TQ_String, ReplaceAllTextInOnePass) {
  // The result is the number of replacements. The empty pattern gives 0 here, although Replace
  // accepts it as a match at the start.
  struct Case {
    const char* start;
    const char* a;
    const char* b;
    int result;
    const char* text;
  } cases[] = {
      {"a<b>c<", "<", "&#60;", 2, "a&#60;b>c&#60;"},
      {"&&", "&", "&amp;", 2, "&amp;&amp;"},  // what was put in is not searched again
      {"aaa", "aa", "b", 1, "ba"},            // from the left, no overlaps
      {"abc", "", "x", 0, "abc"},             // an empty pattern changes nothing
      {"abc", "q", "x", 0, "abc"},
      {"", "a", "b", 0, ""},
  };
  for (const auto& c : cases) {
    TQ_String s(c.start);
    EXPECT_EQ(s.ReplaceAll(c.a, c.b), c.result) << c.start << " " << c.a;
    EXPECT_STREQ(s.c_str(), c.text);
  }
  TQ_String own("a-b-");
  // Both dashes are replaced by the old text "a-b-", so it must be secured before the buffer is
  // changed or replaced: a + a-b- + b + a-b-.
  EXPECT_EQ(own.ReplaceAll("-", own.c_str()), 2);  // b from the own buffer
  EXPECT_STREQ(own.c_str(), "aa-b-ba-b-");
}

TEST(TQ_String, ReplaceWithArgumentsFromTheOwnBuffer) {
  TQ_String s("abc");
  // The pattern points into the buffer that has to grow, so it must not be read after the old
  // buffer is gone.
  EXPECT_EQ(s.Replace(s.c_str() + 1, "xxxxxxxxxxxxxxxxxxxx"), 1);  // "bc" grows the buffer
  EXPECT_STREQ(s.c_str(), "axxxxxxxxxxxxxxxxxxxx");
  TQ_String t("ab-");
  // The dash is replaced by the whole old text, "ab" + "ab-". Reading the new text from the buffer
  // during the edit could pick up characters already changed.
  EXPECT_EQ(t.Replace("-", t.c_str()), 1);
  EXPECT_STREQ(t.c_str(), "abab-");
}

TEST(TQ_String, CaseAndCharacterClassesAreAsciiOnly) {
  // The two escaped bytes form one non-ASCII letter in UTF-8, and changing either would damage it.
  // The space before the 9 is needed, since a hex escape would otherwise take in the digit.
  TQ_String s("Abc-XYZ_\xc3\x84 9");
  s.ToLower();
  EXPECT_STREQ(s.c_str(), "abc-xyz_\xc3\x84 9");
  s.ToUpper();
  EXPECT_STREQ(s.c_str(), "ABC-XYZ_\xc3\x84 9");

  for (char c : {'a', 'z', 'A', 'Z', '0', '9', '_'}) EXPECT_TRUE(TQ_String::IsAlnum(c)) << c;
  // '@', '[', '`' and '{' are the direct neighbours of A to Z and a to z, so a range that is off
  // by one shows here. The bytes above 0x7F may be negative as char.
  for (char c : {'-', ' ', '.', '\0', '\xc3', '\x84', '@', '[', '`', '{'})
    EXPECT_FALSE(TQ_String::IsAlnum(c)) << static_cast<int>(c);
  EXPECT_TRUE(TQ_String::IsDigit('7'));
  EXPECT_FALSE(TQ_String::IsDigit('a'));
  EXPECT_TRUE(TQ_String::IsWhitespace(' '));
  EXPECT_TRUE(TQ_String::IsWhitespace('\t'));
  // Only blanks within a line count, unlike isspace, which also accepts the newline.
  EXPECT_FALSE(TQ_String::IsWhitespace('\n'));
}

TEST(TQ_String, PointerTextsRoundTrip) {
  int target = 0;
  TQ_String p = TQ_String::PtrString(&target);
  EXPECT_EQ(p.capacity, 32);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(std::string(p.c_str()).rfind("%tq_ptr%0x", 0), 0u) << p.c_str();
  EXPECT_EQ(p.Pointer(), &target);
  EXPECT_EQ((p + "/rest").Pointer(), &target);  // text after the pointer is ignored
  EXPECT_EQ(TQ_String("abc").Pointer(), nullptr);
  EXPECT_EQ(TQ_String("%tq_ptr%").Pointer(), nullptr);
  EXPECT_EQ(TQ_String("x%tq_ptr%0x10").Pointer(), nullptr);
  // A null pointer survives the round trip, so a null result alone does not tell it from a text
  // that holds no pointer.
  EXPECT_EQ(TQ_String::PtrString(nullptr).Pointer(), nullptr);
}

TEST(TQ_String, MisuseIsFatal) {
  expectFatal(
      [] {
        TQ_String s("ab");
        // Source and target are one object here, so growing the target would pull the source away.
        // The check stops this before the edit, and the report quotes its condition.
        s.Append(s);
      },
      "ERROR:FATAL:&s != this failed!\t(src/TQ_String:N)\n");
  expectFatal(
      [] {
        TQ_String s("ab");
        s.Prepend(s);
      },
      "ERROR:FATAL:&s != this failed!\t(src/TQ_String:N)\n");

  // A typed variable selects the const char* overloads, which a bare 0 might not.
  const char* null = nullptr;
  expectFatal([&] { TQ_String s(null); }, "ERROR:FATAL:s failed!\t(src/TQ_String:N)\n");
  expectFatal(
      [&] {
        TQ_String s("x");
        s = null;
      },
      "ERROR:FATAL:s failed!\t(src/TQ_String:N)\n");
  expectFatal([&] { TQ_String s = TQ_String("x") + null; },
              "ERROR:FATAL:s failed!\t(src/TQ_String:N)\n");
  expectFatal([&] { TQ_String s = null + TQ_String("x"); },
              "ERROR:FATAL:s failed!\t(src/TQ_String:N)\n");

  const char* text = "abc";
  // Both pointers lie in the same literal, so comparing them is well defined; only their order is
  // wrong.
  expectFatal([&] { TQ_String s(text + 2, text); },
              "ERROR:FATAL:begin <= end failed!\t(src/TQ_String:N)\n");
}

TEST(TQ_String, FailedAllocationIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  expectFatal(
      [] {
        // Limit the child's address space so that the allocation really fails.
        rlimit limit{};
        // Resize asks for almost 2 GiB, twice this limit of 1 GiB, while the small string made
        // first still fits.
        limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
        // A normal exit is not a signal, so expectFatal fails if the limit could not be set and
        // the test does not pass by accident.
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        TQ_String s("x");
        s.Resize(2147483647);
      },
      "ERROR:FATAL:_s failed!\t(src/TQ_String:N)\n");
#endif
}
