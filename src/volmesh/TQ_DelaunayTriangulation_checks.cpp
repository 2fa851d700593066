// Checks, dumps and self-tests of the Delaunay triangulation: broken links,
// flat or inverted cells and non-Delaunay faces counted with trace lines;
// the whole triangulation printed; insertion of random and grid points with
// timing and predicate statistics.
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "TQ_DelaunayTriangulation.h"
#include "TQ_Message.h"
#include "TQ_Trace.h"

namespace {

// Turns clock ticks into seconds by 1e6, the POSIX value of CLOCKS_PER_SEC. Callers use only the
// difference of two results.
double cpuSeconds() { return static_cast<double>(std::clock()) / 1e6; }

// Leading decimal digits of the text; none gives 0. Values beyond int are
// capped, so that a test size can never wrap around.
int leadingInt(const TQ_String& s) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') p++;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  // Once v has nine significant digits, further ones are read but dropped: "12345678901" gives
  // 123456789. The largest result, 999999999, fits an int with either sign.
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (v < 100000000) v = v * 10 + (*p - '0');
  return static_cast<int>(neg ? -v : v);
}

}  // namespace

// Checks the four links of one cell and prints a trace for each fault. A link that names the wrong
// face and also lacks its way back adds 2, so the result counts faults, not cells or faces.
int TQ_DelaunayTriangulation::NumWrongConnections(int iTet) const {
  int wrong = 0;
  // The trace lines of a link to a cell that exists but does not fit.
  auto traceLink = [&](int iFace, int jTet) {
    TQ_TRACE("\"wrong connection\"", "wrong connection");
    TQ_TRACE("iTet", iTet);
    TQ_TRACE("_t[iTet]", _t[iTet]);
    TQ_TRACE("iFace", iFace);
    TQ_TRACE("jTet", jTet);
    TQ_TRACE("_t[jTet]", _t[jTet]);
  };
  for (int i = 0; i < 4; i++) {
    const int a = _t[iTet].neighbour[i];
    // Must come before any use of _t[a]: an index past the last cell cannot be looked up, so this
    // trace leaves out the neighbour.
    if (a >= _t.count) {
      wrong++;
      TQ_TRACE("\"wrong connection\"", "wrong connection");
      TQ_TRACE("iTet", iTet);
      TQ_TRACE("_t.Size()", _t.count);
      TQ_TRACE("_t[iTet]", _t[iTet]);
      continue;
    }
    // -1 is the hull and lower values are hidden links. Neither is checked, so after a split the
    // links between inside and outside cells do not count here.
    if (a < 0) continue;
    // Slot i must hold the neighbour across local face i; a right neighbour in the wrong slot is a
    // fault too.
    if (_t[iTet].SharedFace(_t[a]) != i) {
      wrong++;
      traceLink(i, a);
      TQ_TRACE("_t[iTet].SharedFace(_t[jTet])", _t[iTet].SharedFace(_t[a]));
    }
    // Links go both ways: the neighbour must name this cell in one of its own slots.
    if (_t[a].NeighIndex(iTet) < 0) {
      wrong++;
      traceLink(i, a);
    }
  }
  return wrong;
}

// Runs over all cells, outside ones included, unlike the two counts below, which stop at _nInside.
int TQ_DelaunayTriangulation::NumWrongConnections() const {
  int wrong = 0;
  for (int i = 0; i < _t.count; i++) wrong += NumWrongConnections(i);
  return wrong;
}

// Each comparison adds 0 or 1. A volume of exactly 0 counts as well, so flat cells are reported
// along with inverted ones.
int TQ_DelaunayTriangulation::NumNegVols() const {
  int n = 0;
  for (int i = 0; i < _nInside; i++) n += _t[i].Vol6(_p) <= 0;
  return n;
}

// A local Delaunay test: vertex j lies opposite face j, so for each linked face it asks whether
// this cell's far corner is inside the neighbour's sphere. A face between two inside cells is
// tested from both sides and can count twice.
int TQ_DelaunayTriangulation::NumInSphere() const {
  int n = 0;
  for (int i = 0; i < _nInside; i++)
    for (int j = 0; j < 4; j++) {
      const int a = _t[i].neighbour[j];
      if (a >= 0 && HasInSphere(a, _t[i].vertex[j])) n++;
    }
  return n;
}

