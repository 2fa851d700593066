// Tests of TQ_Mat3x3 (product, inverse, Jacobi eigenvectors and their column
// layout), of the dense solver TQ_SolveLES (pivoting, replaced pivots,
// singular systems, fatal checks) and of the quadric fit TQ_Quadric3.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>
#include <type_traits>
#include <vector>

#include "TQ_AffTrafo.h"
#include "TQ_Mat3x3.h"
#include "TQ_Quadric3.h"
#include "tq_test_support.h"

namespace {

// Compares entry by entry. A tolerance of 0 asks for equal values, and a NaN entry fails at any
// tolerance.
void expectMatNear(const TQ_Mat3x3& got, const TQ_Mat3x3& want, double tol) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(got(i, j), want(i, j), tol) << i << "," << j;
}

TQ_Mat3x3 randomSymmetric(std::mt19937& rng) {
  std::normal_distribution<double> g(0, 1);
  TQ_Mat3x3 m;
  // Draws the upper triangle and mirrors it, so the two halves are equal to the last bit.
  for (int i = 0; i < 3; i++)
    for (int j = i; j < 3; j++) m(i, j) = m(j, i) = g(rng);
  return m;
}

// Eigenvectors() stores its vectors as columns and PrincipalAxes() as rows, so the tests need both
// accessors.
TQ_Vec column(const TQ_Mat3x3& m, int j) { return TQ_Vec(m(0, j), m(1, j), m(2, j)); }
TQ_Vec row(const TQ_Mat3x3& m, int i) { return TQ_Vec(m(i, 0), m(i, 1), m(i, 2)); }

TEST(TQ_Mat3x3, ProductIsRowTimesColumn) {
  TQ_Mat3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 10), b(0, 1, 0, 0, 0, 1, 1, 0, 0);
  // b permutes columns when applied on the right and rows on the left.
  EXPECT_EQ((a * b).m[0], 3);
  // The first row of a * b is 1 * (0, 1, 0) + 2 * (0, 0, 1) + 3 * (1, 0, 0) = (3, 1, 2). Small
  // integers make every product exact, so the tolerance can be 0.
  expectMatNear(a * b, TQ_Mat3x3(3, 1, 2, 6, 4, 5, 10, 7, 8), 0);
  expectMatNear(b * a, TQ_Mat3x3(4, 5, 6, 7, 8, 10, 1, 2, 3), 0);
  EXPECT_EQ(a * TQ_Vec(1, 0, -1), TQ_Vec(-2, -2, -3));
  expectMatNear(a.Transposed(), TQ_Mat3x3(1, 4, 7, 2, 5, 8, 3, 6, 10), 0);
}

TEST(TQ_Mat3x3, InverseAndSingularity) {
  TQ_Mat3x3 a(2, 0, 0, 0, 4, 0, 0, 0, -8);
  expectMatNear(a.Inverted(), TQ_Mat3x3(0.5, 0, 0, 0, 0.25, 0, 0, 0, -0.125), 0);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int k = 0; k < 50; k++) {
    TQ_Mat3x3 m;
    for (double& e : m.m) e = u(rng);
    expectMatNear(m * m.Inverted(), TQ_Mat3x3::Identity(), 1e-9);
    expectMatNear(m.Inverted() * m, TQ_Mat3x3::Identity(), 1e-9);
  }
  // The second row is twice the first, so the determinant is 0. Inverted() reports this only
  // through entries that are not finite; callers have to look for them.
  TQ_Mat3x3 singular(1, 2, 3, 2, 4, 6, 0, 1, 1);
  TQ_Mat3x3 inv = singular.Inverted();
  bool finite = true;
  for (double e : inv.m) finite = finite && std::isfinite(e);
  EXPECT_FALSE(finite);
}

TEST(TQ_Mat3x3, EigenvectorsAreColumns) {
  EXPECT_EQ(TQ_Mat3x3(3, 0, 0, 0, 2, 0, 0, 0, 1).Eigenvectors().m[0], 1);
  expectMatNear(TQ_Mat3x3(3, 0, 0, 0, 2, 0, 0, 0, 1).Eigenvectors(), TQ_Mat3x3::Identity(), 0);
  // The vectors follow the order of the diagonal and are not sorted by eigenvalue: -3, 0, 7 still
  // gives the identity.
  expectMatNear(TQ_Mat3x3(-3, 0, 0, 0, 0, 0, 0, 0, 7).Eigenvectors(), TQ_Mat3x3::Identity(), 0);
  // One rotation: columns (1, 1, 0)/sqrt2 and (-1, 1, 0)/sqrt2. Rows would
  // put the minus sign below the diagonal instead.
  const double h = 1 / std::sqrt(2.0);
  TQ_Mat3x3 v = TQ_Mat3x3(2, 1, 0, 1, 2, 0, 0, 0, 5).Eigenvectors();
  // The first column belongs to eigenvalue 2 + 1 = 3, the second to 2 - 1 = 1.
  expectMatNear(v, TQ_Mat3x3(h, -h, 0, h, h, 0, 0, 0, 1), 1e-15);
  EXPECT_LT(v(0, 1), 0);
  EXPECT_GT(v(1, 0), 0);
}

