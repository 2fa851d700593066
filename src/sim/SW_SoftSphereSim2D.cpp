// The soft-sphere chute: class start-up and ids, the settings check, the
// lattice reset, the force and advance steps over the cell grid with the
// periodic boundary, the continuation loop, and the draw pass with its
// profiles and reported values.
#include "SW_SoftSphereSim2D.h"

#include <algorithm>
#include <cmath>

#include "TQ_Text2d.h"
#include "TQ_agl.h"

namespace {

using O = SW_SoftSphereSim2D;
using R = TQ_IdRow<O>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfSqrt3 = 0.8660254037844386;
// Rows of touching spheres lie sqrt(3)/2 diameters apart, so a layer one diameter high holds
// 2/sqrt(3) = 1.155 rows. The draw pass uses this as the full-packing reference.
constexpr double kTwoOverSqrt3 = 1.1547005383792517;

TQ_String accelerationText(const O& o) {
  return TQ_String(o.Acceleration.x) + " " + TQ_String(o.Acceleration.y);
}

// "ax ay": a value that is not two numbers is refused and nothing changes.
void setAcceleration(O& o, const TQ_String& value) {
  // Parsed into a local pair, so a refused text leaves Acceleration as it was. The count returned
  // by sscanf is a second check after TQ_NumbersRefusal.
  double v[2] = {o.Acceleration.x, o.Acceleration.y};
  const char* why = TQ_NumbersRefusal(value.c_str(), 2, false);
  if (!why && std::sscanf(value.c_str(), " %lf %lf", &v[0], &v[1]) != 2) why = "is one number";
  if (why) {
    TQ_Object::_execStatus = o.IdAbs() + ": Acceleration '" + value + "' " + why + ": it is ax ay";
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return;
  }
  o.Acceleration = TQ_Vec2(v[0], v[1]);
}

// Get and Set both look ids up here, and Set also uses the table to decide what is refused during
// a run, so an id added as a settable row is locked by that check as well.
const R kRows[] = {
    R::Double<&O::ParticleDiameter>("ParticleDiameter"),
    R::Double<&O::ParticleDensity>("ParticleDensity"),
    R::Double<&O::SpringConstant>("SpringConstant"),
    R::Double<&O::DampingFactor>("DampingFactor"),
    R::Double<&O::Mue>("Mue"),
    R::GetSet("Acceleration", accelerationText, setAcceleration),
    R::Int<&O::Nx>("Nx"),
    R::Int<&O::Ny>("Ny"),
    R::Double<&O::EndTime>("EndTime"),
    R::Double<&O::DeltaT>("DeltaT"),
    R::Double<&O::OutputDeltaT>("OutputDeltaT"),
    R::Get<&O::CollTime>("CollTime"),
    R::Get<&O::RestCoeff>("RestCoeff"),
    R::Command<&O::Run>("Run"),
    R::Command<&O::Continue>("Continue"),
};

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }
bool nonNegativeFinite(double v) { return std::isfinite(v) && v >= 0; }

bool finiteState(const TQ_Vec2& p, const TQ_Vec2& v, double w, double a) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(v.x) && std::isfinite(v.y) &&
         std::isfinite(w) && std::isfinite(a);
}

// Sets count by hand after Redimension and overwrites every element, so nothing from an earlier
// run or size survives.
template <class T>
void fill(TQ_List<T>& list, int n, const T& value) {
  list.Redimension(n);
  list.count = n;
  for (int i = 0; i < n; i++) list.data[i] = value;
}

}  // namespace

TQ_DEFINE_CLASS_STATICS(SW_SoftSphereSim2D)

TQ_String SW_SoftSphereSim2D::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetByRow(*this, kRows, id, answer)) return answer;
  return ClassBase::Get(id);
}

int SW_SoftSphereSim2D::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  // The loop's grid and work lists are sized from these settings, and a
  // run or reset from a script it calls would place the spheres anew under
  // it: while it runs they are refused.
  if (_running && TQ_FindSetRow<O>(kRows, id)) {
    const TQ_String action = id == "Run"        ? TQ_String("run")
                             : id == "Continue" ? TQ_String("continue")
                                                : "set " + id + " of";
    if (RefusedWhileHeld(this, action.c_str())) return 1;
  }
  if (SetByRow(*this, kRows, id, value)) return 1;
  return ClassBase::Set(id, value);
}

