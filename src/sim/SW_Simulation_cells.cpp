// Scene information mapped onto the cells of the simulation mesh, so that
// the particle phases only look up a particle's cell: the entrainable snow
// cover (mass per area and specific enthalpy), the resistance area of each
// cell and the wall line each cell belongs to.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "SW_GroupMembers.h"
#include "SW_InitialCondition.h"
#include "SW_LinePieces.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_Polyline.h"
#include "SW_ResistanceArea.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_WallLine.h"
#include "TQ_Message.h"

namespace {

// Per polygon 1 when it contains no cell centre of the mesh.
template <class Area>
std::vector<char> holdingNoCentre(const TQ_List<Area*>& areas,
                                  const std::vector<SW_ContainsIndex>& inside, const SW_Mesh& mesh) {
  const int K = areas.count;
  std::vector<char> none(K, 0);
  std::vector<double> box(4 * K, 0);
  int open = 0;
  for (int k = 0; k < K; k++) {
    const TQ_List<TQ_Vec>& v = areas.data[k]->_polyline.points;
    if (v.count < 3) continue;
    none[k] = 1, open++;
    double* b = &box[4 * k];
    b[0] = b[2] = v.data[0].x, b[1] = b[3] = v.data[0].y;
    for (int i = 1; i < v.count; i++)
      b[0] = std::min(b[0], v.data[i].x), b[2] = std::max(b[2], v.data[i].x),
      b[1] = std::min(b[1], v.data[i].y), b[3] = std::max(b[3], v.data[i].y);
  }
  for (int i = 0, cells = mesh.NumCells(); i < cells && open > 0; i++) {
    const TQ_Vec p = mesh.CellCenter(i);
    for (int k = 0; k < K; k++) {
      const double* b = &box[4 * k];
      if (!none[k] || p.x < b[0] || p.x > b[2] || p.y < b[1] || p.y > b[3]) continue;
      if (inside[k].Contains(p)) none[k] = 0, open--;
    }
  }
  return none;
}

// A cell an entrainment area between cell centres holds ground in: the
// centre of its ground there on the mesh, and the part of the cell it holds.
struct CoverShare {
  int area, cell;
  TQ_Vec at;
  double part;
};

// With bare, its polygons' shares (area areas.count + j) in its cells too.
std::vector<CoverShare> coverShares(const TQ_List<SW_InitialCondition*>& areas,
                                    const std::vector<SW_ContainsIndex>& inside,
                                    const SW_Mesh& mesh,
                                    const SW_Simulation::BareGround* bare = nullptr) {
  std::vector<CoverShare> shares;
  std::vector<char> between = holdingNoCentre(areas, inside, mesh);
  std::vector<const SW_Polygon*> polygons(areas.data, areas.data + areas.count);
  // Released ground listed last holds its ground over the areas' cover.
  if (bare) {
    polygons.insert(polygons.end(), bare->polygons.begin(), bare->polygons.end());
    between.resize(polygons.size(), 1);
  }
  if (std::find(between.begin(), between.end(), 1) == between.end()) return shares;
  const std::vector<SW_GroundOnMesh> grounds = SW_GroundsOnMesh(polygons, mesh, &between);
  for (int k = 0; k < static_cast<int>(polygons.size()); k++)
    for (const SW_GroundPiece& piece : grounds[k].pieces) {
      const int c = piece.cell;
      const double part = std::min(1.0, piece.heldTrue / mesh.CellNormal(c).Length());
      if (k >= areas.count) {
        if (bare->cells[c]) shares.push_back({k, c, TQ_Vec(), part});
        continue;
      }
      TQ_Vec at(piece.centre.x, piece.centre.y, 0);
      if (mesh.Project(at, c) < 0) at = mesh.CellCenter(c);
      shares.push_back({k, c, at, part});
    }
  return shares;
}

}  // namespace

