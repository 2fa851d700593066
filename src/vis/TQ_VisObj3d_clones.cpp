// The clone language of 3D objects: regrouping a clone program, walking it
// over a matrix stack (the drawing table's for the draw pass, the software
// rasteriser's for bounding boxes), and the two things done at each clone:
// drawing the object, or widening a box by the clone's centre.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TQ_VisObj3d.h"
#include "TQ_agl.h"
#include "TQ_sogl.h"

namespace {

enum class Kind { kNone, kCp, kTrans, kRot, kMirror, kScale };

struct Statement {
  Kind kind = Kind::kNone;
  int indexed = 0;  // "<k>:" form
  int k = 0;
  int count = 0;      // cp
  int withPoint = 0;  // rot and mirror about a point
  double v[7] = {};   // numbers in line order
};

// Tries the statement forms in their fixed order; the first whose fields
// all read acts. Text after the last field is ignored.
Statement parseStatement(const char* line) {
  Statement s;
  double* v = s.v;
  int* k = &s.k;
  auto is = [&](Kind kind, int indexed, int withPoint) {
    s.kind = kind;
    s.indexed = indexed;
    s.withPoint = withPoint;
    return s;
  };
  if (std::sscanf(line, " cp %d", &s.count) == 1) return is(Kind::kCp, 0, 0);
  if (std::sscanf(line, " %d:trans %lf %lf %lf", k, v, v + 1, v + 2) == 4)
    return is(Kind::kTrans, 1, 0);
  if (std::sscanf(line, " trans %lf %lf %lf", v, v + 1, v + 2) == 3) return is(Kind::kTrans, 0, 0);
  if (std::sscanf(line, " %d:rot %lf %lf %lf %lf %lf %lf %lf", k, v, v + 1, v + 2, v + 3, v + 4,
                  v + 5, v + 6) == 8)
    return is(Kind::kRot, 1, 1);
  if (std::sscanf(line, " %d:rot %lf %lf %lf %lf", k, v, v + 1, v + 2, v + 3) == 5)
    return is(Kind::kRot, 1, 0);
  if (std::sscanf(line, " rot %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4, v + 5,
                  v + 6) == 7)
    return is(Kind::kRot, 0, 1);
  if (std::sscanf(line, " rot %lf %lf %lf %lf", v, v + 1, v + 2, v + 3) == 4)
    return is(Kind::kRot, 0, 0);
  if (std::sscanf(line, " %d:mirror %lf %lf %lf %lf %lf %lf", k, v, v + 1, v + 2, v + 3, v + 4,
                  v + 5) == 7)
    return is(Kind::kMirror, 1, 1);
  if (std::sscanf(line, " %d:mirror %lf %lf %lf", k, v, v + 1, v + 2) == 4)
    return is(Kind::kMirror, 1, 0);
  if (std::sscanf(line, " mirror %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) ==
      6)
    return is(Kind::kMirror, 0, 1);
  if (std::sscanf(line, " mirror %lf %lf %lf", v, v + 1, v + 2) == 3)
    return is(Kind::kMirror, 0, 0);
  if (std::sscanf(line, " %d:scale %lf %lf %lf", k, v, v + 1, v + 2) == 4)
    return is(Kind::kScale, 1, 0);
  if (std::sscanf(line, " scale %lf %lf %lf", v, v + 1, v + 2) == 3) return is(Kind::kScale, 0, 0);
  s.kind = Kind::kNone;
  return s;
}

float f(double x) { return static_cast<float>(x); }

// Runs one non-cp statement in the branch of copy index i; answers the
// parity for the lines below it.
int apply(const Statement& s, const process_clones_context_t* ctx, int i, int parity) {
  if (s.indexed && s.k - 1 != i) return parity;
  const double* v = s.v;
  switch (s.kind) {
    case Kind::kTrans:
      ctx->translate(f(v[0]), f(v[1]), f(v[2]));
      break;
    case Kind::kRot:
      if (s.withPoint) {
        ctx->translate(f(v[1]), f(v[2]), f(v[3]));
        ctx->rotate(f(v[0]), f(v[4]), f(v[5]), f(v[6]));
        ctx->translate(f(-v[1]), f(-v[2]), f(-v[3]));
      } else {
        ctx->rotate(f(v[0]), f(v[1]), f(v[2]), f(v[3]));
      }
      break;
    case Kind::kMirror:
      if (s.withPoint) {
        ctx->translate(f(v[0]), f(v[1]), f(v[2]));
        ctx->mirror(f(v[3]), f(v[4]), f(v[5]));
        ctx->translate(f(-v[0]), f(-v[1]), f(-v[2]));
      } else {
        ctx->mirror(f(v[0]), f(v[1]), f(v[2]));
      }
      return 1 - parity;
    case Kind::kScale:
      ctx->scale(f(v[0]), f(v[1]), f(v[2]));
      break;
    default:
      break;
  }
  return parity;
}

// The complete lines of a program (each ended by a newline); text after the
// last newline is where a branch ends.
std::vector<TQ_String> programLines(const TQ_String& text) {
  std::vector<TQ_String> lines;
  const char* p = text.c_str();
  while (const char* nl = std::strchr(p, '\n')) {
    lines.emplace_back(p, nl);
    p = nl + 1;
  }
  return lines;
}

// A line "<k>:<word>" whose word names a transformation joins the group
// above it.
int isIndexed(const TQ_String& line) {
  int k;
  char word[8];
  if (std::sscanf(line.c_str(), " %d:%7s", &k, word) != 2) return 0;
  return std::strstr("trans rot mirror scale", word) != nullptr;
}

struct BoxData {
  float c[3];    // the centre carried through the clone transformations
  float min[3];  // running box
  float max[3];
};

void update_bbox_clone(int /*parity*/, void* data) {
  BoxData* b = static_cast<BoxData*>(data);
  float m[16];
  soglGetFloatv(GL_MODELVIEW_MATRIX, m);
  const float v[4] = {b->c[0], b->c[1], b->c[2], 1};
  for (int r = 0; r < 3; r++) {
    double w = 0;
    for (int j = 0; j < 4; j++) w += static_cast<double>(m[4 * j + r] * v[j]);
    const float wf = static_cast<float>(w);
    if (wf < b->min[r]) b->min[r] = wf;
    if (wf > b->max[r]) b->max[r] = wf;
  }
}

void draw_clone(int parity, void* data) {
  TQ_VisObj3d* o = static_cast<TQ_VisObj3d*>(data);
  o->_copyIndex = 1;
  if (parity == 1) aglFrontFace(GL_CW);  // a mirrored clone has reversed winding
  o->ApplySysMatrix();
  o->Update();
  if (parity == 1) aglFrontFace(GL_CCW);
  o->_copyIndex = 0;
}

}  // namespace

TQ_String reordered_trafos(const TQ_String& text) {
  TQ_List<TQ_String> lines;
  text.Split('\n', lines);
  std::vector<TQ_String> groups;
  for (int i = 0; i < lines.count; i++) {
    // An indexed line with no group above heads a group of its own.
    if (isIndexed(lines[i]) && !groups.empty())
      groups.back().Append("\n" + lines[i]);
    else
      groups.push_back(lines[i]);
  }
  TQ_String out;
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) out.Append(*g + "\n");
  return out;
}

