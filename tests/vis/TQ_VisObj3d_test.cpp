// 3D objects: ids, the local-system matrix, the draw pass with rotated copies
// and clones, the clone language (regrouping, branches, parity, depth), and
// bounding boxes of copies and clones on the rasteriser's matrix stack,
// including programs that stack cannot run.
#include "TQ_VisObj3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "TQ_agl.h"
#include "TQ_sogl.h"
#include "agl_recorder.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using agl_test::Recorder;
using vis_test::S;

namespace {

// A 3D object with a fixed box of its own vertices, widened by the base.
class Boxed3d : public TQ_VisObj3d {
 public:
  using TQ_VisObj3d::TQ_VisObj3d;
  float lo[3] = {0, 0, 0}, hi[3] = {2, 0, 0};
  int BoundingBox(float* min, float* max) const override {
    for (int i = 0; i < 3; i++) {
      min[i] = lo[i];
      max[i] = hi[i];
    }
    UpdateBoundingBox(min, max);
    return 1;
  }
};

// Points the table's matrix entries at the rasteriser for one test.
class SoglMatrices {
 public:
  SoglMatrices() {
    aglMultMatrixf = soglMultMatrixf;
    aglGetFloatv = soglGetFloatv;
    soglMatrixMode(GL_MODELVIEW);
    soglLoadIdentity();
  }
  ~SoglMatrices() {
    aglMultMatrixf = multSaved;
    aglGetFloatv = getSaved;
  }

 private:
  decltype(aglMultMatrixf) multSaved = aglMultMatrixf;
  decltype(aglGetFloatv) getSaved = aglGetFloatv;
};

std::array<double, 3> apply(const float* m, double x, double y, double z) {
  std::array<double, 3> out{};
  const double v[4] = {x, y, z, 1};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) out[r] += m[4 * c + r] * v[c];
  return out;
}

// The clone walk over the rasteriser's stack, recording where the origin
// lands at each clone and with which parity.
struct Leaf {
  double x, y, z;
  int parity;
};
std::vector<Leaf> g_leaves;
void recordLeaf(int parity, void*) {
  float m[16];
  soglGetFloatv(GL_MODELVIEW_MATRIX, m);
  const auto p = apply(m, 0, 0, 0);
  g_leaves.push_back({p[0], p[1], p[2], parity});
}

std::vector<Leaf> runClones(const char* program) {
  g_leaves.clear();
  soglMatrixMode(GL_MODELVIEW);
  soglLoadIdentity();
  const process_clones_context_t ctx = {recordLeaf,  nullptr,        soglPushMatrix, soglPopMatrix,
                                        soglRotatef, soglTranslatef, soglMirrorf,    soglScalef};
  process_clones(reordered_trafos(program), &ctx, 0, 0);
  return g_leaves;
}

// A walk without matrices: counts pushes, pops, the deepest level, leaves.
struct Counts {
  int push = 0, pop = 0, depth = 0, maxDepth = 0, leaves = 0;
};
Counts g_counts;
void cPush() {
  g_counts.push++;
  if (++g_counts.depth > g_counts.maxDepth) g_counts.maxDepth = g_counts.depth;
}
void cPop() {
  g_counts.pop++;
  g_counts.depth--;
}
void cLeaf(int, void*) { g_counts.leaves++; }
void c4(float, float, float, float) {}
void c3(float, float, float) {}

Counts countClones(const TQ_String& program) {
  g_counts = Counts();
  const process_clones_context_t ctx = {cLeaf, nullptr, cPush, cPop, c4, c3, c3, c3};
  process_clones(program, &ctx, 0, 0);
  return g_counts;
}

}  // namespace