int SW_Simulation::CheckEntrainmentSettings(int report) const {
  HeldForFormulas held(this);
  auto refuse = [this](const TQ_String& why) {
    TQ_MSG("ERROR: simulation " << _id << ": " << why << "; run refused");
    SetError((IdAbs() + ": " + why).c_str());
    return 1;
  };
  // A raster that names nothing would leave the run without its snow.
  for (const auto& [id, path] : {std::pair<const char*, const TQ_String*>{"ReleaseDHM", &ReleaseDHM},
                                 {"EntrainmentDHM", &EntrainmentDHM}}) {
    if (*path == "none" || path->Length() == 0) continue;
    const TQ_Object* o = FindObject(*path);
    if (!dynamic_cast<const SW_Mesh*>(o) || !o->IsOfType("DHM"))
      return refuse(TQ_String(id) + " " + SW_PathRefusal(*this, *path, o, "mesh"));
  }
  if (!_mesh) return 0;
  TQ_List<SW_InitialCondition*> areas;
  SW_GroupMembers(_entrainmentAreas, areas);
  const std::vector<SW_ContainsIndex> inside = SW_ContainsIndexes(areas);
  char number[96];
  auto text = [&number](const char* format, double a, double b = 0, double c = 0) {
    std::snprintf(number, sizeof number, format, a, b, c);
    return TQ_String(number);
  };
  const TQ_String deepest = text("%g m", kDeepestCover) + kDeepestCoverReason;
  const TQ_String densest = text("%g kg/m3", kIceDensity) + kIceDensityReason;
  for (int k = 0; k < areas.count; k++) {
    const SW_InitialCondition& area = *areas.data[k];
    if (area.Density >= 0 && area.Density <= kIceDensity) continue;
    return refuse("entrainment area " + area._id + ": Density " + text("%g", area.Density) +
                  " kg/m3 is outside [0, " + densest + "]");
  }
  // Found as the set-up finds it.
  const SW_Mesh* raster = nullptr;
  if (!(EntrainmentDHM == "none" || EntrainmentDHM.Length() == 0))
    raster = dynamic_cast<const SW_Mesh*>(FindObject(EntrainmentDHM));
  if (areas.count == 0 && !raster) return 0;
  // A raster's depth a little below 0 is the noise of a terrain model's
  // difference: no snow there, as the set-up reads it, and told.
  int noise = 0;
  double lowest = 0;
  // A depth below 0 would be snow taken away by the flow that passes; a
  // cover deeper than any snow is a wrong unit or a slip, and the snow it
  // gives swamps the particles' masses in float (mass lost), makes a
  // million particles a step or takes a run no end of time.
  int hint = -1;
  // "" when the area's depth at p is a cover, else why not.
  const auto badDepth = [&](const SW_InitialCondition& area, const TQ_Vec& p, TQ_Vec n) {
    n /= n.Length();
    area.TakeDepthFailures();
    const double depth = area.DepthAt(p, n);
    if (area.TakeDepthFailures() > 0)
      return "entrainment area " + area._id + ": its depth formula " + area.RelDepFuncName +
             text(" failed at %.15g %.15g", p.x, p.y);
    if (depth >= 0 && depth <= kDeepestCover) return TQ_String("");
    return "entrainment area " + area._id + " (depth " + area.RelDepFuncName + "): depth " +
           text("%g m at %.15g %.15g", depth, p.x, p.y) +
           (depth < 0 ? TQ_String(" is below 0") : " is deeper than " + deepest);
  };
  for (int i = 0, cells = _mesh->NumCells(); i < cells; i++) {
    const TQ_Vec p = _mesh->CellCenter(i);
    const int k = SW_LastContaining(inside, p);
    if (k < 0) {
      if (!raster) continue;
      TQ_Vec q = p;
      hint = raster->Project(q, hint);
      if (hint < 0 || (q.z >= 0 && q.z <= kDeepestCover)) continue;
      if (q.z < 0 && q.z >= -kCoverNoise) {
        noise++;
        lowest = std::fmin(lowest, q.z);
        continue;
      }
      return refuse("EntrainmentDHM " + EntrainmentDHM + ": depth " +
                    text("%g m at %.15g %.15g", q.z, p.x, p.y) +
                    (q.z < 0 ? text(" is below 0 by more than the %g m of a terrain model's noise",
                                    kCoverNoise)
                             : " is deeper than " + deepest));
    }
    const TQ_String why = badDepth(*areas.data[k], p, _mesh->CellNormal(i));
    if (why.Length() > 0) return refuse(why);
  }
  // An area between cell centres covers its ground with the depth at its
  // centre in each cell.
  for (const CoverShare& s : coverShares(areas, inside, *_mesh)) {
    const TQ_String why = badDepth(*areas.data[s.area], s.at, _mesh->CellNormal(s.cell));
    if (why.Length() > 0) return refuse(why);
  }
  if (noise > 0 && report)
    TQ_MSG("WARNING: simulation " << _id << ": EntrainmentDHM " << EntrainmentDHM
                                  << " holds depths below 0 (down to " << lowest << " m) at "
                                  << noise << " cells; read as no snow there");
  return 0;
}

void SW_Simulation::InitializeCellEntrainmentMass() {
  if (!_mesh) return;
  TQ_MSG("initializing cell entrainment area weights...");
  _entrainmentMass->perVertex = 0;
  _entrainmentEnth->perVertex = 0;
  _coverUnheld = 0;
  _entrainmentMass->SetMesh(_mesh);
  _entrainmentEnth->SetMesh(_mesh);
  // Fields the memory could not hold are empty (their message said so).
  const int cells = _mesh->NumCells();
  if (_entrainmentMass->values.count != cells || _entrainmentEnth->values.count != cells) return;
  fillCover(_entrainmentMass->values.data, _entrainmentEnth->values.data, 1);
  _entrainmentMass->SetExecTime("touch");
  _entrainmentEnth->SetExecTime("touch");
  TQ_MSG("updating cell entrainment area weights done");
}