void process_clones(TQ_String text, const process_clones_context_t* ctx, int copyIndex,
                    int parity) {
  // Each line is read once, however many branches pass it.
  std::vector<Statement> statements;
  for (const TQ_String& line : programLines(text))
    statements.push_back(parseStatement(line.c_str()));
  const int n = static_cast<int>(statements.size());
  // One frame per line being processed (its push is done, its pop pending):
  // the branches still to run below it.
  struct Frame {
    int line;
    int copyIndex;
    int parity;  // for the lines below
    int isCp;
    int next;   // next branch
    int count;  // branches
  };
  std::vector<Frame> stack;
  auto enter = [&](int line, int i, int m) {
    if (line == n) {
      ctx->leaf(m, ctx->data);
      return;
    }
    ctx->push();
    const Statement& s = statements[line];
    if (s.kind == Kind::kNone) {  // this branch reaches no clone
      ctx->pop();
      return;
    }
    if (s.kind == Kind::kCp) {
      stack.push_back({line, i, m, 1, 0, s.count > 0 ? s.count : 0});
    } else {
      stack.push_back({line, i, apply(s, ctx, i, m), 0, 0, 1});
    }
  };
  enter(0, copyIndex, parity);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.count) {
      const int branch = top.next++;
      const int line = top.line + 1, i = top.isCp ? branch : top.copyIndex, m = top.parity;
      enter(line, i, m);
    } else {
      ctx->pop();
      stack.pop_back();
    }
  }
}

