// The release set-up: release areas and the release raster become per-cell
// release depths, the mass per particle follows from the chosen method, the
// particle set is created from the depths and scaled to the released mass,
// and the result fields start from zero. An area counts with its part on the
// mesh only. Also the mass getters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SW_GroupMembers.h"
#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Message.h"

namespace {

bool positiveFinite(double v) { return v > 0 && std::isfinite(v); }

struct Point2 {
  double x, y;
};

double signedArea(const std::vector<Point2>& p) {
  double sum = 0;
  for (size_t i = 0, n = p.size(); i < n; i++) {
    const Point2& a = p[i];
    const Point2& b = p[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Signed plan area of the polygon's part inside the convex cell; the
// polygon need not be convex (the bridges clipping leaves have no area).
double clippedArea(const std::vector<Point2>& polygon, const std::vector<Point2>& cell,
                   std::vector<Point2>& a, std::vector<Point2>& b) {
  const double orientation = signedArea(cell) > 0 ? 1 : -1;
  a = polygon;
  for (size_t e = 0, m = cell.size(); e < m && !a.empty(); e++) {
    const Point2 p = cell[e], q = cell[(e + 1) % m];
    auto side = [&](const Point2& x) {
      return orientation * ((q.x - p.x) * (x.y - p.y) - (q.y - p.y) * (x.x - p.x));
    };
    b.clear();
    for (size_t i = 0, n = a.size(); i < n; i++) {
      const Point2& s = a[i];
      const Point2& t = a[(i + 1) % n];
      const double ss = side(s), st = side(t);
      if (ss >= 0) b.push_back(s);
      if ((ss >= 0) != (st >= 0)) {
        const double f = ss / (ss - st);
        b.push_back({s.x + f * (t.x - s.x), s.y + f * (t.y - s.y)});
      }
    }
    a.swap(b);
  }
  return a.size() < 3 ? 0 : signedArea(a);
}

// Plan area (m2) of the part of the area that the mesh's cells cover.
// Coordinates count from the area's first vertex, so that map coordinates
// keep their precision.
double planAreaOnMesh(const SW_Polygon& area, const SW_Mesh& mesh) {
  const TQ_List<TQ_Vec>& v = area._polyline.points;
  const double ox = v.data[0].x, oy = v.data[0].y;
  std::vector<Point2> polygon;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (int i = 0; i < v.count; i++) {
    const Point2 p{v.data[i].x - ox, v.data[i].y - oy};
    polygon.push_back(p);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  std::vector<Point2> cell, a, b;
  auto clipTo = [&](std::initializer_list<TQ_Vec> corners) {
    cell.clear();
    for (const TQ_Vec& c : corners) cell.push_back({c.x - ox, c.y - oy});
    return clippedArea(polygon, cell, a, b);
  };
  double sum = 0;
  const int cells = mesh.NumCells();
  if (mesh._cartesian && mesh._nx > 0 &&
      static_cast<long long>(mesh._nx) * mesh._ny == cells) {
    // A whole regular grid covers exactly the rectangle of its vertices.
    TQ_Vec lo = mesh._x.data[0], hi = lo;
    for (int i = 1; i < mesh._x.count; i++) {
      const TQ_Vec& p = mesh._x.data[i];
      lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
      hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
    }
    sum = clipTo({lo, TQ_Vec(hi.x, lo.y, 0), hi, TQ_Vec(lo.x, hi.y, 0)});
  } else {
    for (int c = 0; c < cells; c++) {
      const IA4& k = mesh._lcv.data[c];
      const int m = k[3] < 0 ? 3 : 4;
      double cx0 = HUGE_VAL, cx1 = -HUGE_VAL, cy0 = HUGE_VAL, cy1 = -HUGE_VAL;
      for (int j = 0; j < m; j++) {
        const TQ_Vec& p = mesh._x.data[k[j]];
        cx0 = std::min(cx0, p.x - ox), cx1 = std::max(cx1, p.x - ox);
        cy0 = std::min(cy0, p.y - oy), cy1 = std::max(cy1, p.y - oy);
      }
      if (cx1 <= x0 || cx0 >= x1 || cy1 <= y0 || cy0 >= y1) continue;
      const TQ_Vec* x = mesh._x.data;
      sum += m == 3 ? clipTo({x[k[0]], x[k[1]], x[k[2]]})
                    : clipTo({x[k[0]], x[k[1]], x[k[2]], x[k[3]]});
    }
  }
  return std::fabs(sum);
}

// The share of an area's plan area that lies on the mesh: 1 without a mesh
// and for an area without plan area, whose nominal mass stays as it is.
// Rounding of the clipping counts as on (or off) the mesh.
double shareOnMesh(const SW_InitialCondition& area, const SW_Mesh* mesh) {
  if (!mesh || mesh->NumCells() == 0 || area.NumVertices() < 3) return 1;
  const double plan = std::fabs(area.ProjectedAreaValue());
  if (!(plan > 0)) return 1;
  const double share = planAreaOnMesh(area, *mesh) / plan;
  if (share > 1 - 1e-9) return 1;
  return share < 1e-9 ? 0 : share;
}

// An area's nominal mass as a float, counting only the share on the mesh.
double massOnMesh(const SW_InitialCondition& area, double share) {
  const double mass = area.Mass().ToDouble();
  return share == 1 ? static_cast<float>(mass) : static_cast<float>(mass * share);
}

// Sum of the areas' masses on the mesh, each as a float.
double massOf(const TQ_Group* group, const SW_Mesh* mesh) {
  TQ_List<SW_InitialCondition*> areas;
  SW_GroupMembers(group, areas);
  double sum = 0;
  for (int i = 0; i < areas.count; i++)
    sum += massOnMesh(*areas.data[i], shareOnMesh(*areas.data[i], mesh));
  return sum;
}

void zero(SW_ScalarField* f, const SW_Mesh* mesh) {
  f->SetMesh(mesh);
  if (f->values.count > 0) std::memset(f->values.data, 0, sizeof(float) * f->values.count);
}

}  // namespace

int SW_Simulation::CheckReleaseSettings() const {
  const TQ_String& method = MassPerParticleDeterminationMethod;
  const char* bad = nullptr;
  if (!positiveFinite(Density))
    bad = "Density";
  else if (method == "delta-depth per particle" && !positiveFinite(DeltaDepthPerParticle))
    bad = "DeltaDepthPerParticle";
  else if (method == "particles per cell" && !positiveFinite(NumParticlesPerCell))
    bad = "NumParticlesPerCell";
  else if (method == "number of particles" &&
           (NumParticles <= 0 || NumParticles > _particleCap))
    bad = "NumParticles";
  else if (method != "delta-depth per particle" && method != "particles per cell" &&
           method != "number of particles" && !positiveFinite(MassPerParticle))
    bad = "MassPerParticle";
  if (bad) {
    TQ_MSG("ERROR: " << bad << " must be a positive number (method "
                     << MassPerParticleDeterminationMethod << "); no particles generated");
    SetError("invalid particle size setting");
    return 1;
  }
  TQ_List<SW_InitialCondition*> secondary;
  SW_GroupMembers(_secondaryReleaseAreas, secondary);
  if (secondary.count > kMaxSecondaryReleaseAreas) {
    TQ_MSG("ERROR: " << secondary.count << " secondary release areas, at most "
                     << kMaxSecondaryReleaseAreas << " can be told apart; no particles generated");
    SetError("too many secondary release areas");
    return 1;
  }
  return 0;
}

int SW_Simulation::Initialize(int forRun) {
  if (!_mesh || _mesh->NumCells() == 0) {
    CurrentTime = 0;
    CurrentTimeStep = "";
    return 0;
  }
  if (CheckReleaseSettings()) return 1;
  const int cells = _mesh->NumCells();

  // ---- the plan: depths, masses and the particle size, nothing changed ----
  TQ_List<float> depth(cells), enthalpy(cells);
  TQ_List<TQ_Vec> velocity(cells);
  depth.count = enthalpy.count = velocity.count = cells;

  TQ_List<SW_InitialCondition*> areas, secondary;
  SW_GroupMembers(_releaseAreas, areas);
  const int P = areas.count;
  SW_GroupMembers(_secondaryReleaseAreas, secondary);
  for (int i = 0; i < secondary.count; i++) areas.Append(secondary.data[i]);
  TQ_List<unsigned char> flags;
  if (secondary.count > 0) {
    flags.Redimension(cells);
    flags.count = cells;
    std::memset(flags.data, 0, cells);
  }

  UpdateReleaseMass("");
  // Snow comes only from the mesh: an area counts with its part on the mesh,
  // so its mass never moves onto the cells of another area.
  std::vector<double> share(areas.count);
  TQ_String offMesh;
  int offCount = 0;
  double sums[2] = {0, 0};
  for (int k = 0; k < areas.count; k++) {
    share[k] = shareOnMesh(*areas.data[k], _mesh);
    sums[k < P ? 0 : 1] += massOnMesh(*areas.data[k], share[k]);
    if (share[k] == 0) offMesh = offMesh + (offCount++ ? ", " : "") + areas.data[k]->_id;
  }
  if (forRun && offCount > 0) {
    const TQ_String what = (offCount > 1 ? "release areas " : "release area ") + offMesh +
                           (offCount > 1 ? " lie" : " lies") + " wholly off the mesh " + _mesh->_id;
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << what << "; run refused");
    SetError((IdAbs() + ": " + what).c_str());
    return 1;
  }
  double M = static_cast<float>(static_cast<float>(SW_AsText15(sums[0])) +
                                static_cast<float>(SW_AsText15(sums[1])));
  const SW_Mesh* raster = nullptr;
  const bool useRaster = !(ReleaseDHM == "none");
  if (useRaster) {
    raster = dynamic_cast<const SW_Mesh*>(ObjectById(ReleaseDHM.c_str()));
    // A run would release nothing from it and still end as if it had.
    if (!raster && forRun && !(ReleaseDHM == "")) {
      TQ_MSG("ERROR: simulation " << _id.c_str() << ": release depth raster " << ReleaseDHM
                                  << " names no mesh; run refused");
      SetError((IdAbs() + ": ReleaseDHM " + ReleaseDHM + " names no mesh").c_str());
      return 1;
    }
  }

  const double cpIce = SW_Particles::cp_ice;
  int C = 0, C2 = 0, hint = -1, badCell = -1, noData = 0;
  for (int i = 0; i < cells; i++) {
    const TQ_Vec p = _mesh->CellCenter(i);
    float d = 0;
    float h = static_cast<float>(cpIce * -10);
    const int k = SW_LastContaining(areas, p);  // a secondary area wins over a primary one
    if (k >= 0) {
      const SW_InitialCondition* area = areas.data[k];
      TQ_Vec n = _mesh->CellNormal(i);
      n /= n.Length();
      d = static_cast<float>(area->DepthAt(p, n) * area->Density / Density);
      h = static_cast<float>(SW_AsText15(area->Enthalpy));
      if (k >= P) {
        flags.data[i] = static_cast<unsigned char>(k - P + 1);
        C2++;
      }
    } else if (raster) {
      TQ_Vec q = p;
      hint = SW_InitialCondition::ProjectDepth(*raster, q, hint, noData);
      if (hint >= 0 && q.z >= 0) {
        d = static_cast<float>(q.z * ReleaseDHMDensity / Density);
        h = static_cast<float>(cpIce * _releaseTemperature);
        M += static_cast<double>(d) * Density * _mesh->CellNormal(i).Length();
      }
    }
    depth.data[i] = d;
    enthalpy.data[i] = h;
    velocity.data[i] = TQ_Vec(0, 0, 0);
    if (d > 0) C++;
    if (!(d >= 0) || !std::isfinite(d)) badCell = i;
  }
  if (badCell >= 0) {
    TQ_MSG("ERROR: release depth " << depth.data[badCell] << " m in cell " << badCell
                                   << " is not a depth; no particles generated");
    SetError("invalid release depth");
    return 1;
  }

  // The particle size by the chosen method; the other three follow.
  const double cPos = C > 0 ? C : 1;
  const double cs = SW_AsText15(std::sqrt(_mesh->_normal.z / (cells + 1e-30)));
  const double rho = Density;
  const TQ_String& method = MassPerParticleDeterminationMethod;
  double mp = MassPerParticle;
  if (method == "delta-depth per particle") {
    mp = cs * rho * cs * DeltaDepthPerParticle;
  } else if (method == "particles per cell") {
    mp = M / cPos / NumParticlesPerCell;
  } else if (method == "number of particles") {
    mp = M / NumParticles;
  }
  // Sources add particles of this mass: without it they add nothing.
  if (forRun && (C == 0 || !(M > 0)) && !(HasSources() && positiveFinite(mp))) {
    TQ_MSG("ERROR: simulation " << _id.c_str() << ": the release gives no snow on the mesh (" << M
                                << " kg in " << C << " cells); run refused");
    SetError((IdAbs() + ": no released mass").c_str());
    return 1;
  }
  const double count = M / mp;
  if (M > 0 && !(count <= static_cast<double>(_particleCap))) {
    TQ_MSG("ERROR: " << count << " particles of " << mp << " kg asked for, at most "
                     << _particleCap << "; no particles generated");
    SetError("too many particles");
    return 1;
  }
  if (forRun && CheckSourceCount(mp, DeltaT)) return 1;

  // ---- the set-up ----
  CurrentTime = 0;
  CurrentTimeStep = "";
  InitializeCellEntrainmentMass();
  if (_entrainmentMass->values.Size() != cells)
    TQ_FATAL("_entrainmentMass->v.Size() == _mesh->NumCells() failed!");
  if (_entrainmentEnth->values.Size() != cells)
    TQ_FATAL("_entrainmentEnth->v.Size() == _mesh->NumCells() failed!");
  // Released snow is not entrained again.
  float* entrainable = _entrainmentMass->values.data;
  for (int i = 0; i < cells; i++)
    if (depth.data[i] > 0) entrainable[i] = 0;
  TQ_MSG("computing release depths in cells...");
  for (int k = 0; k < areas.count; k++) {
    const SW_InitialCondition& area = *areas.data[k];
    if (share[k] == 0) {
      TQ_MSG("WARNING: release area " << area._id << " lies wholly off the mesh " << _mesh->_id
                                      << "; it releases nothing");
    } else if (share[k] < 1) {
      const double plan = std::fabs(area.ProjectedAreaValue());
      TQ_MSG("WARNING: release area " << area._id << ": " << plan * (1 - share[k]) << " of "
                                      << plan << " m2 (" << 100 * (1 - share[k])
                                      << "%) lie off the mesh " << _mesh->_id
                                      << "; only the part on the mesh releases snow");
    }
  }
  if (useRaster) {
    if (raster) {
      TQ_MSG("using release depth from " << ReleaseDHM);
      if (noData > 0)
        TQ_MSG("WARNING: release depth raster " << ReleaseDHM
                                                << " has heights that are not numbers next to "
                                                << noData << " cell centres; they count as no-data");
    } else
      TQ_MSG("WARNING: using release depth from " << ReleaseDHM << " failed!");
  }
  TQ_MSG("computing release depths in cells done");
  TQ_MSG("total mass:" << M << " kg in " << C << " cells");
  if (C2 != 0) TQ_MSG(C2 << " cells in secondary release areas");

  MassPerParticle = mp;
  if (method != "number of particles") NumParticles = static_cast<int>(M > 0 ? count : 0);
  if (method != "particles per cell")
    NumParticlesPerCell = MassPerParticle > 0 ? M / MassPerParticle / cPos : 0;
  if (method != "delta-depth per particle") DeltaDepthPerParticle = MassPerParticle / (cs * rho * cs);
  TQ_MSG("estimated number of particles:" << NumParticles);
  TQ_MSG("estimated mass per particle:" << MassPerParticle);

  _particles->Clear();
  _particles->_baseMesh = _mesh;
  _particles->CreateFromDepthValues(depth, velocity, enthalpy, flags, static_cast<float>(Density),
                                    static_cast<float>(MassPerParticle));
  const int n = _particles->NumParticles();
  if (!(method == "direct") && n > 0) {
    const double factor = M / _particles->TotalMass();
    float* m = _particles->_massValues.data;
    for (int j = n - 1; j >= 0; j--) m[j] = static_cast<float>(m[j] * factor);
    MassPerParticle = _particles->TotalMass() / n;
    TQ_MSG("mass per particle corrected:" << MassPerParticle);
  }

  _flowDepth->perVertex = 1;
  _velocity->perVertex = 1;
  zero(_flowDepth, _mesh);
  _velocity->SetMesh(_mesh);
  for (int k = 0; k < _velocity->values.count; k++) _velocity->values.data[k] = TQ_Vec(0, 0, 0);
  for (SW_ScalarField* f : {_dynamicPeakPressure, _bottomPressure, _peakForcePerWidth,
                            _peakTorquePerWidth, _peakFlowDepth, _frontArrivalTime})
    zero(f, _mesh);
  LoadFinalizePriv();
  return 0;
}

void SW_Simulation::UpdateReleaseMass(const TQ_String&) {
  for (const TQ_Group* group : {_releaseAreas, _secondaryReleaseAreas, _entrainmentAreas}) {
    TQ_List<SW_InitialCondition*> areas;
    SW_GroupMembers(group, areas);
    for (int i = 0; i < areas.count; i++) areas.data[i]->UpdateMass("");
  }
}

TQ_String SW_Simulation::ReleaseMass() const { return TQ_String(massOf(_releaseAreas, _mesh)); }
TQ_String SW_Simulation::SecondaryReleaseMass() const {
  return TQ_String(massOf(_secondaryReleaseAreas, _mesh));
}
TQ_String SW_Simulation::EntrainmentMass() const {
  return TQ_String(massOf(_entrainmentAreas, _mesh));
}
TQ_String SW_Simulation::CurrentMass() const { return TQ_String(_particles->TotalMass()); }

TQ_String SW_Simulation::EntrainableMass() const {
  if (!_mesh || _entrainmentMass->mesh != _mesh || _entrainmentMass->perVertex ||
      _entrainmentMass->values.count != _mesh->NumCells())
    return "0.0";
  double sum = 0;
  for (int i = 0; i < _mesh->NumCells(); i++)
    sum += _entrainmentMass->values.data[i] * _mesh->CellNormal(i).Length();
  return TQ_String(sum);
}