void SW_Simulation::fillCover(float* mass, float* enth, int report, const BareGround* bare) const {
  HeldForFormulas held(this);
  TQ_List<SW_InitialCondition*> areas;
  SW_GroupMembers(_entrainmentAreas, areas);
  const std::vector<SW_ContainsIndex> inside = SW_ContainsIndexes(areas);
  const int cells = _mesh->NumCells();

  // Snow temperature over the height; snow is at most at the melting point,
  // so a profile at or above 0 degrees gives dry snow at 0 (h = 0).
  const double cpIce = SW_Particles::cp_ice;
  auto enthalpyAt = [&](double z) {
    const double T = (z - GlobalEntrainmentMinZ) * GlobalEntrainmentTemperatureGradient +
                     GlobalEntrainmentTemperature;
    return static_cast<float>(T < 0 ? cpIce * T : 0.0);
  };
  for (int i = 0; i < cells; i++) {
    const TQ_Vec p = _mesh->CellCenter(i);
    const bool covered = p.z > GlobalEntrainmentMinZ;
    mass[i] = covered ? static_cast<float>(GlobalEntrainmentAreaWeight) : 0.f;
    enth[i] = covered ? enthalpyAt(p.z) : 0.f;
  }

  const SW_Mesh* raster = nullptr;
  if (!(EntrainmentDHM == "none")) {
    raster = dynamic_cast<const SW_Mesh*>(FindObject(EntrainmentDHM));
    if (report && raster) TQ_MSG("using entrainment depth from " << EntrainmentDHM);
    if (report && !raster)
      TQ_MSG("WARNING: using entrainment depth from " << EntrainmentDHM << " failed!");
  }
  int hint = -1;
  // A depth formula that failed is not asked again: its errors, cell by
  // cell, filled the log. Its snow is 0 there, as where it failed.
  std::vector<char> failed(areas.count, 0);
  for (int k = 0; k < areas.count; k++) areas.data[k]->TakeDepthFailures();
  for (int i = 0; i < cells; i++) {
    const TQ_Vec p = _mesh->CellCenter(i);
    const int k = SW_LastContaining(inside, p);
    if (k >= 0) {
      const SW_InitialCondition* area = areas.data[k];
      TQ_Vec n = _mesh->CellNormal(i);
      n /= n.Length();
      const double depth = failed[k] ? 0 : area->DepthAt(p, n);
      if (!failed[k] && area->TakeDepthFailures() > 0) failed[k] = 1;
      mass[i] = static_cast<float>(depth * area->Density);
      enth[i] = static_cast<float>(SW_AsText15(area->Enthalpy));
    } else if (raster) {
      TQ_Vec q = p;
      hint = raster->Project(q, hint);
      if (hint >= 0 && q.z > 0) {
        mass[i] = static_cast<float>(q.z * EntrainmentDHMDensity);
        enth[i] = enthalpyAt(p.z);
      }
    }
  }
  // An area between cell centres (a strip narrower than a cell) covers the
  // part of each cell its ground holds there with its own snow, as an area
  // that contains the centre covers the whole cell; the parts the areas and
  // the bare ground hold are apart, so each takes its own off the cell's.
  const std::vector<CoverShare> shares = coverShares(areas, inside, *_mesh, bare);
  std::vector<double> part, own, heat;
  std::vector<int> last;  // per cell the last area with a share there
  if (!shares.empty()) part.assign(cells, 0), own.assign(cells, 0), heat.assign(cells, 0);
  if (!shares.empty()) last.assign(cells, -1);
  for (const CoverShare& s : shares) {
    const int k = s.area, c = s.cell;
    part[c] += s.part;
    if (k >= areas.count) continue;
    const SW_InitialCondition* area = areas.data[k];
    TQ_Vec n = _mesh->CellNormal(c);
    n /= n.Length();
    const double depth = failed[k] ? 0 : area->DepthAt(s.at, n);
    if (!failed[k] && area->TakeDepthFailures() > 0) failed[k] = 1;
    const double snow = s.part * (failed[k] ? 0 : depth) * area->Density;
    own[c] += snow;
    heat[c] += snow * SW_AsText15(area->Enthalpy);
    last[c] = k;
  }
  for (int c = 0; c < static_cast<int>(part.size()); c++) {
    if (!(part[c] > 0)) continue;
    const double rest = std::max(0.0, 1 - part[c]) * mass[c];
    // The cell's snow is a mix: its enthalpy by the masses.
    if (rest + own[c] > 0)
      enth[c] = static_cast<float>((rest * enth[c] + heat[c]) / (rest + own[c]));
    else if (last[c] >= 0)
      enth[c] = static_cast<float>(SW_AsText15(areas.data[last[c]]->Enthalpy));
    mass[c] = static_cast<float>(rest + own[c]);
  }
}

