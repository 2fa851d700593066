// Time-step files: a snapshot of the simulation's state at one simulated
// time (time, peak kinetic energy, particles, peak fields, entrainment
// state) as tagged sections around the records of the particle set, its
// position mesh and the result fields. The run writes one every output
// interval; loading one makes the simulation hold that state again.
//
// A file is written under a temporary name and renamed when complete, so a
// run killed while writing leaves the previous file whole. A file is read
// into temporaries first and swapped in only when every section was sound
// and the lists fit each other and the mesh: a failed load changes nothing.
//
// Three parts, each closed by its end tag: the particles and fields, then
// the enthalpies, then the flow's acceleration. A reader stops at the end
// tag of the last part it knows, so older readers read newer files, and an
// older file may end after any part.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SW_FieldRecord.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Message.h"
#include "TQ_ObjectFiles.h"
#include "TQ_Stream.h"
#include "TQ_System.h"

namespace {

// A stored step is the program's own file, read only when it is a regular
// one: a pipe in its place would hold the open waiting for a writer. Opened
// once and looked at as opened, so that one put there after a look holds
// nothing either.
void openRegular(TQ_Stream& s, const TQ_String& path) {
  int notRegular = 0;
  s.file = TQ_System::OpenRegularFile(path, &notRegular);
  s.status = s.file ? 0 : 1;
}

constexpr const char* kFileTag = "SW_Simulation::TimeStep:v0";
constexpr const char* kFirstEndTag = "SW_Simulation::TimeStep:end";
constexpr const char* kEnthalpyEndTag = "SW_Simulation_Enthalpy::TimeStep:end";
constexpr const char* kFlowEndTag = "SW_Simulation_Flow::TimeStep:end";
constexpr const char* kFlowAccelerationTag = "flowAcceleration";
constexpr const char* kRecordTagV0 = "SW_Simulation:v0";
constexpr const char* kRecordTagV1 = "SW_Simulation:v1";
constexpr const char* kExtension = "TimeStep";

// The result fields a file carries, by section tag, in the writer's order.
// "bottomPressure" is only ever read.
struct FieldSection {
  const char* tag;
  SW_ScalarField* SW_Simulation::*field;
  int perVertex;  // else one value per mesh cell
  int written;
};
constexpr FieldSection kFirstPartFields[] = {
    {"peakDepth", &SW_Simulation::_peakFlowDepth, 1, 1},
    {"dynPeakPressure", &SW_Simulation::_dynamicPeakPressure, 1, 1},
    {"bottomPressure", &SW_Simulation::_bottomPressure, 1, 0},
    {"peakPressPerWidth", &SW_Simulation::_peakForcePerWidth, 1, 1},
    {"peakTorquePerWidth", &SW_Simulation::_peakTorquePerWidth, 1, 1},
    {"frontArrivalTime", &SW_Simulation::_frontArrivalTime, 1, 1},
    {"entrainmentMass", &SW_Simulation::_entrainmentMass, 0, 1},
};
constexpr FieldSection kEnthalpyField = {"entrainmentEnthalpy", &SW_Simulation::_entrainmentEnth, 0,
                                         1};
constexpr int kFirstPartFieldCount = sizeof(kFirstPartFields) / sizeof(kFirstPartFields[0]);

template <class T>
void swapLists(TQ_List<T>& a, TQ_List<T>& b) {
  std::swap(a.capacity, b.capacity);
  std::swap(a.count, b.count);
  std::swap(a.data, b.data);
}

// A section tag: int32 length and the characters, no terminating zero.
int writeTag(TQ_Stream& s, const char* tag) { return (s << TQ_String(tag)).status; }

// The mesh a step was stored on, as a tag of its own (readers that do not
// know it pass it over): node and cell counts, grid columns and rows,
// extent and cell size per axis. A step whose mesh differs from the
// simulation's does not fit it, even with the same counts.
constexpr const char* kMeshTagPrefix = "mesh:";

TQ_String meshFingerprint(const SW_Mesh& m) {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (int i = 0; i < m._x.count; i++) {
    const TQ_Vec& p = m._x.data[i];
    if (i == 0 || p.x < x0) x0 = p.x;
    if (i == 0 || p.x > x1) x1 = p.x;
    if (i == 0 || p.y < y0) y0 = p.y;
    if (i == 0 || p.y > y1) y1 = p.y;
  }
  const double dx = m._nx > 0 ? (x1 - x0) / m._nx : 0;
  const double dy = m._ny > 0 ? (y1 - y0) / m._ny : 0;
  char text[400];
  std::snprintf(text, sizeof text,
                "%snodes %d cells %d nx %d ny %d x %.17g..%.17g y %.17g..%.17g dx %.17g dy %.17g",
                kMeshTagPrefix, m.NumVertices(), m.NumCells(), m._nx, m._ny, x0, x1, y0, y1, dx,
                dy);
  return TQ_String(text);
}

// The terrain the step was made on, as a tag of its own just after the
// record, so that a start can tell it without reading the particles.
constexpr const char* kTerrainTagPrefix = "terrain:";
// The run's energy head (m), as the nearest hexadecimal double.
constexpr const char* kEnergyHeadTagPrefix = "energyhead:";
// The walls the particles were stepped with: SW_Simulation::WallBodyDigest
// of each, in hexadecimal. Not written when there are none.
constexpr const char* kWallsTagPrefix = "walls:";

TQ_String wallsTag(const std::vector<unsigned long long>& walls) {
  std::string text = kWallsTagPrefix;
  char one[24];
  for (size_t k = 0; k < walls.size(); k++) {
    std::snprintf(one, sizeof one, "%s%016llx", k ? " " : "", walls[k]);
    text += one;
  }
  return TQ_String(text.c_str());
}

// False unless the tag reads whole.
bool readWallsTag(const TQ_String& tag, std::vector<unsigned long long>& walls) {
  walls.clear();
  const char* at = tag.c_str() + std::strlen(kWallsTagPrefix);
  while (*at) {
    unsigned long long d = 0;
    int used = 0;
    if (std::sscanf(at, "%16llx%n", &d, &used) != 1 || used != 16) return false;
    walls.push_back(d);
    at += used;
    if (*at == ' ' && at[1] != 0)
      at++;
    else if (*at != 0)
      return false;
  }
  return !walls.empty();
}

TQ_String terrainTag(unsigned long long terrain, unsigned long long normals) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%016llx %016llx", kTerrainTagPrefix, terrain, normals);
  return TQ_String(text);
}