TEST(TQ_VisObj3d, DefaultsAndNumbers) {
  vis_test::UseAttributeDirs();
  TQ_VisObj3d o("o", nullptr);
  const std::vector<std::pair<const char*, const char*>> defaults = {
      {"Position", "0 0 0"},
      {"LocalX", "1 0 0"},
      {"LocalY", "0 1 0"},
      {"Scale", "1"},
      {"NumberOfRotatedCopies", "0"},
      {"RotatedCopiesAxisVis", "r"},
      {"RotatedCopiesAxisPoint", "0 0 0"},
      {"RotatedCopiesAxisDir", "0 0 1"},
      {"CloneTrafos", ""},
      {"Type", "VisObj3d"},
  };
  for (const auto& [id, expected] : defaults) EXPECT_EQ(S(o.Get(id)), expected) << id;

  struct Case {
    const char* id;
    const char* value;
    const char* answer;
    bool warns;
  } cases[] = {
      {"LocalX", "1 2", "1 2 0", true},
      {"Position", "0.1 1e20 -3", "0.1 1e+20 -3", false},
      {"RotatedCopiesAxisDir", "", "0 0 1", false},  // no number: refused
      {"Scale", "abc", "1", false},
      {"Scale", "0.123456789012345678", "0.123456789012346", false},
      {"NumberOfRotatedCopies", "4 copies", "0", false},
      {"NumberOfRotatedCopies", "4", "4", false},
      {"CloneTrafos", "cp 2\n2:trans 1 0 0", "cp 2\n2:trans 1 0 0", false},
  };
  for (const Case& c : cases) {
    const std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(o.Set(c.id, c.value), 1); });
    EXPECT_EQ(S(o.Get(c.id)), c.answer) << c.id;
    EXPECT_EQ(out.find("WARNING:wrong input!") != std::string::npos, c.warns) << c.id << out;
  }
  EXPECT_EQ(S(o.Get("RotatedCopiesAxisVis")), "w");
}

TEST(TQ_VisObj3d, LocalSystemMatrix) {
  vis_test::UseAttributeDirs();
  SoglMatrices matrices;
  struct Case {
    const char* localX;
    const char* localY;
    const char* position;
    const char* scale;
    std::array<double, 3> point;
    std::array<double, 3> drawnAt;
  } cases[] = {
      // The defaults are the identity.
      {"1 0 0", "0 1 0", "0 0 0", "1", {1, 2, 3}, {1, 2, 3}},
      // A left-handed pair: z = x cross y points down; rows (0 1 0), (1 0 0), (0 0 -1).
      {"0 1 0", "1 0 0", "0 0 0", "1", {1, 2, 3}, {2, 1, -3}},
      // Lengths do not matter and y is made orthogonal to x.
      {"2 0 0", "1 5 0", "0 0 0", "1", {1, 2, 3}, {1, 2, 3}},
      // Origin at Position, scaled: s * (ex.(v-P), ey.(v-P), ez.(v-P)).
      {"0 0 1", "1 0 0", "10 20 30", "2", {11, 22, 33}, {6, 2, 4}},
  };
  for (const Case& c : cases) {
    TQ_VisObj3d o("o", nullptr);
    o.Set("LocalX", c.localX);
    o.Set("LocalY", c.localY);
    o.Set("Position", c.position);
    o.Set("Scale", c.scale);
    soglLoadIdentity();
    o.ApplySysMatrix();
    float m[16];
    soglGetFloatv(GL_MODELVIEW_MATRIX, m);
    const auto p = apply(m, c.point[0], c.point[1], c.point[2]);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(p[i], c.drawnAt[i], 1e-5) << c.localX << " | " << c.localY;
    EXPECT_EQ(m[15], 1);
  }
}

TEST(TQ_VisObj3d, DrawPassResetsTheMatricesThenAppliesTheLocalSystem) {
  vis_test::UseAttributeDirs();
  TQ_VisObj3d o("o", nullptr);
  o.Set("Position", "1 2 3");
  Recorder rec;
  o.Update();
  const std::vector<std::string>& c = rec.Calls();
  const int start = agl_test::IndexOf(c, "MatrixMode(0x1701)");
  ASSERT_GT(start, 0);
  EXPECT_EQ(std::vector<std::string>(c.begin() + start, c.end()),
            (std::vector<std::string>{
                "MatrixMode(0x1701)", "PopMatrix()", "PushMatrix()", "MatrixMode(0x1700)",
                "PopMatrix()", "PushMatrix()", "Enable(0x0B71)", "GetFloatv(0x0BA6)",
                "MultMatrixf(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1)", "GetFloatv(0x0BA6)",
                "MultMatrixf(1 0 0 0 0 1 0 0 0 0 1 0 -1 -2 -3 1)"}));
}