SW_SoftSphereSim2D::SW_SoftSphereSim2D(const TQ_String& id, TQ_Object* parent)
    : TQ_VisObj2d(id, parent) {
  TQ_CLASS_START_UP();
  // The defaults come before the initialization commands, so that those commands can override
  // them. No spheres are placed yet; the first Run, Continue or draw does that.
  ParticleDiameter = 0.001;
  ParticleDensity = 900;
  SpringConstant = 10;
  DampingFactor = 2e-4;
  Mue = 0.155;
  Acceleration = TQ_Vec2(5, -8.66);
  Nx = 30;
  Ny = 100;
  EndTime = 0.01;
  DeltaT = 1e-5;
  OutputDeltaT = 0.001;
  _stepCount = 0;
  _autoColored = 1;
  _shaded = 0;
  ExecInitializationCommands(_initializationCommands);
}

SW_SoftSphereSim2D::~SW_SoftSphereSim2D() = default;

// ---- derived quantities and settings ----

double SW_SoftSphereSim2D::Mass() const {
  const double d = ParticleDiameter;
  // Sphere volume times density: the default 0.001 diameter and density 900 give about 4.71e-7.
  return kPi / 6 * d * d * d * ParticleDensity;
}

double SW_SoftSphereSim2D::Inertia() const {
  // A solid sphere's 2/5 m r^2, with r^2 written as 0.25 d^2.
  return 0.4 * Mass() * 0.25 * ParticleDiameter * ParticleDiameter;
}

double SW_SoftSphereSim2D::Width() const { return Nx * ParticleDiameter; }

// This is 1.35 * Ny diameters, below the 1.5 * Ny that the bins and the grid are sized for. With
// the defaults the lid is at 0.135 and the drawn chute is 0.15 high.
double SW_SoftSphereSim2D::LidHeight() const { return Ny * 0.9 * ParticleDiameter * 3 * 0.5; }

int SW_SoftSphereSim2D::NumBins() const { return 3 * Ny / 2; }

// Returns the first problem found, or an empty text when the settings can be used. The order
// matters: sizes are bounded before anything is allocated from them, and DeltaT is known to be
// positive before EndTime is divided by it.
TQ_String SW_SoftSphereSim2D::SettingsProblem() const {
  // ComputeForces scans five neighbouring columns and wraps them around 2 * Nx. Three spheres give
  // six columns; with two there would be four, and one column would be visited twice.
  if (Nx < 3) return "Nx must be at least 3";
  if (Ny < 1) return "Ny must be at least 1";
  // Multiplied as long long because the int product could overflow before the comparison. Once
  // this passes, the other methods may use Nx * Ny as an int.
  if (static_cast<long long>(Nx) * Ny > kMaxSpheres)
    return TQ_String("Nx * Ny must not exceed ") + TQ_String(static_cast<int>(kMaxSpheres)) +
           " spheres";
  if (!positiveFinite(ParticleDiameter)) return "ParticleDiameter must be a positive number";
  if (!positiveFinite(ParticleDensity)) return "ParticleDensity must be a positive number";
  // Values that are fine one by one can still overflow or underflow together: a diameter of 1e-120
  // cubes to 0, and the steps divide by mass and inertia.
  if (!positiveFinite(Mass()) || !positiveFinite(Inertia()) || !std::isfinite(LidHeight()))
    return "ParticleDiameter and ParticleDensity give no usable sphere mass";
  if (!nonNegativeFinite(SpringConstant)) return "SpringConstant must be 0 or positive";
  if (!nonNegativeFinite(DampingFactor)) return "DampingFactor must be 0 or positive";
  if (!nonNegativeFinite(Mue)) return "Mue must be 0 or positive";
  if (!std::isfinite(Acceleration.x) || !std::isfinite(Acceleration.y))
    return "Acceleration must be two numbers";
  if (!positiveFinite(DeltaT)) return "DeltaT must be a positive number";
  // Zero or a negative EndTime is accepted; the loop in Continue then takes no step.
  if (!std::isfinite(EndTime)) return "EndTime must be a number";
  if (EndTime / DeltaT > kMaxSteps)
    return TQ_String("EndTime / DeltaT must not exceed ") + TQ_String(kMaxSteps) + " steps";
  return "";
}