// Both 0 unless the tag reads whole.
void readTerrainTag(const TQ_String& tag, unsigned long long& terrain,
                    unsigned long long& normals) {
  terrain = normals = 0;
  const size_t n = std::strlen(kTerrainTagPrefix);
  if (std::strncmp(tag.c_str(), kTerrainTagPrefix, n) != 0) return;
  unsigned long long t = 0, v = 0;
  char rest = 0;
  if (std::sscanf(tag.c_str() + n, "%16llx %16llx%c", &t, &v, &rest) != 2) return;
  terrain = t;
  normals = v;
}

// 0 with the tag read; 1 when no tag could be read (end of file, or a length
// the rest of the file cannot hold).
int readTag(TQ_Stream& s, TQ_String& tag) { return (s >> tag).status; }

void setRecordIoError(const SW_Simulation& sim, int line) {
  TQ_Object::_execStatus = sim.IdAbs() + ": IO error at " + tq_location(__FILE__, line).c_str();
}

// The simulation record's values, read without touching the simulation.
struct RecordValues {
  double time = 0;
  double peakKineticEnergy = 0;
  bool hasPeakKineticEnergy = false;
};

// 0 when read; else the source line of the failed check.
int readRecord(TQ_Stream& s, RecordValues& r) {
  TQ_String tag;
  if (readTag(s, tag)) return __LINE__;
  const bool v1 = tag == kRecordTagV1;
  if (!v1 && !(tag == kRecordTagV0)) return __LINE__;
  if ((s >> r.time).status) return __LINE__;
  if (v1) {
    if ((s >> r.peakKineticEnergy).status) return __LINE__;
    r.hasPeakKineticEnergy = true;
  }
  return 0;
}

TQ_String timeStepPath(const TQ_String& dir, const TQ_String& name) {
  TQ_String path = name + "." + kExtension;
  if (dir.Length() > 0) path = dir + "/" + path;
  return path;
}

