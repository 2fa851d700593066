// Attribute rows: what each kind of row answers and accepts (the text rule of
// plain members, vectors, class-wide variables, answers, commands and
// visibility), and which row a lookup finds.
#include "TQ_IdRow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The class the rows below are bound to. Plain members test the text rule, while methods leave a
// trace a test can check: ran for one object, staticRan for the static command.
struct Thing {
  int count = 0;
  double dt = 0;
  float size = 0;
  TQ_String name;
  // The three arrays hold 3, 2 and 4 numbers, and their rows state no length. "1 2 3" fits color
  // but is refused for origin as too many.
  float color[3] = {0, 0, 0};
  double origin[2] = {0, 0};
  float plane[4] = {0, 0, 0, 0};
  int setCalls = 0;
  std::string ran;
  static int shared;
  static std::string staticRan;

  TQ_String Label() const { return name + "!"; }
  static TQ_String Options() { return "a%TQ_SEP%b%TQ_SEP%"; }
  // Stores twice the number, so a test can tell this setter from the plain write of Count: "4"
  // gives 8 here, not 4.
  void SetCount(const TQ_String& v) { count = 2 * v.ToInt(); }
  void Run(const TQ_String& v) { ran += std::string("run:") + v.c_str() + ";"; }
  // Takes no text and returns an int, so its row has to drop both the value passed to set and the
  // 7.
  int Reset() {
    ran += "reset;";
    return 7;
  }
  // Has no Thing to write to, so it leaves its trace in a static.
  static void Global(const TQ_String& v) { staticRan = v.c_str(); }
};
// One variable for the whole test program: tests that write it set it back to 0 so that later ones
// don't depend on run order.
int Thing::shared = 0;
std::string Thing::staticRan;

using R = TQ_IdRow<Thing>;

// Several rows work on the same count (Count, Doubled, CountVis, Bump, Twice), so a write through
// one shows in the answers of the others.
const R kRows[] = {
    R::Int<&Thing::count>("Count"),
    R::Double<&Thing::dt>("DeltaT"),
    R::Float<&Thing::size>("Size"),
    R::Text<&Thing::name>("Name"),
    R::Floats<&Thing::color>("Color"),
    R::Doubles<&Thing::origin>("Origin"),
    R::Floats<&Thing::plane>("Plane"),
    R::Int<&Thing::shared>("Shared"),
    R::Int<&Thing::count, &Thing::SetCount>("Doubled"),
    R::ReadOnly(R::Doubles<&Thing::origin>("OriginRead")),
    R::Get<&Thing::Label>("Label"),
    R::Get<&Thing::Options>("Options"),
    R::Get("Fixed", [](const Thing&) { return TQ_String("fixed"); }),
    R::Vis("CountVis", [](const Thing& t) { return t.count > 0 ? "w" : "r"; }),
    R::Command<&Thing::Run>("Run"),
    R::Command<&Thing::Reset>("Reset"),
    R::Command<&Thing::Global>("Global"),
    R::Command("Bump", [](Thing& t, const TQ_String&) { t.count++; }),
    R::GetSet(
        "Twice", [](const Thing& t) { return TQ_String(2 * t.count); },
        [](Thing& t, const TQ_String& v) { t.count = v.ToInt() / 2; }),
    // A get-only row does not hide a later set row of the same id, and the
    // first row for a direction wins over later ones.
    R::Get("Split", [](const Thing&) { return TQ_String("got"); }),
    R::Command("Split", [](Thing& t, const TQ_String&) { t.ran += "split;"; }),
    R::Get("Split", [](const Thing&) { return TQ_String("shadowed"); }),
};

std::string get(const Thing& t, const char* id) {
  const R* row = TQ_FindGetRow<Thing>(kRows, id);
  if (!row) return "<none>";
  // A row found here has either get or vis. The temporary string from get lives until the return
  // value has copied its text.
  return row->get ? row->get(t).c_str() : row->vis(t);
}