// Half a period of a damped oscillator with one sphere's mass. With the defaults, g is about 212
// and the result about 6.8e-4, or some 68 steps of DeltaT.
TQ_String SW_SoftSphereSim2D::CollTime() const {
  const double m = Mass();
  const double g = DampingFactor / (2 * m);
  return TQ_String(kPi / std::sqrt(SpringConstant / m - g * g));
}

TQ_String SW_SoftSphereSim2D::RestCoeff() const {
  // Takes the time back from CollTime's text, so the result carries that text's rounding. The
  // defaults give exp(-212 * 6.8e-4), about 0.87.
  const double tc = CollTime().ToDouble();
  return TQ_String(std::exp(-(DampingFactor / (2 * Mass())) * tc));
}

// ---- state ----

void SW_SoftSphereSim2D::Reset() {
  // Sphere i sits in column i % Nx of row i / Nx, so the first Nx indices are the bottom row.
  // Advance and Reported rely on this order to treat that row as fixed.
  const int n = Nx * Ny;
  const double d = ParticleDiameter;
  _positions.Redimension(n);
  _velocities.Redimension(n);
  _spins.Redimension(n);
  _angles.Redimension(n);
  _positions.count = _velocities.count = _spins.count = _angles.count = n;
  for (int i = 0; i < n; i++) {
    const int c = i % Nx;
    const int r = i / Nx;
    // Odd rows are shifted by half a diameter. With the row spacing of 0.866 d, neighbours in
    // adjacent rows are sqrt(0.25 + 0.75) d = d apart, so the lattice starts touching without
    // overlap. The last sphere of an odd row lies at x = Width().
    const double x = (c + 0.5) * d + (r % 2 ? 0.5 * d : 0);
    _positions.data[i] = TQ_Vec2(x, (r + 0.5) * d * kHalfSqrt3);
    _velocities.data[i] = TQ_Vec2(0, 0);
    _spins.data[i] = 0;
    _angles.data[i] = 0;
  }
  clearProfiles();
}

// The sums and the step count must be cleared together, because drawProfiles divides one by the
// other. The lists are also resized here to the current NumBins().
void SW_SoftSphereSim2D::clearProfiles() {
  _stepCount = 0;
  const int B = NumBins();
  fill(_binCounts, B, 0);
  fill(_binVelocitySums, B, 0.0);
  fill(_binNormalForces, B, 0.0);
  fill(_binShearForces, B, 0.0);
}

// The grid covers the chute; a point outside it (rounding at x = L, a state
// placed for other settings) takes the nearest cell, never one beyond.
int SW_SoftSphereSim2D::cellOf(const TQ_Vec2& p) const {
  const int cols = 2 * Nx;
  const int rows = 3 * Ny + 1;
  // Cells are half a diameter wide. With d = 0.001 and Nx = 30, the point (0.0012, 0.0026) falls
  // in column 2, row 5, which is index 5 * 60 + 2 = 302. The limits are compared as doubles,
  // before the cast, since a value beyond int's range must not be cast. Positions must be finite:
  // Continue checks them before the first call, and Advance skips a sphere that fails.
  const double cx = std::floor(2 * p.x / ParticleDiameter);
  const double cy = std::floor(2 * p.y / ParticleDiameter);
  const int c = cx < 0 ? 0 : cx >= cols ? cols - 1 : static_cast<int>(cx);
  const int r = cy < 0 ? 0 : cy >= rows ? rows - 1 : static_cast<int>(cy);
  return r * cols + c;
}