void TQ_DelaunayTriangulation::Dump() const {
  std::cout << "DelaunayTetMesh: " << _p.count << " nodes:" << std::endl;
  for (int i = 0; i < _p.count; i++)
    std::cout << i << "\t" << _p[i].x << " " << _p[i].y << " " << _p[i].z << std::endl;
  std::cout << _nInside << " tets:" << std::endl;
  for (int i = 0; i < _nInside; i++) std::cout << i << ":" << _t[i] << std::endl;
  std::cout << NumWrongConnections() << " wrong connections." << std::endl;
  std::cout << NumNegVols() << " negative volume tets." << std::endl;
  std::cout << NumInSphere() << " points in spheres." << std::endl;
  const int n = _nCells;
  // The table is empty before Init and after Clear, so there are no hints to print.
  if (_closeTet.count == 0) return;
  // The index is built as in CloseTetIndex, with x running fastest and a stride of n.
  for (int ix = 0; ix < n; ix++)
    for (int iy = 0; iy < n; iy++)
      for (int iz = 0; iz < n; iz++)
        std::cout << ix << " " << iy << " " << iz << ":" << _closeTet[ix + n * (iy + n * iz)]
                  << std::endl;
}

void TQ_DelaunayTriangulation::ReadDtFile(const TQ_String&) {
  TQ_MSG("WARNING: reading BReTUS formats not supported!");
}

// Writes nothing and answers 1, so a caller can tell that no file was made.
int TQ_DelaunayTriangulation::WriteGrd(const TQ_String&) const {
  TQ_MSG("WARNING: writing BReTUS formats not supported!");
  return 1;
}

namespace {

void printStatistics(const TQ_DelaunayTriangulation& d, double t0) {
  // The 0.1 keeps the divisions below defined when there are no points. The count includes the
  // eight box corners: 1000 inserted points give 1008.1.
  const double p = d._p.count + 0.1;
  // Printed first, so that the time spent in the checks at the end is not part of it.
  std::cout << (cpuSeconds() - t0) << " s CPU time" << std::endl;
  std::cout << d._p.count << " nodes." << std::endl;
  std::cout << d._nInside << " tets." << std::endl;
  std::cout << TQ_DelaunayTriangulation::_nTetsSearched / p << " tets searched per point"
            << std::endl;
  std::cout << TQ_Vec::_nAboveTests / p << " above-tests per point" << std::endl;
  std::cout << TQ_Vec::_nInsphereTests / p << " in-sphere-tests per point" << std::endl;
  std::cout << TQ_Vec::_nInsphereTestRefinements / (TQ_Vec::_nInsphereTests + 0.1)
            << " in-sphere-test-refinements" << std::endl;
  std::cout << d.NumWrongConnections() << " wrong connections." << std::endl;
  std::cout << d.NumNegVols() << " negative volume tets." << std::endl;
  std::cout << d.NumInSphere() << " points in spheres." << std::endl;
}

// The counters are class-wide and keep adding up; without this the averages would include the work
// of earlier triangulations.
void resetCounters() {
  TQ_Vec::_nAboveTests = 0;
  TQ_Vec::_nInsphereTests = 0;
  TQ_Vec::_nInsphereTestRefinements = 0;
  TQ_DelaunayTriangulation::_nTetsSearched = 0;
}

}  // namespace

// With n of 0 or less no point is inserted and the statistics describe the bare box: 8 nodes and 5
// tets.
void TQ_DelaunayTriangulation::TestRandom(const TQ_String& text) {
  const int n = leadingInt(text);
  resetCounters();
  (void)Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), n);
  const double t0 = cpuSeconds();
  for (int i = 0; i < n; i++) {
    // Gives 0.01 to 0.99999 in steps of 1e-5, the grid step of the unit box, so each point is
    // strictly inside. A repeated position is refused by Insert, and the node count can then stay
    // below n + 8.
    const double x = (std::rand() % 99000 + 1000) / 1e5;
    const double y = (std::rand() % 99000 + 1000) / 1e5;
    const double z = (std::rand() % 99000 + 1000) / 1e5;
    Insert(TQ_Vec(x, y, z));
    if (i % 10000 == 0) TQ_MSG(i << " inserted");
  }
  _nInside = _t.count;
  printStatistics(*this, t0);
}

void TQ_DelaunayTriangulation::TestGrid(const TQ_String& text) {
  const int n = leadingInt(text);
  resetCounters();
  // n^3 points reserved: n beyond 1290 would overflow; Init caps the reserve.
  const long long cube = static_cast<long long>(n > 0 ? n : 0) * (n > 0 ? n : 0) * (n > 0 ? n : 0);
  (void)Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), cube > (1 << 30) ? (1 << 30) : static_cast<int>(cube));
  // Spacing in grid steps, rounded down so that the last point stays inside: n = 10 gives 9800 and
  // coordinates from 10 to 88210, below the box face at 100000.
  const int step = n > 0 ? static_cast<int>(98000.0 / n) : 0;
  const double t0 = cpuSeconds();
  for (int i = 0; i < n; i++) {
    TQ_MSG("grid layer " << i);
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++)
        Insert(TQ_Vec((10 + i * step) / 1e5, (10 + j * step) / 1e5, (10 + k * step) / 1e5));
  }
  _nInside = _t.count;
  printStatistics(*this, t0);
}