// What one file holds, read into objects of our own; each section that was
// read keeps its object, the others stay null.
struct LoadedStep {
  RecordValues record;
  std::unique_ptr<SW_Particles> particles;  // its children hold the particle sections
  bool flags = false, positions = false, velocities = false, masses = false, enthalpies = false;
  std::unique_ptr<SW_ScalarField> fields[kFirstPartFieldCount];
  std::unique_ptr<SW_ScalarField> entrainmentEnthalpy;
  TQ_String mesh;  // the fingerprint of the mesh it was stored on; "" not stored
  // SW_Simulation::TerrainFingerprint and NormalsFingerprint; 0 not stored.
  unsigned long long terrain = 0, normals = 0;
  // The walls its particles were stepped with; none not stored.
  std::vector<unsigned long long> walls;
  // The run's energy head, when the step said it.
  bool energyHead = false;
  double energyHeadValue = 0;
  // The flow's acceleration the next pass carries its field by.
  bool acceleration = false;
  double accelerationUntil = -1;
  TQ_List<int> accelerationVertices;
  TQ_List<TQ_Vec> accelerationValues;

  SW_Particles& Particles() {
    if (!particles) {
      particles = std::make_unique<SW_Particles>("Particles", nullptr);
      particles->_position->_skipData = 0;
    }
    return *particles;
  }
  TQ_String Misfit(const SW_Simulation& sim) const;
};

// Eight bytes a round into the hash h: fast enough for a million vertices
// at every start.
void mixBytes(unsigned long long& h, const void* data, size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(data);
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    unsigned long long w;
    std::memcpy(&w, b + i, 8);
    h = (h ^ w) * 1099511628211ull;
    h ^= h >> 29;
  }
  for (; i < bytes; i++) h = (h ^ b[i]) * 1099511628211ull;
}

// What a step file held, in one number: a step read again for its fields
// is the one loaded only when this is the same.
unsigned long long fingerprintOf(const LoadedStep& step) {
  // A project's load forms one for every path, over fields of the mesh's
  // size. Only ever compared within one process.
  unsigned long long h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t bytes) { mixBytes(h, data, bytes); };
  auto mixList = [&mix](const auto& list) {
    mix(&list.count, sizeof list.count);
    if (list.count > 0) mix(list.data, sizeof(*list.data) * static_cast<size_t>(list.count));
  };
  mix(&step.record.time, sizeof step.record.time);
  if (const SW_Particles* in = step.particles.get()) {
    if (step.positions) mixList(in->_position->_x);
    if (step.velocities) mixList(in->_velocityValues);
    if (step.masses) mixList(in->_massValues);
  }
  for (const auto& f : step.fields)
    if (f) mixList(f->values);
  return h;
}

// "" when the lists read, with those kept where a section was missing, fit
// each other and the simulation's mesh; else what does not fit.
TQ_String LoadedStep::Misfit(const SW_Simulation& sim) const {
  const SW_Particles* in = particles.get();
  const SW_Particles& now = *sim._particles;
  const int n = positions ? in->_position->NumVertices() : now.NumParticles();
  const int velocityCount = velocities ? in->_velocityValues.count : now._velocityValues.count;
  const int massCount = masses ? in->_massValues.count : now._massValues.count;
  const int flagCount = flags ? in->_flags.count : now._flags.count;
  if (velocityCount != n || massCount != n || (flagCount != 0 && flagCount != n) ||
      (enthalpies && in->_totalEnthalpyValues.count != n))
    return "the particle lists do not match the particle positions";
  // A run stops before a particle's state stops being a number, so a stored
  // step never holds one: such a file is damaged.
  if (positions)
    for (int i = 0; i < n; i++) {
      const TQ_Vec& x = in->_position->_x.data[i];
      if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z))
        return "the position of particle " + TQ_String(i, "%d") + " is not a finite point";
    }
  if (velocities)
    for (int i = 0; i < n; i++) {
      const TQ_Vec& v = in->_velocityValues.data[i];
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return "the velocity of particle " + TQ_String(i, "%d") + " is not a finite vector";
    }
  if (masses)
    for (int i = 0; i < n; i++)
      if (!std::isfinite(in->_massValues.data[i]))
        return "the mass of particle " + TQ_String(i, "%d") + " is not a finite number";
  if (enthalpies)
    for (int i = 0; i < n; i++)
      if (!std::isfinite(in->_totalEnthalpyValues.data[i]))
        return "the enthalpy of particle " + TQ_String(i, "%d") + " is not a finite number";
  if (!sim._mesh) return "";
  if (acceleration) {
    const TQ_String what = TQ_String(kFlowAccelerationTag);
    const int listed = accelerationVertices.count;
    if (accelerationValues.count != listed) return what + " does not hold one value per vertex";
    const int nv = sim._mesh->NumVertices();
    std::vector<unsigned char> seen(static_cast<size_t>(nv), 0);
    for (int j = 0; j < listed; j++) {
      const int k = accelerationVertices.data[j];
      if (k < 0 || k >= nv) return what + SW_Simulation::kMeshMisfit;
      if (seen[static_cast<size_t>(k)]) return what + " names vertex " + TQ_String(k, "%d") + " twice";
      seen[static_cast<size_t>(k)] = 1;
      const TQ_Vec& v = accelerationValues.data[j];
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return what + " at vertex " + TQ_String(k, "%d") + " is not a finite number";
    }
  }
  auto expected = [&](const FieldSection& f) {
    return f.perVertex ? sim._mesh->NumVertices() : sim._mesh->NumCells();
  };
  for (int k = 0; k < kFirstPartFieldCount; k++)
    if (fields[k] && fields[k]->values.count != expected(kFirstPartFields[k]))
      return TQ_String(kFirstPartFields[k].tag) + SW_Simulation::kMeshMisfit;
  if (entrainmentEnthalpy && entrainmentEnthalpy->values.count != expected(kEnthalpyField))
    return TQ_String(kEnthalpyField.tag) + SW_Simulation::kMeshMisfit;
  // Steps of older builds carry no fingerprint: the counts are all they tell.
  if (mesh.Length() > 0) {
    const TQ_String current = meshFingerprint(*sim._mesh);
    if (!(current == mesh))
      return "the mesh it was stored on (" + TQ_String(mesh.c_str() + std::strlen(kMeshTagPrefix)) +
             ")" + SW_Simulation::kMeshMisfit + " (" +
             TQ_String(current.c_str() + std::strlen(kMeshTagPrefix)) + ")";
  }
  return "";
}