// For Ny = 1 and 3 the lid lies above the last bin; such heights count in
// the last bin.
int SW_SoftSphereSim2D::binOf(double y) const {
  const int B = NumBins();
  const double b = std::floor(y / ParticleDiameter);
  return b < 0 ? 0 : b >= B ? B - 1 : static_cast<int>(b);
}

std::unique_ptr<int[]> SW_SoftSphereSim2D::Init(TQ_List<TQ_Vec2>& forces,
                                                TQ_List<double>& torques) {
  // Equals 2 * Nx columns times 3 * Ny + 1 rows, the same layout as in cellOf; Advance clears the
  // same number of cells. Change all three together. A cell of -1 is empty.
  const int size = 2 * (Nx + 3 * Nx * Ny);
  std::unique_ptr<int[]> grid(new int[size]);
  std::fill(grid.get(), grid.get() + size, -1);
  const int n = Nx * Ny;
  fill(forces, n, TQ_Vec2(0, 0));
  fill(torques, n, 0.0);
  // A cell holds one index. Its diagonal is 0.71 d, so two spheres can share a cell only when they
  // overlap by more than 0.29 d, and the higher index then stays.
  for (int i = 0; i < n && i < _positions.count; i++) grid[cellOf(_positions.data[i])] = i;
  return grid;
}

// ---- one step ----

void SW_SoftSphereSim2D::ComputeForces(const int* grid, TQ_List<TQ_Vec2>& forces,
                                       TQ_List<double>& torques) {
  const int n = _positions.count;
  const double m = Mass();
  const double d = ParticleDiameter;
  const double k = SpringConstant;
  const double gamma = DampingFactor;
  const double mu = Mue;
  const double L = Width();
  const int cols = 2 * Nx;
  const int lastRow = 3 * Ny - 1;
  const int B = NumBins();
  const TQ_Vec2* x = _positions.data;
  const TQ_Vec2* v = _velocities.data;
  const double* w = _spins.data;
  TQ_Vec2* f = forces.data;
  double* tq = torques.data;
  TQ_DASSERT(forces.count >= n && torques.count >= n);

  // Assigns rather than adds, which also clears the previous step's forces. The contacts below are
  // then added on top.
  for (int i = 0; i < n; i++) {
    f[i] = TQ_Vec2(m * Acceleration.x, m * Acceleration.y);
    tq[i] = 0;
  }
  // Spheres in contact are less than d apart, which is less than two cells of d / 2, so looking
  // two cells each way finds the partners held in the grid.
  for (int j = 0; j < n; j++) {
    const int cell = cellOf(x[j]);
    const int cx = cell % cols;
    const int cy = cell / cols;
    // Two cell rows make one bin of height d, so this gives the bin without another division by
    // the diameter.
    const int binJ = std::min(cy / 2, B - 1);
    for (int kc = cx - 2; kc <= cx + 2; kc++) {
      int col = kc;
      double xj = x[j].x;
      // Across the periodic edge, sphere j is moved by one width instead of its neighbour. With L
      // = 0.03, j at 0.0002 and q at 0.0297, xj becomes 0.0302 and dx is -0.0005, the true short
      // distance.
      if (kc < 0) {
        col += cols;
        xj += L;
      } else if (kc >= cols) {
        col -= cols;
        xj -= L;
      }
      // The lid lies in cell row floor(2.7 * Ny), which is at most 3 * Ny - 1, so stopping at
      // lastRow leaves out no sphere below it.
      const int l1 = std::min(cy + 2, lastRow);
      for (int l = std::max(cy - 2, 0); l <= l1; l++) {
        const int q = grid[l * cols + col];
        // Skips empty cells (-1), the sphere itself and lower indices, so a pair is handled once,
        // from its lower index, and the force is applied to both partners there.
        if (q <= j) continue;
        const double dx = x[q].x - xj;
        const double dy = x[q].y - x[j].y;
        const double r = std::sqrt(dx * dx + dy * dy);
        // Written as a negation so that a nan distance is skipped too. Coinciding centres have no
        // normal direction and would divide by zero.
        if (!(r < d) || r == 0) continue;
        const double nx = dx / r;
        const double ny = dy / r;
        const double dvx = v[q].x - v[j].x;
        const double dvy = v[q].y - v[j].y;
        const double tx = ny;
        const double ty = -nx;
        // Not clipped: damping may pull quickly separating spheres together.
        const double fn = (d - r) * k - (dvx * nx + dvy * ny) * gamma;
        // Slip of q's surface against j's along the tangent. Both spins add with the same sign,
        // because two spheres turning the same way move in opposite directions where they touch.
        const double s = dvx * tx + dvy * ty + (w[j] + w[q]) * d / 2;
        // Sliding friction of size mu * |fn|, directed against the slip. The absolute value is
        // needed because damping can make fn negative, which would otherwise turn friction into a
        // push along the slip.
        const double ft = s < 0 ? mu * std::fabs(fn) : -mu * std::fabs(fn);
        const double fx = fn * nx + ft * tx;
        const double fy = fn * ny + ft * ty;
        f[j].x -= fx;
        f[j].y -= fy;
        f[q].x += fx;
        f[q].y += fy;
        // Equal and opposite tangential forces at the shared contact point
        // turn both spheres the same way; opposite torques would let
        // friction speed up the slip it opposes and create energy.
        tq[j] += ft * d / 2;
        tq[q] += ft * d / 2;
        // The force on the upper sphere of a pair across bins counts in the
        // lower sphere's bin.
        const int binQ = std::min(l / 2, B - 1);
        if (binJ < binQ) {
          _binNormalForces.data[binJ] += fy;
          _binShearForces.data[binJ] += fx;
        } else if (binQ < binJ) {
          // Here j is the upper sphere and the force on it is the opposite of the one on q, hence
          // the minus.
          _binNormalForces.data[binQ] -= fy;
          _binShearForces.data[binQ] -= fx;
        }
      }
    }
  }
}