TEST(TQ_Mat3x3, EigenvectorsDiagonaliseSymmetricMatrices) {
  std::mt19937 rng(2);
  for (int k = 0; k < 200; k++) {
    TQ_Mat3x3 m = randomSymmetric(rng);
    if (k % 4 == 0) m(0, 0) = m(1, 1);  // equal diagonal entries: theta = 0
    TQ_Mat3x3 v = m.Eigenvectors();
    // With eigenvectors as columns this product is diagonal and holds the eigenvalues. Their
    // absolute sum, taken next, makes the residual limit follow the size of the matrix.
    TQ_Mat3x3 d = v.Transposed() * m * v;
    double scale = std::fabs(d(0, 0)) + std::fabs(d(1, 1)) + std::fabs(d(2, 2));
    expectMatNear(v.Transposed() * v, TQ_Mat3x3::Identity(), 1e-13);
    for (int j = 0; j < 3; j++) {
      TQ_Vec col = column(v, j);
      TQ_Vec residual = m * col - d(j, j) * col;
      EXPECT_LT(residual.Length(), 1e-8 * scale) << k << " column " << j;
    }
  }
}

TEST(TQ_Mat3x3, EigenvectorsOfDegenerateInput) {
  // The zero matrix: every basis diagonalises it; the identity is returned.
  expectMatNear(TQ_Mat3x3().Eigenvectors(), TQ_Mat3x3::Identity(), 0);
  // Non-finite input never reaches the stop test: the rotations are capped.
  TQ_Mat3x3 nan(1, NAN, 0, NAN, 1, 0, 0, 0, 1);
  TQ_Mat3x3 v = nan.Eigenvectors();
  // The cap ends the loop but raises no error; the NaN shows up in the result.
  EXPECT_FALSE(std::isfinite(v(0, 0)));
}

TEST(TQ_SolveLES, PivotingAndReplacedPivots) {
  struct Case {
    int n;
    // a is the matrix row by row, b the right-hand side, x the expected solution.
    std::vector<double> a, b, x;
    // A pivot too small against this tolerance is replaced by 1. For the matrix {0} with
    // right-hand side 3 that leaves 1 * x = 3, so x is 3.
    double eps;
    // The return value counts the replaced pivots; 0 means that none was replaced.
    int replaced;
  } cases[] = {
      {2, {0, 1, 1, 0}, {2, 3}, {3, 2}, 1e-12, 0},              // rows swapped
      {2, {1, 1, 1, 1}, {1, 1}, {1, 0}, 1e-12, 1},              // last pivot replaced
      {2, {0, 1, 0, 2}, {1, 2}, {0, 1}, 1e-12, 1},              // first pivot replaced
      {3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, {1, 2, 0}, {-1, 1, 0}, 1e-12, 1},
      {1, {4}, {2}, {0.5}, 0, 0},
      {1, {0}, {3}, {3}, 1e-12, 1},
      {3, {2, 1, 1, 4, -6, 0, -2, 7, 2}, {5, -2, 9}, {1, 1, 2}, 1e-12, 0},
  };
  for (const auto& k : cases) {
    // Filled with 99, which no case expects, so an entry the solver fails to write is noticed.
    std::vector<double> x(k.n, 99);
    EXPECT_EQ(TQ_SolveLES(k.n, k.a.data(), k.b.data(), x.data(), k.eps), k.replaced);
    for (int i = 0; i < k.n; i++) EXPECT_NEAR(x[i], k.x[i], 1e-14) << "n " << k.n << " i " << i;
  }
}