// Calls the row's setter directly and never asks refusal, so text such as "apples" still reaches
// the member. False means no row sets id, and t is unchanged.
bool set(Thing& t, const char* id, const char* value) {
  const R* row = TQ_FindSetRow<Thing>(kRows, id);
  if (!row) return false;
  row->set(t, value);
  return true;
}

}  // namespace

TEST(TQ_IdRow, PlainRowsWriteAndReadBackByTheirRule) {
  struct Case {
    const char* id;
    const char* value;
    const char* read;
  };
  const Case cases[] = {
      {"Count", "42", "42"},
      {"Count", "-7 apples", "-7"},  // the decimal prefix
      {"Count", "2.9", "2"},         // no rounding
      {"Count", "apples", "0"},      // no number gives 0
      {"DeltaT", "0.1", "0.1"},      // "%.15g"
      {"DeltaT", "2600000.125", "2600000.125"},
      {"DeltaT", "1e-3x", "0.001"},
      {"DeltaT", "", "0"},
      {"Size", "0.1", "0.1"},  // "%g" of a float
      {"Size", "123456789", "1.23457e+08"},
      {"Name", "two words  ", "two words  "},
      {"Color", "0.5 1 0.25", "0.5 1 0.25"},
      {"Color", "\t1\n2 3", "1 2 3"},                              // any white space separates
      {"Origin", "2600000.5 1200000.25", "2600000.5 1200000.25"},  // "%.15g" each
      {"Plane", "1 2 3 4", "1 2 3 4"},
      {"Shared", "5", "5"},
  };
  for (const Case& c : cases) {
    // A new object for each case, so a value left by an earlier case cannot pass for the one just
    // written.
    Thing t;
    ASSERT_TRUE(set(t, c.id, c.value)) << c.id;
    EXPECT_EQ(get(t, c.id), c.read) << c.id << " set to '" << c.value << "'";
  }
  Thing::shared = 0;
}

// The check is stricter than the setter: "2.9" would be stored as 2, yet it is refused here, while
// "20.000000" passes.
TEST(TQ_IdRow, NumberRowsRefuseTextThatIsNoNumberOrNoInt) {
  // What Set refuses before the row's setter sees it; null: accepted.
  struct Case {
    const char* id;
    const char* value;
    const char* why;
  };
  const Case cases[] = {
      {"Count", "42", nullptr},
      {"Count", " -2147483648\t", nullptr},
      {"Count", "2147483647", nullptr},
      {"Count", "4294967298", "lies outside the int range [-2147483648, 2147483647]"},
      {"Count", "-2147483649", "lies outside the int range [-2147483648, 2147483647]"},
      {"Count", "99999999999999999999999", "lies outside the int range [-2147483648, 2147483647]"},
      {"Count", "apples", "is no whole number"},
      {"Count", "-7 apples", "is no number"},
      {"Count", "2.9", "is no whole number"},
      // A script's %f writes a whole number with a fraction of zeros.
      {"Count", "20.000000", nullptr},
      {"Count", "20.", nullptr},
      {"Count", "20.5", "is no whole number"},
      {"Count", "20.05", "is no whole number"},
      {"Count", "20.0x", "is no whole number"},
      {"Count", "", "is no number"},
      {"DeltaT", "0.1", nullptr},
      {"DeltaT", "1e-3", nullptr},
      {"DeltaT", "abc", "is no number"},
      {"DeltaT", "600,250", "is no number"},
      {"DeltaT", "0,05", "is no number"},
      {"DeltaT", "1e-3x", "is no number"},
      {"DeltaT", "", "is no number"},
      {"DeltaT", "1 2", "is no number"},
      {"Size", "x", "is no number"},
      {"Origin", "600000 200000", nullptr},
      {"Origin", "600000,200000", "is no number"},
      {"Origin", "1 2 3", "holds too many numbers"},
      {"Color", "0.5 1", nullptr},
      {"Name", "", nullptr},
  };
  for (const Case& c : cases) {
    const R* row = TQ_FindSetRow<Thing>(kRows, c.id);
    ASSERT_TRUE(row) << c.id;
    // A row without a check counts as accepting, just like a check that answers null.
    const char* why = row->refusal ? row->refusal(c.value) : nullptr;
    // Null is replaced before the std::string is built, since constructing one from a null pointer
    // is undefined. Comparing strings also compares the text, not the addresses.
    EXPECT_EQ(std::string(why ? why : "<accepted>"), std::string(c.why ? c.why : "<accepted>"))
        << c.id << " '" << c.value << "'";
  }
}