// Moves the spheres by one step, rebuilds the grid for the next ComputeForces and adds to the
// profiles. Returns 1 when some sphere's state stopped being finite, else 0.
int SW_SoftSphereSim2D::Advance(int* grid, const TQ_List<TQ_Vec2>& forces,
                                const TQ_List<double>& torques) {
  const int n = _positions.count;
  const double m = Mass();
  const double I = Inertia();
  const double d = ParticleDiameter;
  const double dt = DeltaT;
  const double L = Width();
  const double H = LidHeight();
  TQ_DASSERT(forces.count >= n && torques.count >= n);

  std::fill(grid, grid + 2 * (Nx + 3 * Nx * Ny), -1);
  // The bottom row is never moved, but it must be entered again after the clearing, or the spheres
  // above would find no floor to touch.
  for (int i = 0; i < Nx && i < n; i++) grid[cellOf(_positions.data[i])] = i;

  int broken = 0;
  for (int i = Nx; i < n; i++) {
    TQ_Vec2& x = _positions.data[i];
    TQ_Vec2& v = _velocities.data[i];
    // Taken before the move, so that a change of bin can be recognised further down.
    const int b0 = binOf(x.y);
    const TQ_Vec2 vOld = v;
    v.x = vOld.x + dt * forces.data[i].x / m;
    v.y = vOld.y + dt * forces.data[i].y / m;
    // Uses the mean of the old and new velocity, which is exact for a constant force over the
    // step. That is why vOld is copied before v, a reference, is overwritten.
    x.x += 0.5 * dt * (vOld.x + v.x);
    x.y += 0.5 * dt * (vOld.y + v.y);
    // Periodic in x; a sphere that jumped further than one width still
    // lands inside, and x + L that rounds to L is 0.
    if (x.x < 0 || x.x >= L) {
      // With L = 0.03, x = -0.001 gives floor -1 and lands at 0.029, while 0.065 gives floor 2 and
      // lands at 0.005.
      x.x -= L * std::floor(x.x / L);
      if (!(x.x >= 0 && x.x < L) && std::isfinite(x.x)) x.x = 0;
    }
    // Lid and floor act on the sphere's centre: it is put back on the limit and its vertical speed
    // reversed, while the horizontal speed is kept.
    if (x.y > H) {
      x.y = H;
      v.y = -v.y;
    } else if (x.y < d / 2) {
      x.y = d / 2;
      v.y = -v.y;
    }
    const double wOld = _spins.data[i];
    _spins.data[i] = wOld + dt * torques.data[i] / I;
    _angles.data[i] += 0.5 * dt * (wOld + _spins.data[i]);
    // A broken sphere is left out of the grid and the bins, whose index casts need finite numbers.
    // The others still finish the step, and Continue stops afterwards.
    if (!finiteState(x, v, _spins.data[i], _angles.data[i])) {
      broken = 1;
      continue;
    }
    grid[cellOf(x)] = i;

    const int b1 = binOf(x.y);
    _binCounts.data[b1] += 1;
    _binVelocitySums.data[b1] += v.x;
    // A sphere that changes bin carries its momentum along, and m * v / dt is the equivalent force
    // over this step. As with the contacts, it counts in the lower bin: upward crossings add,
    // downward ones subtract, so a negative v.y also raises the normal sum.
    if (b0 < b1) {
      _binNormalForces.data[b0] += m * v.y / dt;
      _binShearForces.data[b0] += m * v.x / dt;
    } else if (b1 < b0) {
      _binNormalForces.data[b1] -= m * v.y / dt;
      _binShearForces.data[b1] -= m * v.x / dt;
    }
  }
  return broken;
}