TEST(TQ_SolveLES, SingularSystemWithoutToleranceIsNotFinite) {
  double a[4] = {1, 1, 1, 1}, b[2] = {1, 2}, x[2];
  // Elimination leaves 0 * x[1] = 1. With a tolerance of 0 the zero pivot is kept and the return
  // value is still 0, so only the non-finite solution shows that the system is singular.
  EXPECT_EQ(TQ_SolveLES(2, a, b, x, 0), 0);
  EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

TEST(TQ_SolveLES, SolvesRandomSystems) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {3, 9, 25}) {
    std::vector<double> a(n * n), want(n), b(n, 0), x(n);
    for (double& e : a) e = u(rng);
    for (double& e : want) e = u(rng);
    // The right-hand side is computed from a chosen solution, so the expected answer is known for
    // each size.
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) b[i] += a[i * n + j] * want[j];
    std::vector<double> aCopy = a;
    EXPECT_EQ(TQ_SolveLES(n, a.data(), b.data(), x.data(), 1e-14), 0);
    // The solver eliminates in its own copy, so the caller's matrix must come back unchanged.
    EXPECT_EQ(a, aCopy);
    for (int i = 0; i < n; i++) EXPECT_NEAR(x[i], want[i], 1e-9) << n;
  }
}

TEST(TQ_SolveLES, EmptySystemIsAFatalCheck) {
  // The size check has to come before any use of the pointers, which are null here.
  auto r = tq_test::RunInChild([] { TQ_SolveLES(0, nullptr, nullptr, nullptr, 0); });
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(tq_test::MaskLines(r.out), "ERROR:FATAL:n >= 1 failed!\t(src/TQ_Mat3x3:N)\n");
}

// Runs body in a child whose address space may grow by only 256 MiB more.
tq_test::ChildResult runWithLittleMemory(const std::function<void()>& body) {
  return tq_test::RunInChild([&] {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the total size of the address space in pages, the same
      // quantity that RLIMIT_AS limits.
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    // Existing mappings count towards the limit, so they are added to the 256 MiB. The limit is
    // set in the child and leaves the test process alone.
    rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (rlim_t(256) << 20);
    rlimit rl = {limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    body();
  });
}

TEST(TQ_SolveLES, FailedAllocationIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reports failed allocations itself";
#endif
  // The inputs are never read: the copy is allocated before it is filled.
  auto rows = runWithLittleMemory([] { TQ_SolveLES(1 << 28, nullptr, nullptr, nullptr, 0); });
  EXPECT_TRUE(rows.signaled);
  EXPECT_EQ(rows.signal, SIGABRT);
  EXPECT_EQ(tq_test::MaskLines(rows.out), "ERROR:FATAL:matrix failed!\t(src/TQ_Mat3x3:N)\n");

  // Here the row pointers take only 800 KB and fit. Each row of doubles takes another 800 KB, so
  // the limit is hit after a few hundred rows.
  auto row = runWithLittleMemory([] { TQ_SolveLES(100000, nullptr, nullptr, nullptr, 0); });
  EXPECT_TRUE(row.signaled);
  EXPECT_EQ(row.signal, SIGABRT);
  EXPECT_EQ(tq_test::MaskLines(row.out), "ERROR:FATAL:matrix[i] failed!\t(src/TQ_Mat3x3:N)\n");
}

// Points on the ellipsoid centre m + rot * (a sin t cos p, b sin t sin p, c cos t).
TQ_List<TQ_Vec> ellipsoidPoints(const TQ_Vec& m, const TQ_Mat3x3& rot, const TQ_Vec& radii, int n) {
  TQ_List<TQ_Vec> pts;
  for (int i = 0; i < n; i++) {
    // cos t runs in even steps from 1 - 1/n to -1 + 1/n, so no point falls on a pole.
    double t = std::acos(1 - 2 * (i + 0.5) / n);  // spread over the surface
    double p = i * 2.399963229728653;
    TQ_Vec local(radii.x * std::sin(t) * std::cos(p), radii.y * std::sin(t) * std::sin(p),
                 radii.z * std::cos(t));
    pts.Append(m + rot * local);
  }
  return pts;
}

// Zero on the surface: x.Ax + b.x + c.
double quadricAt(const TQ_Quadric3& q, const TQ_Vec& x) { return x.Dot(q.A * x) + q.b.Dot(x) + q.c; }

TEST(TQ_Quadric3, SphereFitGivesIsotropicMatrixAndItsCentre) {
  TQ_Vec m(1, -2, 3);
  TQ_List<TQ_Vec> pts = ellipsoidPoints(m, TQ_Mat3x3::Identity(), TQ_Vec(2, 2, 2), 30);
  TQ_Quadric3 q(pts);
  // Scaling A, b and c together describes the same surface, so the matrix is compared with its own
  // first entry. That entry must be positive, as it also scales the tolerance.
  double k = q.A(0, 0);
  ASSERT_GT(k, 0);
  expectMatNear(q.A, TQ_Mat3x3(k, 0, 0, 0, k, 0, 0, 0, k), 1e-9 * k);
  for (int i = 0; i < pts.count; i++) EXPECT_NEAR(quadricAt(q, pts.data[i]), 0, 1e-9);
  // Rounding in the fit may leave tiny off-diagonal entries; they must not cause a rotation, which
  // would spoil the exact identity.
  expectMatNear(q.A.Eigenvectors(), TQ_Mat3x3::Identity(), 0);
  TQ_Vec centre;
  TQ_Mat3x3 axes = q.PrincipalAxes(&centre);
  EXPECT_NEAR((centre - m).Length(), 0, 1e-9);
  expectMatNear(axes, TQ_Mat3x3::Identity(), 0);

  // Projection onto the sphere runs along the radius.
  for (TQ_Vec dir : {TQ_Vec(1, 0, 0), TQ_Vec(0.6, 0, -0.8), TQ_Vec(0, -1, 0)}) {
    for (double r : {0.5, 3.0, 10.0}) {
      // The directions have unit length, so r is the distance from the centre: 0.5 starts inside
      // the sphere of radius 2, while 3 and 10 start outside.
      TQ_Vec p = q.ClosestPt(m + r * dir);
      EXPECT_NEAR((p - m).Length(), 2, 1e-9) << r;
      EXPECT_NEAR((p - m).Cross(dir).Length(), 0, 1e-9) << r;
    }
  }
}

TEST(TQ_Quadric3, RotatedEllipsoidFitGivesItsAxesAsRows) {
  double c = std::cos(0.4), s = std::sin(0.4);
  TQ_Mat3x3 rot = TQ_Mat3x3(c, -s, 0, s, c, 0, 0, 0, 1) * TQ_Mat3x3(1, 0, 0, 0, c, -s, 0, s, c);
  TQ_Vec m(-4, 0.5, 2);
  // Three different radii make the axes unique except for order and sign.
  TQ_Quadric3 q(ellipsoidPoints(m, rot, TQ_Vec(2, 1, 3), 40));
  TQ_Vec centre;
  TQ_Mat3x3 axes = q.PrincipalAxes(&centre);
  EXPECT_NEAR((centre - m).Length(), 0, 1e-8);
  bool matched[3] = {};
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(row(axes, i).Length(), 1, 1e-14);
    // Any row may match any axis in either direction, so the test is whether the absolute dot
    // product is close to 1.
    for (int j = 0; j < 3; j++)
      if (std::fabs(std::fabs(row(axes, i).Dot(column(rot, j))) - 1) < 1e-8) matched[j] = true;
  }
  EXPECT_TRUE(matched[0] && matched[1] && matched[2]);
}