void SW_Simulation::UpdateCellResistances() {
  TQ_List<SW_ResistanceArea*> areas;
  SW_GroupMembers(_resistanceAreas, areas);
  const std::vector<SW_ContainsIndex> inside = SW_ContainsIndexes(areas);
  TQ_MSG("updating cell resistances...");
  const int cells = _mesh ? _mesh->NumCells() : 0;
  _cellResistanceAreas.Redimension(cells);
  _cellResistanceAreas.count = cells;
  // The phases read each area's obstacles from a small table.
  _resistanceTable.count = 0;
  for (int k = 0; k < areas.count; k++) {
    const SW_ResistanceArea& a = *areas.data[k];
    const float K = static_cast<float>(a.Width * a.ResistanceCoefficient / (a.Spacing * a.Spacing));
    _resistanceTable.Append(SW_CellResistance{a.Height, K});
  }
  _cellResistanceIndex.Redimension(cells);
  _cellResistanceIndex.count = cells;
  for (int i = 0; i < cells; i++) {
    const int k = SW_LastContaining(inside, _mesh->CellCenter(i));
    _cellResistanceAreas.data[i] = k >= 0 ? areas.data[k] : nullptr;
    _cellResistanceIndex.data[i] = k;
  }
  // A cell's obstacles are those of one area, over the whole cell: an area
  // between cell centres would stand for more than it holds, so it acts on
  // no cell, and the log says so.
  if (_mesh) {
    const std::vector<char> between = holdingNoCentre(areas, inside, *_mesh);
    std::vector<SW_GroundOnMesh> grounds;
    if (std::find(between.begin(), between.end(), 1) != between.end())
      grounds = SW_GroundsOnMesh(
          std::vector<const SW_Polygon*>(areas.data, areas.data + areas.count), *_mesh);
    for (int k = 0; k < areas.count; k++)
      if (between[k] && grounds[k].plan > 0)
        TQ_MSG("WARNING: resistance area " << areas.data[k]->_id
                                           << " contains no cell centre of the mesh " << _mesh->_id
                                           << "; it acts on no cell");
  }
  TQ_MSG("updating cell resistances done");
}