SW_ScalarField& fieldFor(std::unique_ptr<SW_ScalarField>& slot, const char* tag) {
  if (!slot) slot = std::make_unique<SW_ScalarField>(tag, nullptr);
  return *slot;
}

enum class ReadResult { kOk, kBasicData, kRecord, kSections };

// Reads the sections after the simulation record. kOk or kSections, with
// why naming the section that could not be read.
ReadResult readSections(TQ_Stream& s, LoadedStep& step, int maxValues, TQ_String& why) {
  // First part: every section must be read up to its end tag.
  TQ_String last = "the simulation record";
  for (;;) {
    TQ_String tag;
    if (readTag(s, tag)) {
      why = "the file ends, or holds no section tag, after " + last;
      return ReadResult::kSections;
    }
    last = "section " + tag;
    int failed = 0;
    if (tag == kFirstEndTag) break;
    if (tag == "particles") {
      failed = step.Particles().LoadDataFrom(s);
      step.flags = true;
    } else if (tag == "particles:Position") {
      failed = step.Particles()._position->LoadData(s);
      step.positions = true;
    } else if (tag == "particles:Velocity") {
      failed = step.Particles()._velocity->LoadDataFrom(s);
      step.velocities = true;
    } else if (tag == "particles:Mass") {
      failed = step.Particles()._mass->LoadDataFrom(s);
      step.masses = true;
    } else if (std::strncmp(tag.c_str(), kMeshTagPrefix, std::strlen(kMeshTagPrefix)) == 0) {
      step.mesh = tag;
    } else if (std::strncmp(tag.c_str(), kTerrainTagPrefix, std::strlen(kTerrainTagPrefix)) == 0) {
      readTerrainTag(tag, step.terrain, step.normals);
      // Damaged, it would let a continuation over another terrain through
      // unchecked: the step is refused as a section that cannot be read.
      failed = step.terrain == 0;
    } else if (std::strncmp(tag.c_str(), kWallsTagPrefix, std::strlen(kWallsTagPrefix)) == 0) {
      // Damaged, the file is: refused as a section that cannot be read.
      failed = !readWallsTag(tag, step.walls);
    } else if (std::strncmp(tag.c_str(), kEnergyHeadTagPrefix, std::strlen(kEnergyHeadTagPrefix)) ==
               0) {
      // Damaged, a continuation would measure by another head than the
      // run's: refused as a section that cannot be read.
      char rest = 0;
      const int read = std::sscanf(tag.c_str() + std::strlen(kEnergyHeadTagPrefix), "%la%c",
                                   &step.energyHeadValue, &rest);
      step.energyHead = read == 1 && std::isfinite(step.energyHeadValue);
      failed = !step.energyHead;
    } else {
      for (int k = 0; k < kFirstPartFieldCount; k++)
        if (tag == kFirstPartFields[k].tag) {
          failed = sw_field_record::Load(fieldFor(step.fields[k], kFirstPartFields[k].tag), s,
                                         maxValues);
          break;
        }
      // Any other tag carries nothing: a later version may add such tags.
    }
    // A field longer than this mesh was stored on another one.
    if (failed == 2) {
      why = tag + SW_Simulation::kMeshMisfit;
      return ReadResult::kSections;
    }
    if (failed || s.status) {
      why = "section " + tag + " cannot be read (a count or length it cannot hold, or the file "
                               "ends in it)";
      return ReadResult::kSections;
    }
  }
  // Enthalpy part: a file may end at any of its tags.
  bool ended = false;
  for (;;) {
    TQ_String tag;
    if (readTag(s, tag)) break;
    int failed = 0;
    if (tag == kEnthalpyEndTag) {
      ended = true;
      break;
    }
    if (tag == "particles:TotalEnthalpy") {
      failed = step.Particles()._totalEnthalpy->LoadDataFrom(s);
      step.enthalpies = true;
    } else if (tag == kEnthalpyField.tag) {
      failed = sw_field_record::Load(fieldFor(step.entrainmentEnthalpy, kEnthalpyField.tag), s,
                                     maxValues);
      if (failed == 2) {
        why = tag + SW_Simulation::kMeshMisfit;
        return ReadResult::kSections;
      }
    }
    if (failed || s.status) {
      why = "section " + tag + " cannot be read (a count or length it cannot hold, or the file "
                               "ends in it)";
      return ReadResult::kSections;
    }
  }
  // Flow part, as the enthalpy part; a tag it does not know is a later
  // part's, which this reader leaves unread.
  while (ended) {
    TQ_String tag;
    if (readTag(s, tag) || tag == kFlowEndTag || !(tag == kFlowAccelerationTag)) break;
    s >> step.accelerationUntil;
    if (!s.status) s >> step.accelerationVertices;
    if (!s.status) s >> step.accelerationValues;
    if (s.status) {
      why = "section " + tag + " cannot be read (a count or length it cannot hold, or the file "
                               "ends in it)";
      return ReadResult::kSections;
    }
    step.acceleration = true;
  }
  return ReadResult::kOk;
}

}  // namespace

