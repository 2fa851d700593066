// The simulation mesh: chosen by path, refused when the path names no
// terrain mesh, and dropped everywhere the simulation keeps it (fields,
// particles, per-cell maps) as soon as the mesh object is destroyed.
#include "SW_Mesh.h"
#include "SW_Polyline.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_LoadReplay.h"
#include "TQ_Message.h"

namespace {

void meshDestroyed(void* holder, const SW_Mesh* mesh) {
  auto* sim = static_cast<SW_Simulation*>(holder);
  if (sim->_mesh != mesh) return;
  sim->_mesh = nullptr;  // the mesh is going: no call back into it
  sim->DetachMesh();
}

// Whether o or an object it owns refers to renamed or into it (a release
// group to its areas).
bool refersInto(const TQ_Object& o, const TQ_Object& renamed) {
  for (int i = 0; i < o._components.count; i++) {
    const TQ_Object* c = o._components[i];
    const bool owned = !o._isReference[i] && c->_parent == &o;
    if (owned ? refersInto(*c, renamed) : TQ_Object::IsWithin(c, &renamed)) return true;
  }
  return false;
}

// A simulation's groups, fields and particles are made with it under their
// ids, and a load finds them by those ids only.
int fixedPartRenamed(const TQ_Object& sim, const TQ_Object& renamed) {
  if (renamed._parent != &sim) return 0;
  TQ_Object::_execStatus =
      "cannot rename " + renamed.IdAbs() + ": the parts of a simulation keep their ids";
  TQ_MSG("ERROR: " << TQ_Object::_execStatus);
  return 1;
}

}  // namespace

TQ_String SW_Simulation::noTerrainReason(const TQ_Object& obj) {
  if (!obj.IsOfType("DHM")) return "names no terrain mesh (type " + obj.Type() + ")";
  const auto& mesh = static_cast<const SW_Mesh&>(obj);
  // The points of a particle set, or points not yet meshed, have no cells
  // for snow to lie on: a run would refuse them, or a depth read from them
  // would give nothing.
  if (mesh._parent && mesh._parent->IsOfType("Particles"))
    return "names the points of a particle set " + mesh._parent->IdAbs() + ", no terrain mesh";
  if (mesh.NumCells() == 0 && mesh.NumVertices() > 0)
    return "names points without cells, no terrain mesh";
  return "";
}

TQ_String SW_Simulation::Mesh() const { return _mesh ? _mesh->IdAbs(this) : TQ_String(""); }

void SW_Simulation::Mesh(const TQ_String& path) {
  if (path.Length() == 0) return;
  TQ_Object* obj = FindObject(path);
  auto refuse = [&](const TQ_String& why) {
    const TQ_String what = "Mesh \"" + path + "\" " + why + " " + LookedUpFrom() +
                           (obj ? TQ_String() : SW_RenamedRasterHint(*this, path));
    TQ_MSG("ERROR: " << what);
    SetError((IdAbs() + ": " + what).c_str());
  };
  if (!obj) return refuse("names nothing");
  const TQ_String why = noTerrainReason(*obj);
  if (why.Length() > 0) return refuse(why);
  auto* mesh = static_cast<SW_Mesh*>(obj);
  if (mesh == _mesh) return;
  // A run steps its particles over the cells of the mesh it holds.
  if (RefusedWhileHeld(this, "change the mesh of")) return;
  if (_mesh) _mesh->RemoveHolder(this);
  _mesh = mesh;
  _mesh->AddHolder(this, meshDestroyed);
  _meshId = path;
  CurrentTimeStep = "";
  // A load replays the mesh before the settings saved after it: set up
  // now, the release would be made, and logged, at their defaults. A
  // project always loads: settings a run would refuse are named by the
  // set-up and refused when a run starts. The particle size read is the
  // one the stored run was made with, and stays.
  if (tq_load::Replaying(this)) {
    tq_load::AfterReplay(this, "Mesh", [this] {
      const TQ_String before = _execStatus;
      const double mass = MassPerParticle, perCell = NumParticlesPerCell,
                   depth = DeltaDepthPerParticle;
      const int count = NumParticles;
      if (_mesh) Initialize();
      MassPerParticle = mass, NumParticlesPerCell = perCell, DeltaDepthPerParticle = depth;
      NumParticles = count;
      _execStatus = before;
    });
    return;
  }
  Initialize();
}

void SW_Simulation::DetachMesh() {
  _fieldsStep = "";
  if (_mesh) _mesh->RemoveHolder(this);
  _mesh = nullptr;
  for (SW_ScalarField* f :
       {_flowDepth, _peakFlowDepth, _dynamicPeakPressure, _peakForcePerWidth, _peakTorquePerWidth,
        _frontArrivalTime, _entrainmentMass, _entrainmentEnth, _bottomPressure})
    f->SetMesh(nullptr);
  _velocity->SetMesh(nullptr);
  // Particles located on a terrain that is gone have no place to be.
  _particles->Clear();
  _particles->_baseMesh = nullptr;
  _cellResistanceAreas.count = 0;
  _wallCells.first.count = 0;
  _wallCells.walls.count = 0;
}

void SW_Simulation::FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) {
  TQ_Object::FollowRenaming(renamed, oldId);
  bool changed = false;
  for (TQ_String* path : {&ReleaseDHM, &EntrainmentDHM, &PsaMesh}) {
    if (*path == "none") continue;
    const TQ_String now = PathAfterRenaming(*path, renamed, oldId);
    changed = changed || !(now == *path);
    *path = now;
  }
  if (_mesh && TQ_Object::IsWithin(_mesh, &renamed)) {
    // Relative to the simulation, so that no object named like the old mesh
    // can take its place on a later update.
    _meshId = Mesh();
    // A rename above both leaves the saved path as it was.
    changed = changed || !TQ_Object::IsWithin(this, &renamed);
  }
  if (changed) SetExecTime("MeshPath");
}

int SW_Simulation::RefusesRenaming(const TQ_Object& renamed, const TQ_String& action) const {
  if (_projectDir.Length() == 0 || !RunLockHeldElsewhere(_projectDir))
    return fixedPartRenamed(*this, renamed);
  bool moves = TQ_Object::IsWithin(this, &renamed) || TQ_Object::IsWithin(&renamed, this) ||
               (_mesh && TQ_Object::IsWithin(_mesh, &renamed));
  // The run's saved paths to its rasters and areas could not follow.
  moves = moves || refersInto(*this, renamed);
  auto* self = const_cast<SW_Simulation*>(this);
  for (const TQ_String* path : {&ReleaseDHM, &EntrainmentDHM, &PsaMesh})
    if (!moves && path->Length() > 0 && !(*path == "none"))
      moves = TQ_Object::IsWithin(self->FindObject(*path), &renamed);
  return moves ? RunHeldElsewhere(action.c_str()) : fixedPartRenamed(*this, renamed);
}