TEST(TQ_IdRow, ClassWideRowSharesOneVariable) {
  // Written through a and read through b, so the value cannot come from either object.
  Thing a, b;
  set(a, "Shared", "3");
  EXPECT_EQ(Thing::shared, 3);
  EXPECT_EQ(get(b, "Shared"), "3");
  Thing::shared = 0;
}

TEST(TQ_IdRow, ShortVectorKeepsTheNumbersNotGiven) {
  Thing t;
  set(t, "Color", "1 2 3");
  set(t, "Color", "9");  // warns; the first is stored, the others stay
  EXPECT_EQ(get(t, "Color"), "9 2 3");
}

TEST(TQ_IdRow, AnswersCommandsAndVisibility) {
  Thing t;
  t.name = "n";
  EXPECT_EQ(get(t, "Label"), "n!");
  EXPECT_EQ(get(t, "Options"), "a%TQ_SEP%b%TQ_SEP%");
  EXPECT_EQ(get(t, "Fixed"), "fixed");
  // count is still 0 here; the row is evaluated at each call and turns to "w" once Doubled has
  // made count 8.
  EXPECT_EQ(get(t, "CountVis"), "r");
  set(t, "Doubled", "4");  // plain read, own setter
  EXPECT_EQ(t.count, 8);
  // The read side is the plain member, so it answers the stored 8, not the 4 that was set.
  EXPECT_EQ(get(t, "Doubled"), "8");
  EXPECT_EQ(get(t, "CountVis"), "w");
  set(t, "Run", "x");
  set(t, "Reset", "ignored");
  EXPECT_EQ(t.ran, "run:x;reset;");
  set(t, "Global", "g");
  EXPECT_EQ(Thing::staticRan, "g");
  set(t, "Bump", "");
  // Bump adds 1 to the 8 left by Doubled.
  EXPECT_EQ(t.count, 9);
  set(t, "Twice", "20");
  // Stored as 20 / 2 = 10 and answered as 2 * 10.
  EXPECT_EQ(get(t, "Twice"), "20");
}

TEST(TQ_IdRow, LookupTakesTheFirstRowOfTheAskedDirection) {
  Thing t;
  // Answers and commands do not serve the other direction.
  for (const char* id : {"Label", "Options", "Fixed", "CountVis", "OriginRead"})
    EXPECT_FALSE(set(t, id, "1")) << id;
  // Written directly, because OriginRead has no set direction.
  t.origin[0] = 0.5;
  EXPECT_EQ(get(t, "OriginRead"), "0.5 0");
  for (const char* id : {"Run", "Reset", "Global", "Bump"}) EXPECT_EQ(get(t, id), "<none>") << id;
  // Three rows share this id: reading stops at the first, "got", and writing passes over it to the
  // command in the second.
  EXPECT_EQ(get(t, "Split"), "got");
  EXPECT_TRUE(set(t, "Split", ""));
  EXPECT_EQ(t.ran, "split;");
  // Ids compare exactly.
  EXPECT_EQ(get(t, "count"), "<none>");
  EXPECT_EQ(get(t, "Count "), "<none>");
  EXPECT_EQ(get(t, ""), "<none>");
}