TQ_String SW_Simulation::TimeStepFileName(double t) {
  const int n = std::snprintf(nullptr, 0, "at_%012.4f", t);
  std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), "at_%012.4f", t);
  return TQ_String(text.c_str());
}

double SW_Simulation::TimeStepFromName(const TQ_String& name) {
  double t = 0;
  return std::sscanf(name.c_str(), "at_%lf", &t) == 1 ? t : -1;
}

unsigned long long SW_Simulation::TerrainFingerprint(const SW_Mesh& m) {
  // Stored in the steps and compared by other processes and builds: the
  // bytes and their order are part of the file format.
  unsigned long long h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t bytes) { mixBytes(h, data, bytes); };
  mix(&m._x.count, sizeof m._x.count);
  // Coordinate by coordinate: the bytes between them, if any, are no height.
  for (int i = 0; i < m._x.count; i++) {
    const double xyz[3] = {m._x.data[i].x, m._x.data[i].y, m._x.data[i].z};
    mix(xyz, sizeof xyz);
  }
  mix(&m._lcv.count, sizeof m._lcv.count);
  for (int c = 0; c < m._lcv.count; c++) {
    const int v[4] = {m._lcv.data[c][0], m._lcv.data[c][1], m._lcv.data[c][2], m._lcv.data[c][3]};
    mix(v, sizeof v);
  }
  return h ? h : 1;
}

unsigned long long SW_Simulation::NormalsFingerprint(const SW_Mesh& m) {
  if (m._x.count == 0 || m._vertexNormals.count != m._x.count) return 0;
  unsigned long long h = 1469598103934665603ull;
  for (int i = 0; i < m._vertexNormals.count; i++) {
    const TQ_Vec& n = m._vertexNormals.data[i];
    const double xyz[3] = {n.x, n.y, n.z};
    mixBytes(h, xyz, sizeof xyz);
  }
  return h ? h : 1;
}

void SW_Simulation::StoredStepTerrain(const TQ_String& name, unsigned long long& terrain,
                                      unsigned long long& normals) const {
  terrain = normals = 0;
  TQ_Stream s("", "rb");
  openRegular(s, timeStepPath(_projectDir, name));
  if (!s.file) return;
  TQ_String tag;
  RecordValues record;
  if (readTag(s, tag) || !(tag == kFileTag) || readRecord(s, record) || readTag(s, tag)) return;
  readTerrainTag(tag, terrain, normals);
}