TEST(TQ_VisObj3d, RotatedCopiesAreDrawnAboutTheirAxis) {
  vis_test::UseAttributeDirs();
  TQ_VisObj3d o("o", nullptr);
  o.Set("NumberOfRotatedCopies", "4");
  o.Set("RotatedCopiesAxisPoint", "1 5 7");  // the axis point nearest the origin is (1 5 0)
  o.Set("RotatedCopiesAxisDir", "0 0 2");
  o.Set("CloneTrafos", "cp 5");  // not looked at while copies are on
  Recorder rec;
  o.Update();
  EXPECT_EQ(
      rec.CallsOf("Rotatef"),
      (std::vector<std::string>{"Rotatef(90 0 0 1)", "Rotatef(180 0 0 1)", "Rotatef(270 0 0 1)"}));
  EXPECT_EQ(rec.CallsOf("Translatef").size(), 6u);
  EXPECT_EQ(rec.CallsOf("Translatef")[0], "Translatef(1 5 0)");
  EXPECT_EQ(rec.CallsOf("Translatef")[1], "Translatef(-1 -5 -0)");
  // Each copy runs the object's own pass once (its drawing state), between
  // a push and a pop; the object itself once more.
  EXPECT_EQ(rec.CallsOf("DepthMask").size(), 4u);
  EXPECT_TRUE(rec.CallsOf("Scalef").empty());
  EXPECT_EQ(o._copyIndex, 0);

  // One copy is the object alone; the clones are not drawn either.
  o.Set("NumberOfRotatedCopies", "1");
  rec.Clear();
  o.Update();
  EXPECT_TRUE(rec.CallsOf("Rotatef").empty());
  EXPECT_TRUE(rec.CallsOf("Scalef").empty());
  EXPECT_EQ(rec.CallsOf("DepthMask").size(), 1u);
}

TEST(TQ_VisObj3d, ClonesAreDrawnInsteadOfTheObject) {
  vis_test::UseAttributeDirs();
  TQ_VisObj3d o("o", nullptr);
  o.Set("CloneTrafos", "cp 3\n2:trans 10 0 0\n3:trans 20 0 0\nrot 90 0 0 1");
  Recorder rec;
  o.Update();
  EXPECT_EQ(rec.CallsOf("Translatef"),
            (std::vector<std::string>{"Translatef(10 0 0)", "Translatef(20 0 0)"}));
  EXPECT_EQ(rec.CallsOf("Rotatef"), std::vector<std::string>{"Rotatef(90 0 0 1)"});
  EXPECT_EQ(rec.CallsOf("DepthMask").size(), 4u);  // three clones and the object's own pass
  EXPECT_EQ(rec.CallsOf("PushMatrix").size(), rec.CallsOf("PopMatrix").size());
  // The object's own geometry then collapses to a point.
  const std::vector<std::string>& c = rec.Calls();
  const int scale = agl_test::IndexOf(c, "Scalef(0 0 0)");
  ASSERT_GE(scale, 0);
  EXPECT_EQ(c[scale + 1], "GetFloatv(0x0BA6)");  // ApplySysMatrix follows

  // A mirrored clone is drawn with reversed winding, the other one not.
  o.Set("CloneTrafos", "cp 2\n1:mirror 0 0 1");
  rec.Clear();
  o.Update();
  EXPECT_EQ(rec.CallsOf("FrontFace"),
            (std::vector<std::string>{"FrontFace(0x0900)", "FrontFace(0x0901)"}));
  EXPECT_EQ(o._copyIndex, 0);
}

TEST(TQ_VisObj3d, ReorderedTrafosRegroupsAndReverses) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"cp 2\n2:trans 1 0 0\nscale 2 2 2", "scale 2 2 2\ncp 2\n2:trans 1 0 0\n"},
      {"a\nb\nc\n", "c\nb\na\n"},
      {"", ""},
      {"cp 2\n\n2:rot 90 0 0 1", "\n2:rot 90 0 0 1\ncp 2\n"},  // joins the empty line's group
      {"cp 2\n1:tra 5 0 0\n1:foo 1", "1:foo 1\ncp 2\n1:tra 5 0 0\n"},  // "tra" occurs in the names
      {"cp 2\n1:translate 1 0 0", "1:translate 1 0 0\ncp 2\n"},  // a word of 9 letters never does
      {"2:trans 1 0 0\ncp 2", "cp 2\n2:trans 1 0 0\n"},  // no group above: a group of its own
  };
  for (const Case& c : cases) EXPECT_EQ(S(reordered_trafos(c.in)), c.out) << c.in;
}