// ---- run and continue ----

int SW_SoftSphereSim2D::refusedSettings() const {
  const TQ_String problem = SettingsProblem();
  if (problem.Length() == 0) return 0;
  TQ_MSG("ERROR: " << problem << "; the chute was not run");
  _execStatus = problem;
  return 1;
}

void SW_SoftSphereSim2D::Run(const TQ_String&) {
  // Checked before Reset, which sizes its lists from these settings. Continue checks again because
  // it is also a command of its own.
  if (refusedSettings()) return;
  Reset();
  Continue("");
}

void SW_SoftSphereSim2D::Continue(const TQ_String&) {
  if (refusedSettings()) return;
  // Spheres of another size of chute cannot be continued.
  if (_positions.count != Nx * Ny) {
    TQ_MSG("INFO: the spheres do not match Nx * Ny; they are placed anew");
    Reset();
  }
  // Reset gives all four lists the same length, so the position count serves for each of them.
  for (int i = 0; i < _positions.count; i++)
    if (!finiteState(_positions.data[i], _velocities.data[i], _spins.data[i], _angles.data[i])) {
      TQ_MSG("ERROR: the chute's state is not finite; Run places the spheres anew");
      _execStatus = "chute state not finite";
      return;
    }

  TQ_List<TQ_Vec2> forces;
  TQ_List<double> torques;
  std::unique_ptr<int[]> grid = Init(forces, torques);
  // The profiles cover this continuation only, even though the spheres go on from where they were.
  clearProfiles();

  // Each report asks the root to draw, which may run a script: it cannot
  // delete or unload the chute, nor change what the loop works with.
  Hold held(this);
  _running = 1;
  // The destructor clears the flag on every way out of the loop, including the early return for an
  // unstable chute; otherwise Set would go on refusing the settings.
  struct Running {
    int& flag;
    ~Running() { flag = 0; }
  } running{_running};

  const double dt = DeltaT;
  double t = 0;  // time of this continuation
  // Time starts at 0 here, so each Continue adds another EndTime. The half-step margin keeps
  // rounding in the summed t from adding a step: 0.01 at 1e-5 is 1000 steps.
  while (!Signal() && t < EndTime - 0.5 * dt) {
    // True at t = 0, so the starting state is drawn before the first step. The tolerance of 0.4 dt
    // accepts a t that rounding left just above a multiple of OutputDeltaT.
    if (std::fmod(t, OutputDeltaT) < 0.4 * dt) {
      TQ_MSG(t);
      Root()->Set("Draw", "");
    }
    ComputeForces(grid.get(), forces, torques);
    // The broken step is not added to _stepCount. The state stays non-finite, so a further
    // Continue is refused until Run places the spheres again.
    if (Advance(grid.get(), forces, torques)) {
      TQ_MSG("ERROR: the chute became unstable at t = "
             << t + dt << " s (a sphere's state is no longer finite); lower DeltaT below "
             << CollTime() << " s, the contact time");
      _execStatus = "chute simulation unstable";
      return;
    }
    _stepCount++;
    t += dt;
  }
}

