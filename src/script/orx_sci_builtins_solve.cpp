// Built-in solvers of linear systems: Gauss elimination with partial
// pivoting for dense systems, and Jacobi-preconditioned conjugate gradients
// for sparse symmetric ones given by their diagonal and upper entries.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx_sci_builtins.h"
#include "orx_sci_internal.h"

namespace {

// Running out of memory here ends the process, reported on standard output.
[[noreturn]] void allocationFailed(int line, const char* what) {
  printf("at %d in %s\n", line, "src/orx_sci_builtins_solve");
  printf("%s failed!", what);
  fflush(stdout);
  exit(1);
}

// A count of 0 still allocates one element, since malloc(0) may return null and would pass for a
// failure. The caller frees the array.
double* doubles(int64_t n, int line, const char* what) {
  auto* p = static_cast<double*>(malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(double)));
  if (!p) allocationFailed(line, what);
  return p;
}

}  // namespace

// Returns how many zero pivots were replaced by 1, so 0 stands for a regular elimination, but also
// for a size below 1 or arrays without room. The rows of matrix lie one after another; the work is
// done on a copy.
int orx_sci_solveLES(int* size, double* matrix, double* rhs, double* x) {
  const int n = *size;
  if (n < 1) return 0;
  if (!orx_sci_BuiltinRoom("solveLES", 1, static_cast<int64_t>(n) * n) ||
      !orx_sci_BuiltinRoom("solveLES", 2, n) || !orx_sci_BuiltinRoom("solveLES", 3, n))
    return 0;
  auto** a = static_cast<double**>(malloc(static_cast<size_t>(n) * sizeof(double*)));
  if (!a) allocationFailed(__LINE__, "matrix");
  for (int i = 0; i < n; i++) {
    // The extra column n holds the right-hand side, so row swaps and elimination carry it along.
    a[i] = doubles(static_cast<int64_t>(n) + 1, __LINE__, "matrix[i]");
    memcpy(a[i], matrix + static_cast<int64_t>(i) * n, static_cast<size_t>(n) * sizeof(double));
    a[i][n] = rhs[i];
    x[i] = 0;
  }
  int zeroPivots = 0;
  for (int j = 0; j < n - 1; j++) {
    int pivot = j;
    for (int k = j + 1; k < n; k++)
      if (fabs(a[k][j]) > fabs(a[pivot][j])) pivot = k;
    // The test is exact: a tiny pivot is used as it is and not counted.
    if (a[pivot][j] == 0.0) {
      a[pivot][j] = 1.0;
      zeroPivots++;
    }
    double* t = a[j];
    a[j] = a[pivot];
    a[pivot] = t;
    for (int k = j + 1; k < n; k++) {
      const double factor = a[k][j] / a[j][j];
      // Column j below the pivot keeps its old values, as nothing reads them again. With rows (2 1
      // | 3) and (4 3 | 7), the second becomes the pivot row, factor is 0.5, and the other turns
      // into -0.5 | -0.5, so x is (1, 1).
      for (int l = j + 1; l <= n; l++) a[k][l] = a[k][l] - factor * a[j][l];
    }
  }
  if (a[n - 1][n - 1] == 0.0) {
    a[n - 1][n - 1] = 1.0;
    zeroPivots++;
  }
  for (int i = n - 1; i >= 0; i--) {
    double sum = 0;
    for (int l = i + 1; l < n; l++) sum += a[i][l] * x[l];
    x[i] = (a[i][n] - sum) / a[i][i];
  }
  for (int i = 0; i < n; i++) free(a[i]);
  free(a);
  return zeroPivots;
}