TEST(TQ_VisObj3d, CloneBranchesTranslationsAndParity) {
  struct Case {
    const char* program;
    std::vector<std::array<double, 3>> at;
    std::vector<int> parity;
  } cases[] = {
      {"cp 3\n2:trans 10 0 0\n3:trans 20 0 0", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {0, 0, 0}},
      {"cp 3\n2:trans 10 0 0\n3:trans 20 0 0\nrot 90 0 0 1",
       {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}},
       {0, 0, 0}},
      // The first group acts first: the second clone moves 1, then doubles.
      {"cp 2\n2:trans 1 0 0\nscale 2 2 2", {{0, 0, 0}, {2, 0, 0}}, {0, 0}},
      // Copies multiply.
      {"cp 2\n2:trans 1 0 0\ncp 2\n2:trans 0 1 0",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
       {0, 0, 0, 0}},
      // Rotation about an axis through a point; a mirror flips one copy.
      {"trans 1 0 0\nrot 180 1 1 0 0 0 1", {{1, 2, 0}}, {0}},
      {"cp 2\n1:mirror 0 0 1", {{0, 0, 0}, {0, 0, 0}}, {1, 0}},
      {"trans 0 0 1\nmirror 0 0 5 0 0 1", {{0, 0, 9}}, {1}},
      // Extra numbers are ignored; an unknown line, an empty line, cp 0 and
      // an indexed cp end their branch.
      {"trans 1 2 3 4", {{1, 2, 3}}, {0}},
      {"cp 2\n2:trans 1 0 0\nspin 90", {}, {}},
      {"cp 2\n\ntrans 1 0 0", {}, {}},
      {"cp 0\ntrans 1 0 0", {}, {}},
      {"1:cp 2", {}, {}},
      {"", {{0, 0, 0}}, {0}},
  };
  for (const Case& c : cases) {
    const std::vector<Leaf> leaves = runClones(c.program);
    ASSERT_EQ(leaves.size(), c.at.size()) << c.program;
    for (size_t i = 0; i < leaves.size(); i++) {
      EXPECT_NEAR(leaves[i].x, c.at[i][0], 1e-5) << c.program << " #" << i;
      EXPECT_NEAR(leaves[i].y, c.at[i][1], 1e-5) << c.program << " #" << i;
      EXPECT_NEAR(leaves[i].z, c.at[i][2], 1e-5) << c.program << " #" << i;
      EXPECT_EQ(leaves[i].parity, c.parity[i]) << c.program << " #" << i;
    }
  }
}

TEST(TQ_VisObj3d, CloneWalkIsBalancedAndLongProgramsRun) {
  Counts c = countClones("cp 3\n2:trans 1 0 0\nbad line\n");
  EXPECT_EQ(c.leaves, 0);
  EXPECT_EQ(c.push, 7);  // cp, then per branch the translation and the bad line
  EXPECT_EQ(c.push, c.pop);
  EXPECT_EQ(c.maxDepth, 3);
  c = countClones(reordered_trafos("cp 3\ncp 4\nscale 1 1 1"));
  EXPECT_EQ(c.leaves, 12);
  EXPECT_EQ(c.push, c.pop);
  // One level per line, kept off the call stack.
  std::string program;
  for (int i = 0; i < 200000; i++) program += "trans 0 0 0\n";
  c = countClones(program.c_str());
  EXPECT_EQ(c.leaves, 1);
  EXPECT_EQ(c.maxDepth, 200000);
  EXPECT_EQ(c.push, c.pop);
  // Text after the last newline is not a line.
  c = countClones("trans 0 0 0\nscale 1 1 1");
  EXPECT_EQ(c.maxDepth, 1);
  EXPECT_EQ(c.leaves, 1);
}

TEST(TQ_VisObj3d, BoundingBoxOfRotatedCopies) {
  vis_test::UseAttributeDirs();
  Boxed3d o("o", nullptr);
  float min[3], max[3];
  // Only copies widen; 0 or 1 copies leave the box.
  o.BoundingBox(min, max);
  EXPECT_EQ(max[0], 2);
  o.Set("NumberOfRotatedCopies", "2");
  o.Set("BoundingBox", "");
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:-2 -2 -2, max:2 2 2");
  // Axis along x through (0 1 0): the centre (1 0 0) has its foot at (1 1 0).
  o.Set("RotatedCopiesAxisDir", "3 0 0");
  o.Set("RotatedCopiesAxisPoint", "5 1 0");
  o.Set("BoundingBox", "");
  const double r = std::sqrt(2.0);
  const float lo[3] = {float(1 - r), float(1 - r), float(-r)};
  const float hi[3] = {float(1 + r), float(1 + r), float(r)};
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:" + S(TQ_String(lo, 3)) + ", max:" + S(TQ_String(hi, 3)));
}