int SW_Simulation::SaveDataTo(TQ_Stream& stream) const {
  if (writeTag(stream, kRecordTagV1)) {
    setRecordIoError(*this, __LINE__);
    return 1;
  }
  if ((stream << CurrentTime).status) {
    setRecordIoError(*this, __LINE__);
    return 1;
  }
  if ((stream << PeakKineticEnergy).status) {
    setRecordIoError(*this, __LINE__);
    return 1;
  }
  return 0;
}

int SW_Simulation::LoadDataFrom(TQ_Stream& stream) {
  RecordValues r;
  if (const int line = readRecord(stream, r)) {
    setRecordIoError(*this, line);
    return 1;
  }
  CurrentTime = r.time;
  if (r.hasPeakKineticEnergy) PeakKineticEnergy = r.peakKineticEnergy;
  return 0;
}

void SW_Simulation::SaveTimeStep(const TQ_String& /*value*/) {
  if (_projectDir.Length() == 0) return;
  // The steps are the run's own while another process makes them.
  if (RunHeldElsewhere("writing a time step")) return;
  if (HoldResultFields()) return;
  const TQ_String dir = _stageDir.Length() > 0 ? _stageDir : _projectDir;
  const TQ_String path = dir + "/" + TimeStepFileName(CurrentTime) + "." + kExtension;
  // Not listed as a time step while it is being written: its extension differs.
  const TQ_String partial = path + ".tmp";
  TQ_Stream s(partial, "wb");
  if (!s.file) {
    _execStatus = IdAbs() + " cannot open " + path;
    return;
  }
  TQ_MSG("saving time step data to " << path);
  int failed = writeTag(s, kFileTag);
  failed |= SaveDataTo(s);
  if (_stepTerrain) failed |= writeTag(s, terrainTag(_stepTerrain, _stepNormals).c_str());
  if (_energyHeadKnown) {
    char head[64];
    std::snprintf(head, sizeof head, "%s%a", kEnergyHeadTagPrefix, _energyHead);
    failed |= writeTag(s, head);
  }
  if (!_stepWalls.empty()) failed |= writeTag(s, wallsTag(_stepWalls).c_str());
  failed |= writeTag(s, "particles");
  failed |= _particles->SaveDataTo(s);
  failed |= writeTag(s, "particles:Position");
  _particles->_position->_skipData = 0;
  failed |= _particles->_position->SaveData(s);
  _particles->_position->_skipData = 1;
  failed |= writeTag(s, "particles:Velocity");
  failed |= _particles->_velocity->SaveDataTo(s);
  failed |= writeTag(s, "particles:Mass");
  failed |= _particles->_mass->SaveDataTo(s);
  for (const FieldSection& f : kFirstPartFields) {
    if (!f.written) continue;
    failed |= writeTag(s, f.tag);
    failed |= sw_field_record::SaveSparse(*(this->*f.field), s);
  }
  if (_mesh) failed |= writeTag(s, meshFingerprint(*_mesh).c_str());
  failed |= writeTag(s, kFirstEndTag);
  failed |= writeTag(s, "particles:TotalEnthalpy");
  failed |= _particles->_totalEnthalpy->SaveDataTo(s);
  failed |= writeTag(s, kEnthalpyField.tag);
  failed |= sw_field_record::SaveSparse(*(this->*kEnthalpyField.field), s,
                                        &_entrainmentMass->values);
  failed |= writeTag(s, kEnthalpyEndTag);
  failed |= writeTag(s, kFlowAccelerationTag);
  failed |= (s << _accelerationUntil).status;
  {
    // Only the vertices written, in the order written: the list a run
    // continued from here clears and keeps as the run never stopped did.
    const bool held = _mesh && _flowAcceleration.count == _mesh->NumVertices();
    const bool kept = _mesh && _accelerationKept;
    const int nv = _mesh ? _mesh->NumVertices() : 0;
    TQ_List<int> vertices;
    TQ_List<TQ_Vec> values;
    for (int j = 0; (held || kept) && j < _accelerationVertices.count; j++) {
      const int k = _accelerationVertices.data[j];
      if (k < 0 || k >= nv) continue;
      vertices.Append(k);
      values.Append(kept ? _accelerationValues.data[j] : _flowAcceleration.data[k]);
    }
    failed |= (s << vertices).status;
    failed |= (s << values).status;
  }
  failed |= writeTag(s, kFlowEndTag);
  s.Close();  // a full disk may show only here
  failed |= s.status;
  // The system's reason (a full disc, a file-size limit), before the
  // clean-up below can change it.
  int err = failed ? errno : 0;
  if (!failed && TQ_System::RenameFile(partial, path) != 0) {
    failed = true;
    err = errno;
  }
  if (failed) {
    TQ_System::RemoveFile(partial);
    _execStatus = IdAbs() + " cannot save timestep data" +
                  (err != 0 ? TQ_String(": ") + std::strerror(err) : TQ_String());
    return;
  }
  TQ_MSG("saving time step data to " << path << " done.");
}