// ---- draw pass ----

SW_SoftSphereSim2D::Report SW_SoftSphereSim2D::Reported() const {
  const double m = Mass();
  const double d = ParticleDiameter;
  const int n = _positions.count;
  double sumV = 0;
  double sumW = 0;
  for (int i = Nx; i < n; i++) {
    sumV += _velocities.data[i].x;
    sumW += _spins.data[i];
  }
  // The small addend keeps the division defined when Ny is 1 and only the fixed row exists; the
  // means are then 0.
  const double moving = n - Nx + 0.001;
  Report r;
  // With the defaults den is about 544, p_b about 408 and tau_b about 236. The last two are the
  // force of all the spheres, fixed row included, over a base of Nx * d by d.
  r.den = m * kTwoOverSqrt3 / (d * d * d);
  r.U = sumV / moving;
  r.Omega = sumW / moving;
  r.p_b = std::fabs(Acceleration.y) * m * n / (d * d * Nx);
  r.tau_b = std::fabs(Acceleration.x) * m * n / (d * d * Nx);
  // No profile yet: nothing measured, not a number.
  r.mue_eff = _binShearForces.count > 0 && _binNormalForces.count > 0
                  ? std::fabs(_binShearForces.data[0] / _binNormalForces.data[0])
                  : std::nan("");
  return r;
}

void SW_SoftSphereSim2D::drawProfiles(double U) const {
  const int B = std::min(NumBins(), _binCounts.count);
  // Before the first step the sums are all 0, and dividing by 1 draws them as flat lines.
  const double steps = _stepCount == 0 ? 1 : _stepCount;
  const double m = Mass();
  const int n = _positions.count;
  const double ax = std::fabs(Acceleration.x) < 0.01 ? 0.01 : std::fabs(Acceleration.x);
  // Counts and velocities are drawn at bin centres, forces at the bin's upper edge, where they
  // pass to the layer above. Dividing by B + 1 keeps the top inside the picture: 150 of 151 is
  // 0.993.
  auto y0 = [&](int b) { return static_cast<float>((b + 0.5) / (B + 1)); };
  auto y1 = [&](int b) { return static_cast<float>((b + 1.0) / (B + 1)); };

  aglColor3f(0, 0, 0);
  aglBegin(GL_LINE_STRIP);
  // Starts at bin 1, since bin 0 holds the fixed row, which Advance does not count. A fully packed
  // bin averages Nx * 1.155 spheres per step and reaches 0.75.
  for (int b = 1; b < B; b++)
    aglVertex2f(static_cast<float>(0.5 + _binCounts.data[b] * 0.25 / (Nx * kTwoOverSqrt3) / steps),
                y0(b));
  aglEnd();
  aglColor3f(1, 0, 0);
  aglBegin(GL_LINE_STRIP);
  // The bin's mean speed relative to U, so a bin moving at U reaches about 0.75 and an empty one
  // stays at 0.5.
  for (int b = 1; b < B; b++)
    aglVertex2f(static_cast<float>(0.5 + _binVelocitySums.data[b] / (_binCounts.data[b] + 0.001) *
                                             0.25 / (U + 0.001)),
                y0(b));
  aglEnd();
  aglColor3f(0, 0, 1);
  aglBegin(GL_LINE_STRIP);
  // Scaled by the total weight of the spheres, so a bin that carries all of it reaches 0.75. The
  // tiny addend covers a vertical acceleration of 0.
  for (int b = 0; b < B; b++)
    aglVertex2f(static_cast<float>(0.5 + _binNormalForces.data[b] * 0.25 /
                                             (std::fabs(Acceleration.y) * m * n + 1e-30) / steps),
                y1(b));
  aglEnd();
  aglColor3f(0, 1, 0);
  aglBegin(GL_LINE_STRIP);
  // The sign is turned because friction on the upper layer points against a flow in +x; the curve
  // then leans to the right like the others.
  for (int b = 0; b < B; b++)
    aglVertex2f(static_cast<float>(0.5 - _binShearForces.data[b] * 0.25 / (m * ax * n) / steps),
                y1(b));
  aglEnd();
}