// Off-diagonal entries are stored with their sign turned: the matrix (2 -1; -1 2) is ap = {2, 2},
// af = {1}, le = {0, 1}, each pair given once. x holds the starting guess and receives the
// solution.
double orx_sci_solve_pcg(int* ncp, int* nep, int* le, double* tolp, int* min_iterp, int* max_iterp,
                         double* ap, double* af, double* b, double* x) {
  const int nc = *ncp, ne = *nep;
  const double tol = *tolp;
  const int minIter = *min_iterp, maxIter = *max_iterp;
  if (!orx_sci_BuiltinCount("solve_pcg", nc) || !orx_sci_BuiltinCount("solve_pcg", ne) ||
      !orx_sci_BuiltinRoom("solve_pcg", 2, 2 * static_cast<int64_t>(ne)) ||
      !orx_sci_BuiltinRoom("solve_pcg", 6, nc) || !orx_sci_BuiltinRoom("solve_pcg", 7, ne) ||
      !orx_sci_BuiltinRoom("solve_pcg", 8, nc) || !orx_sci_BuiltinRoom("solve_pcg", 9, nc))
    return 0;
  // Every entry must join two of the unknowns.
  for (int64_t k = 0; k < 2 * static_cast<int64_t>(ne); k++) {
    if (le[k] < 0 || le[k] >= nc) {
      orx_sci_msg("\norx_sci_execute:ERROR: solve_pcg: entry %lld joins unknown %d of %d!\n",
                  static_cast<long long>(k / 2), le[k], nc);
      orx_sci_RaiseRunTimeError(SIGSEGV);
      return 0;
    }
  }
  double* r = doubles(nc, __LINE__, "r");
  double* z = doubles(nc, __LINE__, "z");
  double* p = doubles(nc, __LINE__, "p");
  double* q = doubles(nc, __LINE__, "q");

  for (int i = nc - 1; i >= 0; i--) r[i] = b[i] - ap[i] * x[i];
  for (int k = ne - 1; k >= 0; k--) {
    const int i = le[2 * k], j = le[2 * k + 1];
    r[i] += af[k] * x[j];
    r[j] += af[k] * x[i];
  }
  double res0 = 0;
  for (int i = nc - 1; i >= 0; i--) res0 += fabs(r[i]);

  double res = 0;
  int it = 0;
  // Written as a negation so that a NaN residual also skips the iteration.
  const bool skipped = nc == 0 || !(res0 > 1e-12);
  if (skipped) {
    res = nc == 0 ? 0 : res0;
  } else if (maxIter < 1) {
    res = 1e-12;
  } else {
    double threshold = 0, rzOld = 0;
    for (;;) {
      double rz = 0;
      for (int i = nc - 1; i >= 0; i--) {
        z[i] = r[i] / ap[i];
        rz += r[i] * z[i];
      }
      if (it == 0) {
        // rz is quadratic in the residual, hence tol squared: 1e-6 asks for a drop of rz by 1e-12.
        // A negative tol gives the same limit and turns on the printing.
        threshold = tol * rz * tol;
        for (int i = nc - 1; i >= 0; i--) p[i] = z[i];
      } else {
        // minIter holds back only this test; maxIter and the absolute limit below end the loop
        // regardless.
        if (it >= minIter && rz < threshold) break;
        const double beta = rz / rzOld;
        for (int i = nc - 1; i >= 0; i--) p[i] = beta * p[i] + z[i];
      }
      for (int i = nc - 1; i >= 0; i--) q[i] = ap[i] * p[i];
      for (int k = ne - 1; k >= 0; k--) {
        const int i = le[2 * k], j = le[2 * k + 1];
        q[i] -= af[k] * p[j];
        q[j] -= af[k] * p[i];
      }
      double pq = 0;
      for (int i = nc - 1; i >= 0; i--) pq += p[i] * q[i];
      const double alpha = rz / pq;
      for (int i = nc - 1; i >= 0; i--) {
        x[i] += alpha * p[i];
        // The residual is updated rather than recomputed from b, which saves a second matrix
        // product per pass.
        r[i] -= alpha * q[i];
      }
      res = 0;
      for (int i = nc - 1; i >= 0; i--) res += fabs(r[i]);
      if (tol < 0) orx_sci_printf("orx_sci_solve_pcg: iteration %d: residual %g\n", it + 1, res);
      it++;
      if (it == maxIter || res < 1e-12) break;
      rzOld = rz;
    }
  }
  if (tol < 0 && !skipped)
    orx_sci_printf("orx_sci_solve_pcg: %d iterations, residual %g, log10(final/initial) %g\n", it,
                   res, log10(res / res0));
  free(r);
  free(z);
  free(p);
  free(q);
  // The small term avoids 0/0 for an exact start, which returns 0. A nonzero start that was
  // skipped returns about 1.
  return res / (res0 + 1e-100);
}