TEST(TQ_Quadric3, ClosestPointOnTheSurfaceOrAtACriticalPointStays) {
  TQ_Quadric3 unit;
  unit.A = TQ_Mat3x3::Identity();
  unit.c = -1;
  // The first two points lie on the unit sphere. The third is its centre, where the gradient
  // vanishes and gives no direction to move in.
  for (TQ_Vec p : {TQ_Vec(1, 0, 0), TQ_Vec(0, 0, -1), TQ_Vec(0, 0, 0)})
    EXPECT_EQ(unit.ClosestPt(p), p) << p;
  // (0, 3, 4) has length 5, so the nearest point is (0, 0.6, 0.8).
  TQ_Vec p = unit.ClosestPt(TQ_Vec(0, 3, 4));
  EXPECT_NEAR(p.y, 0.6, 1e-12);
  EXPECT_NEAR(p.z, 0.8, 1e-12);
}

TEST(TQ_Quadric3, PrincipalAxesOfAParaboloidHaveNoCentre) {
  TQ_Quadric3 q;
  // This is the surface x^2 + 4y^2 - z = 0. A centre would have to satisfy 2Ax = -b, and its last
  // row reads 0 * z = 1, so the z coordinate cannot be finite.
  q.A = TQ_Mat3x3(1, 0, 0, 0, 4, 0, 0, 0, 0);
  q.b = TQ_Vec(0, 0, -1);
  TQ_Mat3x3 axes = q.PrincipalAxes();  // no centre asked for: fine
  expectMatNear(axes, TQ_Mat3x3::Identity(), 0);
  TQ_Vec centre;
  q.PrincipalAxes(&centre);
  EXPECT_FALSE(std::isfinite(centre.z));
}

// Meshing code copies frames around and reads their fields directly.
static_assert(std::is_trivially_copyable_v<TQ_AffTrafo>);

}  // namespace