TEST(TQ_VisObj3d, BoundingBoxOfClones) {
  vis_test::UseAttributeDirs();
  Boxed3d o("o", nullptr);
  o.Set("NumberOfRotatedCopies", "1");  // copies below 2 leave the clones to widen
  o.Set("CloneTrafos", "cp 2\n2:trans 10 0 0");
  o.Set("BoundingBox", "");
  // Clone centres (1 0 0) and (11 0 0), widened by half the diagonal (1).
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:0 -1 -1, max:12 1 1");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");

  // Position and Scale move the centre into the local system.
  o.Set("Position", "1 0 0");
  o.Set("Scale", "2");
  o.Set("BoundingBox", "");
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:-2 -2 -2, max:12 2 2");

  // No clone reached: the running box stays inverted.
  o.Set("CloneTrafos", "cp 0");
  o.Set("BoundingBox", "");
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:1e+30 1e+30 1e+30, max:-1e+30 -1e+30 -1e+30");
}

TEST(TQ_VisObj3d, CloneProgramsTheStackCannotRunAreRefused) {
  vis_test::UseAttributeDirs();
  auto lines = [](int n, const char* line) {
    std::string s;
    for (int i = 0; i < n; i++) s += std::string(line) + "\n";
    return s;
  };
  struct Case {
    std::string program;
    bool refused;
  } cases[] = {
      {lines(30, "trans 1 0 0"), false},
      {lines(31, "trans 1 0 0"), true},
      {lines(31, "scale 1 1 1"), true},
      {"cp 2\n" + lines(40, "2:trans 1 0 0"), true},  // one group, 41 lines along each branch
      // Groups are reversed: the last line comes first and ends every branch.
      {lines(40, "trans 1 0 0") + "spin", false},
      {"rot 90 0 0 0", true},
      {"rot 90 0 0 1e-7", true},
      {"rot 90 nan 0 1", true},
      {"rot 45 1 1 1 0 0 1e-6", true},
      {"cp 2\n2:rot 90 0 0 0", true},  // refused although only one branch uses it
      {"rot 90 0 0 1e-5", false},
  };
  for (const Case& c : cases) {
    // In a child: a program the check lets through must not end the process.
    const tq_test::ChildResult r = tq_test::RunInChild([&] {
      Boxed3d o("o", nullptr);
      o.Set("CloneTrafos", c.program.c_str());
      const int handled = o.Set("BoundingBox", "");
      const std::string status = TQ_Object::_execStatus.c_str();
      std::printf("handled=%d status=[%s] box=[%s]", handled, status.c_str(),
                  o.Get("BoundingBox").c_str());
    });
    ASSERT_TRUE(r.exited) << c.program;
    EXPECT_EQ(r.exitCode, 0) << c.program << r.out;
    EXPECT_NE(r.out.find("handled=1"), std::string::npos) << c.program << r.out;
    if (c.refused) {
      EXPECT_NE(r.out.find("status=[clone program of "), std::string::npos) << r.out;
      // The object's own box, not widened.
      EXPECT_NE(r.out.find("box=[min:0 0 0, max:2 0 0]"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("status=[]"), std::string::npos) << c.program << r.out;
      EXPECT_EQ(r.out.find("box=[min:0 0 0, max:2 0 0]"), std::string::npos) << r.out;
    }
  }
  // The rasteriser's stack is balanced after refusals and full programs.
  Boxed3d o("o", nullptr);
  for (const char* p : {"rot 90 0 0 0", "cp 2\n2:trans 1 0 0"}) {
    o.Set("CloneTrafos", p);
    o.Set("BoundingBox", "");
  }
  const std::string deep = lines(30, "trans 1 0 0");
  o.Set("CloneTrafos", deep.c_str());
  TQ_Object::_execStatus = "";
  o.Set("BoundingBox", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(o.Get("BoundingBox")), "min:30 -1 -1, max:32 1 1");
}