namespace {

// True when p lies inside the plan quadrilateral q (crossing count, so a
// bent or folded outline still answers for its parts).
bool insideQuad(const TQ_Vec2 q[4], const TQ_Vec& p) {
  bool in = false;
  for (int i = 0, j = 3; i < 4; j = i++) {
    if ((q[i].y > p.y) == (q[j].y > p.y)) continue;
    const double x = q[j].x + (p.y - q[j].y) * (q[i].x - q[j].x) / (q[i].y - q[j].y);
    if (p.x < x) in = !in;
  }
  return in;
}

// Appends to cells every cell the wall stands on: for each segment of its
// foot line on the mesh the cells along its crown line, its foot line and
// the lines from crown to foot at both ends, and the cells between them
// whose centre lies in the segment's plan footprint. seen holds one stamp
// per cell.
void collectWallCells(const SW_Mesh& mesh, const SW_WallLine& wall, TQ_List<int>& cells,
                      TQ_List<int>& seen, int& stamp) {
  const int n = wall._nodeFoot.count;
  auto plan = [](const TQ_Vec& v) { return TQ_Vec2(v.x, v.y); };
  TQ_List<int> segment;
  // A wall never placed on a mesh has its crown line only.
  if (n == 0) {
    for (int j = 0; j + 1 < wall.NumVertices(); j++)
      mesh.GetCellsAlongLine(plan(wall.Crown(j)), plan(wall.Crown(j + 1)), cells, nullptr);
    return;
  }
  for (int j = 0; j + 1 < n; j++) {
    if (!wall._nodeJoined[j + 1]) continue;
    const TQ_Vec2 c0 = plan(wall._nodeCrown[j]), c1 = plan(wall._nodeCrown[j + 1]);
    const TQ_Vec2 f0 = plan(wall._nodeFoot[j]), f1 = plan(wall._nodeFoot[j + 1]);
    segment.count = 0;
    mesh.GetCellsAlongLine(c0, c1, segment, nullptr);
    mesh.GetCellsAlongLine(f0, f1, segment, nullptr);
    mesh.GetCellsAlongLine(c0, f0, segment, nullptr);
    mesh.GetCellsAlongLine(c1, f1, segment, nullptr);
    // The cells in between: a flood from the outline's cells through
    // their faces, bounded by the footprint.
    const TQ_Vec2 quad[4] = {c0, c1, f1, f0};
    stamp++;
    for (int i = 0; i < segment.count; i++) seen.data[segment.data[i]] = stamp;
    for (int i = 0; i < segment.count; i++) {
      const int c = segment.data[i];
      const int faces = mesh._lcv.data[c][3] < 0 ? 3 : 4;
      for (int f = 0; f < faces; f++) {
        const int next = mesh.NeighborCell(c, f);
        if (next < 0 || seen.data[next] == stamp) continue;
        seen.data[next] = stamp;
        if (insideQuad(quad, mesh.CellCenter(next))) segment.Append(next);
      }
    }
    for (int i = 0; i < segment.count; i++) cells.Append(segment.data[i]);
  }
}

// Walls whose ends meet (the end of one at the start of the next, two
// ends, or two starts: pieces drawn toward each other or away from a
// common point) turn at the meeting point as one polyline would: both ends
// stand on the point between them, and their foot lines meet there. Ends
// closer than a tenth of a cell meet.
void joinWalls(const TQ_List<SW_WallLine*>& walls, const SW_Mesh& mesh) {
  const double join = 0.1 * SW_TypicalCellSize(mesh);  // m
  // A ring's ends meet each other.
  auto on = [&mesh](const SW_WallLine& w) {
    return w.NumVertices() > 1 && !w.SwitchedOff(&mesh) && !w.IsRing(mesh);
  };
  // The direction of the wall's first (step 1) or last (step -1) segment
  // with a length: a vertex drawn twice at an end has none.
  auto direction = [](const SW_WallLine& w, int step) {
    const int n = w.NumVertices();
    for (int j = step > 0 ? 0 : n - 2; j >= 0 && j + 1 < n; j += step) {
      const TQ_Vec d = w.Vertex(j + 1) - w.Vertex(j);
      if (d.x != 0 || d.y != 0) return d / d.Length();
    }
    return TQ_Vec(0, 0, 0);
  };
  for (int a = 0; a < walls.count; a++) {
    SW_WallLine& w = *walls.data[a];
    w._joinStart = w._joinEnd = TQ_Vec(0, 0, 0);
    w._snapStart = w._snapEnd = 0;
    w._chainBefore.count = w._chainAfter.count = 0;
    w._chainBeforeSlopes.count = w._chainAfterSlopes.count = 0;
  }
  // An end of a wall: which wall, and its end (1) or start (0).
  struct End {
    SW_WallLine* wall;
    int atEnd;
    TQ_Vec inward;  // the direction the wall goes in from its end
    int vertex() const { return atEnd ? wall->NumVertices() - 1 : 0; }
    const TQ_Vec& point() const { return wall->Vertex(vertex()); }
    double crown() const { return wall->Crown(vertex()).z; }
    double slope() const {
      const TQ_List<double>& s = wall->Slopes;
      return s.count > 0 ? s[vertex() % s.count] : 0;
    }
    bool free() const { return !(atEnd ? wall->_snapEnd : wall->_snapStart); }
    // The plan length of the wall's segment at this end with a length.
    double length() const {
      const int n = wall->NumVertices(), step = atEnd ? -1 : 1;
      for (int j = atEnd ? n - 1 : 0; j + step >= 0 && j + step < n; j += step) {
        const TQ_Vec &a = wall->Vertex(j), &b = wall->Vertex(j + step);
        const double l = std::hypot(b.x - a.x, b.y - a.y);
        if (l > 0) return l;
      }
      return HUGE_VAL;
    }
    // The vertex at the far end of that segment, -1 without one.
    int far() const {
      const int n = wall->NumVertices(), step = atEnd ? -1 : 1;
      for (int j = atEnd ? n - 1 : 0; j + step >= 0 && j + step < n; j += step) {
        const TQ_Vec &a = wall->Vertex(j), &b = wall->Vertex(j + step);
        if (std::hypot(b.x - a.x, b.y - a.y) > 0) return j + step;
      }
      return -1;
    }
    // The far vertex of other's segment at its end, with its crown, and
    // the slope there: the foot line of that segment runs from its foot
    // there to the joint. Where that vertex is an end joined in turn (a
    // ring of two-vertex pieces), it stands where that wall builds it, at
    // its joint. False without a far vertex.
    static bool farOf(const End& other, TQ_Vec& at, double& slope) {
      const int j = other.far();
      if (j < 0) return false;
      const SW_WallLine& w = *other.wall;
      at = w.Crown(j);
      // As the wall places them: the copies of its first vertex it starts
      // with, and of its last it ends with.
      const int n = w.NumVertices();
      auto copies = [&w](int from, int to) {
        const TQ_Vec& v = w.Vertex(from);
        for (int i = std::min(from, to); i <= std::max(from, to); i++)
          if (w.Vertex(i).x != v.x || w.Vertex(i).y != v.y) return false;
        return true;
      };
      if (w._snapStart && copies(0, j)) {
        at.x = w._startAt.x;
        at.y = w._startAt.y;
      } else if (w._snapEnd && copies(n - 1, j)) {
        at.x = w._endAt.x;
        at.y = w._endAt.y;
      }
      const TQ_List<double>& s = w.Slopes;
      slope = s.count > 0 ? s[j % s.count] : 0;
      return true;
    }
    // The segment past this end runs from the joint to the far vertex of
    // other's, both where the walls build them: taken as drawn, its
    // direction and the foot line along it turned by the few centimetres
    // the ends were moved, and the two walls' feet met at points of their
    // own, open ground between them.
    void onto(const End& other) const {
      TQ_Vec far;
      double slope = 0;
      if (!farOf(other, far, slope)) return;
      (atEnd ? wall->_joinEndFar : wall->_joinStartFar) = far;
      (atEnd ? wall->_joinEndFarSlope : wall->_joinStartFarSlope) = slope;
      const TQ_Vec& at = atEnd ? wall->_endAt : wall->_startAt;
      const double dx = far.x - at.x, dy = far.y - at.y, l = std::hypot(dx, dy);
      if (!(l > 0)) return;
      const TQ_Vec onward(dx / l, dy / l, 0);
      if (atEnd) {
        wall->_joinEnd = onward;
        wall->_joinEndLength = l;
      } else {
        wall->_joinStart = onward * -1.0;
        wall->_joinStartLength = l;
      }
    }
    // onward: the direction the line goes on in past this end, into the
    // other wall, whose crown and slope stand there.
    void meet(const TQ_Vec& at, const TQ_Vec& onward, const End& other) const {
      if (atEnd) {
        wall->_snapEnd = 1;
        wall->_endAt = at;
        wall->_joinEnd = onward;
        wall->_joinEndCrown = other.crown();
        wall->_joinEndSlope = other.slope();
        wall->_joinEndLength = other.length();
      } else {
        wall->_snapStart = 1;
        wall->_startAt = at;
        wall->_joinStart = onward * -1.0;
        wall->_joinStartCrown = other.crown();
        wall->_joinStartSlope = other.slope();
        wall->_joinStartLength = other.length();
      }
    }
  };
  std::vector<End> ends;
  std::vector<std::pair<size_t, size_t>> pairs;  // ends joined
  for (int a = 0; a < walls.count; a++) {
    if (!on(*walls.data[a])) continue;
    ends.push_back({walls.data[a], 1, direction(*walls.data[a], -1) * -1.0});
    ends.push_back({walls.data[a], 0, direction(*walls.data[a], 1)});
  }
  for (size_t i = 0; i < ends.size(); i++) {
    if (!ends[i].free()) continue;
    // The nearest free end of another wall within reach.
    size_t best = ends.size();
    double bestDistance = join;
    for (size_t j = 0; j < ends.size(); j++) {
      if (ends[j].wall == ends[i].wall || !ends[j].free()) continue;
      const TQ_Vec &p = ends[i].point(), &q = ends[j].point();
      const double d = std::hypot(p.x - q.x, p.y - q.y);
      if (d <= bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    if (best == ends.size()) continue;
    const End &A = ends[i], &B = ends[best];
    const TQ_Vec &p = A.point(), &q = B.point();
    const TQ_Vec at((p.x + q.x) / 2, (p.y + q.y) / 2, 0);
    // Past A's end the line goes on into B, and past B's into A.
    A.meet(at, B.inward, B);
    B.meet(at, A.inward, A);
    pairs.push_back({i, best});
  }
  // The far vertices once every end has found where it stands.
  for (const auto& [i, j] : pairs) {
    ends[i].onto(ends[j]);
    ends[j].onto(ends[i]);
  }
  // The line past each joined end, through the walls joined in turn: the
  // flanks of a narrow V drawn in pieces meet pieces away from its apex,
  // where those of the V drawn as one line do. Ends come in pairs, a
  // wall's end and then its start.
  std::vector<size_t> partner(ends.size(), ends.size());
  for (const auto& [i, j] : pairs) partner[i] = j, partner[j] = i;
  for (size_t i = 0; i < ends.size(); i++) {
    if (partner[i] == ends.size()) continue;
    SW_WallLine& own = *ends[i].wall;
    TQ_List<TQ_Vec>& chain = ends[i].atEnd ? own._chainAfter : own._chainBefore;
    TQ_List<double>& slopes = ends[i].atEnd ? own._chainAfterSlopes : own._chainBeforeSlopes;
    for (size_t k = partner[i], walked = 0; k < ends.size() && walked < ends.size(); walked++) {
      const End& B = ends[k];
      if (B.wall == &own) break;  // round a ring of pieces
      const SW_WallLine& w = *B.wall;
      const int n = w.NumVertices(), step = B.atEnd ? -1 : 1;
      const TQ_Vec& joint = w.Vertex(B.vertex());
      int j = B.vertex();
      while (j >= 0 && j < n && w.Vertex(j).x == joint.x && w.Vertex(j).y == joint.y) j += step;
      // The copies of the first vertex the wall starts with, and of its
      // last it ends with.
      int head = 0, tail = n - 1;
      while (head + 1 < n && w.Vertex(head + 1).x == w.Vertex(0).x &&
             w.Vertex(head + 1).y == w.Vertex(0).y)
        head++;
      while (tail > 0 && w.Vertex(tail - 1).x == w.Vertex(n - 1).x &&
             w.Vertex(tail - 1).y == w.Vertex(n - 1).y)
        tail--;
      for (; j >= 0 && j < n; j += step) {
        TQ_Vec at = w.Crown(j);
        // An end joined in turn stands at its joint.
        if (w._snapStart && j <= head) at.x = w._startAt.x, at.y = w._startAt.y;
        if (w._snapEnd && j >= tail) at.x = w._endAt.x, at.y = w._endAt.y;
        chain.Append(at);
        slopes.Append(w.Slopes.count > 0 ? w.Slopes[j % w.Slopes.count] : 0);
      }
      // On past that wall's other end.
      k = partner[k ^ 1];
    }
  }
}

}  // namespace

int SW_Simulation::UpdateWallLines(SW_WallMap& map) {
  TQ_List<SW_WallLine*> walls;
  SW_GroupMembers(_wallLines, walls);
  if (walls.count > kMaxWallLines) {
    TQ_MSG("ERROR: " << walls.count << " wall lines, at most " << kMaxWallLines
                     << " fit the wall map; run refused");
    SetError("too many wall lines");
    return 1;
  }
  const int cells = _mesh ? _mesh->NumCells() : 0;
  TQ_List<int> crossed;
  TQ_List<int> seen, marked;
  // Each wall's cells once: (cell, wall) pairs in wall order.
  TQ_List<int> pairCell;
  TQ_List<unsigned char> pairWall;
  if (cells > 0 && walls.count > 0) {
    seen.Redimension(cells);
    seen.count = cells;
    marked.Redimension(cells);
    marked.count = cells;
    for (int i = 0; i < cells; i++) seen.data[i] = marked.data[i] = 0;
  }
  int stamp = 0;
  if (cells > 0) joinWalls(walls, *_mesh);
  for (int k = 0; k < walls.count && cells > 0; k++) {
    SW_WallLine* wall = walls.data[k];
    // Every wall stands on the terrain the simulation runs on.
    wall->UpdateTangentsAndNormals(_mesh);
    if (wall->_off)
      TQ_MSG("simulation " << _id.c_str() << ": wall line " << wall->IdAbs().c_str()
                           << " is switched off (first height 0 or less) and is skipped");
    crossed.count = 0;
    // The whole wall, foot to crown: a particle meets the wall where its
    // path crosses the foot line, which for a tall wall lies far from the
    // crown.
    collectWallCells(*_mesh, *wall, crossed, seen, stamp);
    auto mark = [&](int c) {
      if (marked.data[c] == k + 1) return;
      marked.data[c] = k + 1;
      pairCell.Append(c);
      pairWall.Append(static_cast<unsigned char>(k));
    };
    for (int j = 0; j < crossed.count; j++) {
      const int c = crossed.data[j];
      mark(c);
      const int faces = _mesh->_lcv.data[c][3] < 0 ? 3 : 4;
      for (int f = 0; f < faces; f++) {
        const int neighbour = _mesh->NeighborCell(c, f);
        if (neighbour >= 0) mark(neighbour);
      }
    }
  }
  map.first.Redimension(cells + 1);
  map.first.count = cells + 1;
  for (int i = 0; i <= cells; i++) map.first.data[i] = 0;
  for (int j = 0; j < pairCell.count; j++) map.first.data[pairCell.data[j] + 1]++;
  for (int i = 0; i < cells; i++) map.first.data[i + 1] += map.first.data[i];
  map.walls.Redimension(pairCell.count);
  map.walls.count = pairCell.count;
  TQ_List<int> next;
  next.Redimension(cells + 1);
  next.count = cells + 1;
  for (int i = 0; i <= cells; i++) next.data[i] = map.first.data[i];
  for (int j = 0; j < pairCell.count; j++)
    map.walls.data[next.data[pairCell.data[j]]++] = pairWall.data[j];
  int covered = 0;
  for (int i = 0; i < cells; i++) covered += map.first.data[i + 1] > map.first.data[i];
  TQ_MSG(covered << " of " << cells << " cells covered by wall lines");
  ReportUnusedWallLines(walls);
  return 0;
}

namespace {

// 1 when the plan point lies inside the outline (even-odd).
bool insideOutline(const TQ_List<TQ_Vec>& outline, double x, double y) {
  bool in = false;
  for (int i = 0, j = outline.count - 1; i < outline.count; j = i++) {
    const TQ_Vec &a = outline.data[i], &b = outline.data[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

}  // namespace

int SW_Simulation::PutSnowOutOfWalls(int first, int report, int* movedTotal) {
  TQ_List<SW_WallLine*> walls;
  SW_GroupMembers(_wallLines, walls);
  if (!_mesh || walls.count == 0) return 0;
  SW_Particles& p = *_particles;
  std::vector<char> stepped(static_cast<size_t>(walls.count), 0);
  for (int k = 0; k < walls.count && report == 2; k++)
    stepped[k] = std::find(_stepWalls.begin(), _stepWalls.end(),
                           WallBodyDigest(*walls.data[k])) != _stepWalls.end();
  // Out of one wall's body may be into another's, where walls meet or
  // cross: the walls are met again until none holds the snow.
  const int passes = 4;
  // A grid takes a point up to a cell off its edge into its edge cell: snow
  // put at a foot a few metres off the mesh was taken on, and lost the
  // next step.
  const auto onMesh = [&](const TQ_Vec& at, int hint) {
    const TQ_Vec2 at2(at.x, at.y);
    const int c = _mesh->CellContainingPoint(at2, hint);
    if (c < 0) return -1;
    double w[4];
    _mesh->GetWeights(c, at2, w);
    for (const double wk : w)
      if (wk < -1e-9) return -1;
    return c;
  };
  int moved = 0;
  for (int i = std::max(first, 0); i < p.NumParticles(); i++) {
    if (p._cells.data[i] < 0) continue;
    bool put = false;
    for (int pass = 0; pass < passes; pass++) {
      bool again = false;
      for (int k = 0; k < walls.count; k++) {
        TQ_Vec& x = p._position->_x.data[i];
        TQ_Vec out, away;
        // Never across another wall's crown, nor off the mesh; a place off
        // it is told only when no other was found.
        bool offMesh = false;
        const auto accept = [&](const TQ_Vec& from, const TQ_Vec& to) {
          // Nor into another wall's body, whose put-out would carry it
          // back: overlapping flanks shuffled it to and fro, and heaped it.
          TQ_Vec ignored;
          for (int j = 0; j < walls.count; j++)
            if (j != k && (walls.data[j]->CrossesCrown(from, to) ||
                           walls.data[j]->OutOfBody(to, ignored) != 0))
              return false;
          if (onMesh(to, p._cells.data[i]) >= 0) return true;
          offMesh = true;
          return false;
        };
        const int found = walls.data[k]->OutOfBody(x, out, &away, accept);
        // Held inside the crown where the flanks overlap: the crown line
        // holds it from here on. Snow the run moved there itself (the steps
        // put it there, out of another body) stays too, in its continuations
        // over that wall as well; only snow found in a body before the first
        // step, or before a continuation under a wall added or changed since
        // its particles were stepped, with its foot off the mesh, has no
        // place to start.
        const bool changed = report == 2 && !stepped[k];
        if (found != 1 && !(found == 2 && offMesh && (report == 1 || changed))) continue;
        const TQ_Vec2 at(out.x, out.y);
        const int c = found == 1 ? onMesh(out, p._cells.data[i]) : -1;
        double w[4];
        if (c >= 0) _mesh->GetWeights(c, at, w);
        if (c < 0) {
          TQ_String area = "the snow held";
          for (TQ_Group* g : {_releaseAreas, _secondaryReleaseAreas}) {
            TQ_List<SW_InitialCondition*> areas;
            SW_GroupMembers(g, areas);
            for (int a = 0; a < areas.count && area == "the snow held"; a++)
              if (insideOutline(areas.data[a]->_polyline.points, x.x, x.y))
                area = "release area " + areas.data[a]->IdAbs();
          }
          const TQ_String why = area + " lies inside the body of wall line " +
                                walls.data[k]->IdAbs() + " at (" + TQ_String(x.x, "%.6g") +
                                ", " + TQ_String(x.y, "%.6g") +
                                "), and the foot of its flank on that side is off the mesh " +
                                _mesh->_id +
                                (changed ? ", and " + WallNotSteppedWhy(*walls.data[k]) : "");
          TQ_MSG("ERROR: simulation " << _id.c_str() << ": " << why.c_str() << "; run refused");
          SetError((IdAbs() + ": " + why).c_str());
          return 1;
        }
        p._cells.data[i] = c;
        x = _mesh->InterpolatedVector(c, w, _mesh->_x);
        // On the ground there: the speed along it stays.
        const TQ_Vec n = _mesh->InterpolatedVector(c, w, _mesh->_vertexNormals);
        const double l = n.Length();
        if (l > 0) {
          TQ_Vec& v = p._velocityValues.data[i];
          // Not on into the dam.
          if (v.Dot(away) < 0) v = v - away * v.Dot(away);
          v = v - n * (v.Dot(n) / (l * l));
        }
        put = again = true;
      }
      if (!again) break;
    }
    moved += put;
  }
  if (moved > 0 && report)
    TQ_MSG("simulation " << _id.c_str() << ": " << moved
                         << " particles inside a wall's body were put at the foot of its flank");
  if (movedTotal) *movedTotal += moved;
  return 0;
}