void clone_program_limits(const TQ_String& text, int* depth, int* badAxis) {
  *depth = 0;
  *badAxis = 0;
  for (const TQ_String& line : programLines(text)) {
    ++*depth;
    const Statement s = parseStatement(line.c_str());
    if (s.kind == Kind::kNone || (s.kind == Kind::kCp && s.count < 1)) return;
    if (s.kind == Kind::kRot) {
      // The rasteriser's own test, on the numbers it would be handed.
      const double* a = s.withPoint ? s.v + 4 : s.v + 1;
      const float x = f(a[0]), y = f(a[1]), z = f(a[2]);
      const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
      if (!(std::fabs(len) > 1.0e-6)) *badAxis = 1;
    }
  }
}

void TQ_VisObj3d::drawClones() {
  aglMatrixMode(GL_MODELVIEW);
  const process_clones_context_t ctx = {draw_clone, this,          aglPushMatrix, aglPopMatrix,
                                        aglRotatef, aglTranslatef, aglMirrorf,    aglScalef};
  process_clones(reordered_trafos(_cloneTrafos), &ctx, 0, 0);
  aglScalef(0, 0, 0);  // with clones only the clones are seen
}

void TQ_VisObj3d::cloneBoundingBox(float* min, float* max) const {
  const TQ_String program = reordered_trafos(_cloneTrafos);
  // The pass takes one level of the rasteriser's modelview stack and every
  // line one more; what the stack cannot hold is refused here, before the
  // rasteriser's own checks would end the process.
  const int maxLines = soglMatStackSize - 2;
  int depth, badAxis;
  clone_program_limits(program, &depth, &badAxis);
  if (depth > maxLines) {
    _execStatus = "clone program of " + IdAbs() +
                  " too long for its bounding box: " + TQ_String(depth) +
                  " lines along one branch, at most " + TQ_String(maxLines);
    return;
  }
  if (badAxis) {
    _execStatus = "clone program of " + IdAbs() +
                  " has a rotation axis of length 1e-6 or less: no bounding box";
    return;
  }

  BoxData b;
  for (int i = 0; i < 3; i++) {
    const float mid = 0.5f * (min[i] + max[i]);
    const float shifted = static_cast<float>(mid - _position[i]);
    b.c[i] = static_cast<float>(shifted * _scale);
    b.min[i] = 1e30f;
    b.max[i] = -1e30f;
  }
  soglMatrixMode(GL_MODELVIEW);
  soglPushMatrix();
  soglLoadIdentity();
  const process_clones_context_t ctx = {update_bbox_clone, &b,          soglPushMatrix,
                                        soglPopMatrix,     soglRotatef, soglTranslatef,
                                        soglMirrorf,       soglScalef};
  process_clones(program, &ctx, 0, 0);
  soglPopMatrix();

  float diag[3];
  for (int i = 0; i < 3; i++) diag[i] = max[i] - min[i];
  const float len = std::sqrt(diag[0] * diag[0] + diag[1] * diag[1] + diag[2] * diag[2]);
  const float h = static_cast<float>(static_cast<double>(len) * 0.5 * _scale);
  for (int i = 0; i < 3; i++) {
    min[i] = b.min[i] - h;
    max[i] = b.max[i] + h;
  }
}