void SW_Simulation::LoadTimeStep(const TQ_String& name) {
  // The terrain may have changed in place since the run: the cells' sides
  // and plan shares are made again for it.
  _cellSidesOf = nullptr;
  _borderNearOf = nullptr;
  TQ_String why;
  // Users copy the step's file name from the folder: take it as the step.
  const std::string n = name.c_str();
  const std::string suffix = std::string(".") + kExtension;
  if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
    LoadTimeStepFile(TQ_String(n.substr(0, n.size() - suffix.size()).c_str()), why);
  else
    LoadTimeStepFile(name, why);
}

void SW_Simulation::LoadTimeStepFile(const TQ_String& name, TQ_String& why) {
  if (name.Length() == 0) return;
  // A run, or a loop over the simulation's areas, works with the particles
  // and fields a load replaces.
  // The step read again for its fields changes nothing a run reads.
  if (!_quietStepLoad && RefusedWhileHeld(this, "load a time step into")) {
    why = "the simulation is in use";
    return;
  }
  // The step replaces what an ended run of another process left here, which
  // is taken up first as it was.
  if (!_quietStepLoad) TakeUpEndedRun();
  // A stored step looked at is held by its file: what it makes of the parts
  // is no change of theirs that a save would keep.
  std::vector<TQ_Object*> parts;
  tq_objectfiles::ownedBelow(*this, parts);
  const tq_objectfiles::StampsKept stamps(parts);
  const TQ_String path = timeStepPath(_projectDir, name);
  TQ_Stream s("", "rb");
  openRegular(s, path);
  if (!s.file) {
    TQ_MSG("INFO:cannot open " << path);
    // The state held stays, and a command that goes on from here (an
    // export, a continued run) must not take it for the step asked for.
    _execStatus = IdAbs() + " cannot open " + path;
    why = "it cannot be opened";
    return;
  }
  if (!_quietStepLoad) TQ_MSG("loading time step data from " << path);

  LoadedStep step;
  ReadResult result = ReadResult::kOk;
  TQ_String tag;
  if (readTag(s, tag) || !(tag == kFileTag)) {
    result = ReadResult::kBasicData;
    why = "it does not start as a time-step file";
  } else if (const int line = readRecord(s, step.record)) {
    setRecordIoError(*this, line);
    result = ReadResult::kRecord;
    why = "its simulation record cannot be read";
  } else {
    // A sparse field is no longer than the mesh it is loaded on.
    const int maxValues = _mesh ? std::max(_mesh->NumVertices(), _mesh->NumCells()) : 0;
    result = readSections(s, step, maxValues, why);
  }
  s.Close();
  // The status names the step only: the log says what in the file failed.
  if (result != ReadResult::kOk) TQ_MSG("ERROR: " << path << " cannot be loaded: " << why);

  // The lists must fit each other and the mesh before anything is replaced.
  if (result == ReadResult::kOk) {
    const TQ_String misfit = step.Misfit(*this);
    if (misfit.Length() > 0) {
      TQ_MSG("ERROR: " << path << " does not fit " << IdAbs() << ": " << misfit);
      result = ReadResult::kSections;
      why = misfit;
    }
  }

  switch (result) {
    case ReadResult::kBasicData:
      _execStatus = IdAbs() + " cannot load basic data";
      return;
    case ReadResult::kRecord:
      return;  // the record's own status text stands
    case ReadResult::kSections:
      _execStatus = IdAbs() + " cannot load timestep data";
      return;
    case ReadResult::kOk:
      break;
  }

  // A step read again for its fields must be the one loaded: a file put in
  // its place since (another process's run, another project's directory)
  // holds results of other settings.
  const unsigned long long fingerprint = fingerprintOf(step);
  if (_quietStepLoad && fingerprint != _fieldsStepFingerprint) {
    _execStatus = path + " is no longer the time step loaded (another run has put its own in its "
                  "place); \"LoadLastTimeStep\" loads what it now holds";
    why = "it is no longer the time step loaded";
    return;
  }

  // Everything was read and fits: swap it in, over fields held whole,
  // unless they are read again when first read.
  const bool deferred = _stepFieldsDeferred && _resultFieldsUnheld && !_quietStepLoad;
  if (!deferred && HoldResultFields()) {
    why = "there is not enough memory for the result fields";
    return;
  }
  CurrentTime = step.record.time;
  _sizeFromSetUp = 0;
  if (step.record.hasPeakKineticEnergy) PeakKineticEnergy = step.record.peakKineticEnergy;
  if (SW_Particles* in = step.particles.get()) {
    SW_Particles& p = *_particles;
    if (step.flags) swapLists(p._flags, in->_flags);
    if (step.positions) {
      TQ_List<TQ_Vec> x;
      swapLists(x, in->_position->_x);
      p._position->Clear();
      swapLists(p._position->_x, x);
    }
    if (step.velocities) swapLists(p._velocityValues, in->_velocityValues);
    if (step.masses) swapLists(p._massValues, in->_massValues);
    if (step.enthalpies) {
      swapLists(p._totalEnthalpyValues, in->_totalEnthalpyValues);
    } else if (p._totalEnthalpyValues.count != p.NumParticles()) {
      // A file without the enthalpy part and another particle count: the
      // particles get the enthalpy of released snow rather than being dropped.
      const int n = p.NumParticles();
      p._totalEnthalpyValues.Redimension(n);
      p._totalEnthalpyValues.count = n;
      const double h = SW_Particles::cp_ice * _releaseTemperature;
      for (int i = 0; i < n; i++)
        p._totalEnthalpyValues.data[i] =
            static_cast<float>(p._position->_x.data[i].z * SW_Particles::grav + h);
    }
  }
  for (int k = 0; k < kFirstPartFieldCount && !deferred; k++)
    if (step.fields[k])
      swapLists((this->*kFirstPartFields[k].field)->values, step.fields[k]->values);
  if (step.entrainmentEnthalpy && !deferred) {
    swapLists((this->*kEnthalpyField.field)->values, step.entrainmentEnthalpy->values);
    refillCoverEnthalpy();
  }
  loadFlowAcceleration(step.acceleration ? &step.accelerationVertices : nullptr,
                       step.accelerationValues, step.accelerationUntil);

  if (!_quietStepLoad) TQ_MSG("loading time step data from " << path << " done.");
  LoadFinalizePriv();
  CurrentTimeStep = name;
  _stepFingerprint = fingerprint;
  _stepTerrain = step.terrain;
  _stepNormals = step.normals;
  _stepWalls = step.walls;
  _energyHeadKnown = step.energyHead;
  if (step.energyHead) _energyHead = step.energyHeadValue;
  WithdrawResults("");
  _awaitsOtherProcess = 0;
}

