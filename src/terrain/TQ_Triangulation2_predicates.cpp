// The exact stage of the triangulation's predicates: determinants summed as
// floating-point expansions (sequences of non-overlapping doubles in
// increasing magnitude whose exact sum is the value), built with error-free
// sums and products. Only reached when the plain evaluation cannot decide, so
// clarity wins over speed here: every sum grows the expansion one term at a
// time, which is correct for any term.
#include "TQ_Triangulation2_predicates.h"

#include "TQ_Expansion.h"

namespace {

// Adds every component of f to h; h needs room for hLen + fLen components.
int add(double* h, int hLen, const double* f, int fLen) {
  for (int i = 0; i < fLen; i++) hLen = TQ_GrowExpansion(h, hLen, f[i]);
  return hLen;
}

// h = e * f, exactly; h needs room for 2 * eLen * fLen components.
int multiply(const double* e, int eLen, const double* f, int fLen, double* h) {
  int len = 0;
  for (int i = 0; i < eLen; i++) {
    for (int j = 0; j < fLen; j++) {
      double p = e[i] * f[j];
      len = TQ_GrowExpansion(h, len, std::fma(e[i], f[j], -p));
      len = TQ_GrowExpansion(h, len, p);
    }
  }
  return len;
}

int negate(double* h, int len) {
  for (int i = 0; i < len; i++) h[i] = -h[i];
  return len;
}

int signOf(const double* h, int len) {
  if (len == 0) return 0;
  return h[len - 1] > 0 ? 1 : (h[len - 1] < 0 ? -1 : 0);
}

// a - b as an expansion of at most two components.
int difference(double a, double b, double* h) { return TQ_GrowExpansion(h, TQ_GrowExpansion(h, 0, a), -b); }

// e1 f1 - e2 f2 for two-component factors: at most 16 components.
int crossTerm(const double* e1, int n1, const double* f1, int m1, const double* e2, int n2,
              const double* f2, int m2, double* h) {
  double second[8];
  int len = multiply(e1, n1, f1, m1, h);
  int len2 = negate(second, multiply(e2, n2, f2, m2, second));
  return add(h, len, second, len2);
}

}  // namespace

namespace tq_pred {

int orientExact(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c) {
  // ax by - ax cy - ay bx + ay cx + bx cy - by cx: products of the inputs
  // themselves, so no difference needs rounding.
  const double lhs[6] = {a.x, -a.x, -a.y, a.y, b.x, -b.y};
  const double rhs[6] = {b.y, c.y, b.x, c.x, c.y, c.x};
  double h[12];
  int len = 0;
  for (int i = 0; i < 6; i++) {
    double p = lhs[i] * rhs[i];
    len = TQ_GrowExpansion(h, len, std::fma(lhs[i], rhs[i], -p));
    len = TQ_GrowExpansion(h, len, p);
  }
  return signOf(h, len);
}

int inCircleExact(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c, const TQ_Vec2& d) {
  double adx[2], ady[2], bdx[2], bdy[2], cdx[2], cdy[2];
  int nadx = difference(a.x, d.x, adx), nady = difference(a.y, d.y, ady);
  int nbdx = difference(b.x, d.x, bdx), nbdy = difference(b.y, d.y, bdy);
  int ncdx = difference(c.x, d.x, cdx), ncdy = difference(c.y, d.y, cdy);

  // Each row's lift (dx^2 + dy^2) times the cofactor of the other two rows.
  struct Row {
    const double *dx, *dy;
    int ndx, ndy;
  };
  const Row rows[3] = {{adx, ady, nadx, nady}, {bdx, bdy, nbdx, nbdy}, {cdx, cdy, ncdx, ncdy}};
  double total[3 * 512];
  int totalLen = 0;
  for (int r = 0; r < 3; r++) {
    const Row& u = rows[(r + 1) % 3];
    const Row& v = rows[(r + 2) % 3];
    const Row& w = rows[r];
    double cof[16], lift[16], sq[8], term[512];
    int nCof = crossTerm(u.dx, u.ndx, v.dy, v.ndy, u.dy, u.ndy, v.dx, v.ndx, cof);
    int nLift = multiply(w.dx, w.ndx, w.dx, w.ndx, lift);
    nLift = add(lift, nLift, sq, multiply(w.dy, w.ndy, w.dy, w.ndy, sq));
    int nTerm = multiply(lift, nLift, cof, nCof, term);
    totalLen = add(total, totalLen, term, nTerm);
  }
  return signOf(total, totalLen);
}

}  // namespace tq_pred