void SW_SoftSphereSim2D::Update() {
  if (!_active || !_visibility) return;
  // True on the first draw and after Nx or Ny changed. The product is widened because the settings
  // have not been checked at this point, and they must be before Reset allocates from them.
  if (_positions.count != static_cast<long long>(Nx) * Ny) {
    const TQ_String problem = SettingsProblem();
    if (problem.Length() > 0) {
      TQ_MSG("ERROR: " << problem << "; the chute cannot be drawn");
      return;
    }
    Reset();
  }
  TQ_VisObj2d::Update();

  const double d = ParticleDiameter;
  const double L = Width();
  const double top = 1.5 * Ny * d;
  // One scale for both axes keeps the spheres round and fits the longer side into 1. With the
  // defaults the height of 0.15 fills the picture and the width takes 0.2 of it.
  const float s = static_cast<float>(1 / std::max(L, top));
  aglBegin(GL_LINE_STRIP);
  aglVertex2f(0, 0);
  aglVertex2f(static_cast<float>(L) * s, 0);
  aglVertex2f(static_cast<float>(L) * s, static_cast<float>(top) * s);
  aglVertex2f(0, static_cast<float>(top) * s);
  aglVertex2f(0, 0);
  aglEnd();
  // Each sphere with a fan that shows its rotation.
  for (int i = 0; i < _positions.count; i++) {
    if (i % 10 == 0)
      aglColor3f(1, 0, 0);
    else
      aglColor3f(0, 0, 0);
    const TQ_Vec2& c = _positions.data[i];
    aglBegin(GL_POLYGON);
    aglVertex2f(static_cast<float>(c.x) * s, static_cast<float>(c.y) * s);
    // Nine points at 45 degree steps, the last on top of the first, so that the outline closes.
    for (int k = 0; k <= 8; k++) {
      const double a = _angles.data[i] + k * kPi / 4;
      aglVertex2f(static_cast<float>(c.x + 0.5 * d * std::cos(a)) * s,
                  static_cast<float>(c.y + 0.5 * d * std::sin(a)) * s);
    }
    aglVertex2f(static_cast<float>(c.x) * s, static_cast<float>(c.y) * s);
    aglEnd();
  }
  aglColor3f(0, 0, 0);
  // The scale for the profiles: a curve at 0.5 is zero and one at 0.75 has its reference value.
  aglBegin(GL_LINES);
  aglVertex2f(0.5f, 0);
  aglVertex2f(0.5f, 1);
  aglVertex2f(0.75f, 0);
  aglVertex2f(0.75f, 1);
  aglEnd();

  const Report r = Reported();
  drawProfiles(r.U);

  // The draw pass sets the label's members directly: going through Set
  // would clear the status of the command that drew.
  TQ_Text2d label("x", this);
  // The colours match the curves from drawProfiles: red for velocity, blue for the normal force
  // and green for shear.
  const struct {
    const char* text;
    double value;
    float color[3];
    float y;
  } lines[] = {
      {"den = ", r.den, {0, 0, 0}, 0.05f},      {"U = ", r.U, {1, 0, 0}, 0.1f},
      {"Omega = ", r.Omega, {1, 0, 0}, 0.125f}, {"p_b = ", r.p_b, {0, 0, 1}, 0.15f},
      {"tau_b = ", r.tau_b, {0, 1, 0}, 0.2f},   {"mue_eff = ", r.mue_eff, {0, 0.5f, 0}, 0.25f},
  };
  for (const auto& line : lines) {
    label._text = TQ_String(line.text) + TQ_String(line.value);
    for (int c = 0; c < 3; c++) label._color[c] = line.color[c];
    label._position[0] = 0.75f;
    label._position[1] = line.y;
    label.Update();
  }
}