void SW_Simulation::refillCoverEnthalpy() {
  // A step keeps the cover's enthalpy only where the cover holds snow; the
  // run held the set-up's value everywhere, and that value never changes
  // during a run, so the cells read back as 0 get it again: a loaded step
  // shows and exports what the run did.
  if (!_mesh) return;
  const int cells = _mesh->NumCells();
  float* mass = _entrainmentMass->values.data;
  float* enth = _entrainmentEnth->values.data;
  if (_entrainmentMass->values.count != cells || _entrainmentEnth->values.count != cells) return;
  bool any = false;
  for (int i = 0; i < cells && !any; i++) any = mass[i] == 0 && enth[i] == 0;
  if (!any) return;
  std::vector<float> coverMass(cells), coverEnth(cells);
  fillCover(coverMass.data(), coverEnth.data(), 0);
  for (int i = 0; i < cells; i++)
    if (mass[i] == 0 && enth[i] == 0) enth[i] = coverEnth[i];
}

void SW_Simulation::RemoveObsoleteTimeStepFiles() const {
  // The stored steps of a run being replaced stay until the new run ends.
  if (_stageDir.Length() > 0) return;
  const double limit = CurrentTime + 0.5 * DeltaT;
  int current = -1;
  const TQ_List<TQ_String> names = TimeStepInfo(current);
  for (int i = 0; i < names.count; i++)
    if (TimeStepFromName(names[i]) > limit)
      TQ_System::RemoveFile(timeStepPath(_projectDir, names[i]));
}
