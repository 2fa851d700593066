// The particle set: construction, adding, splitting and removing particles,
// the sums the simulation reports, and the record of the flags.
#include "SW_Particles.h"

#include "TQ_IdRow.h"
#include "TQ_Message.h"
#include "TQ_Stream.h"

namespace {

using O = SW_Particles;
using R = TQ_IdRow<O>;
// The values are worked out at every read, so no stored total has to follow a change of the
// particles.
const R kRows[] = {
    R::Get("NumberOfParticles", [](const O& o) { return TQ_String(o.NumParticles(), "%d"); }),
    R::Get("TotalParticlesMass", [](const O& o) { return TQ_String(o.TotalMass(), "%.15g"); }),
    R::Get("TotalParticlesKineticEnergy",
           [](const O& o) { return TQ_String(o.TotalKineticEnergy(), "%.15g"); }),
};

// Moves the last entry into slot j and drops the last one.
template <class T>
void fillGapFromEnd(TQ_List<T>& list, int j) {
  // The order of the list changes: with {a, b, c, d} and j = 1 the result is {a, d, c}. For the
  // last j the entry is copied onto itself and dropped. j must lie within the list, which must not
  // be empty.
  list.data[j] = list.data[list.count - 1];
  list.count--;
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_Particles, kRows)

// The class files load before the children are made, as in every class;
// the value lists bind to the fields, so the fields are made in the
// initialisers.
SW_Particles::SW_Particles(const TQ_String& id, TQ_Object* parent)
    : TQ_Object(id, parent),
      _baseMesh([this] {
        // Members are initialised in the order the class declares them, whatever the order written
        // here, so this works only while _baseMesh is declared before the child fields. It leaves
        // _baseMesh null, and until one is set AddParticle adds nothing.
        TQ_CLASS_START_UP();
        return nullptr;
      }()),
      _position(new SW_Mesh("Position", nullptr)),
      _mass(new SW_ScalarField("Mass", nullptr)),
      _velocity(new SW_VectorField("Velocity", nullptr)),
      _totalEnthalpy(new SW_ScalarField("TotalEnthalpy", nullptr)),
      _massValues(_mass->values),
      _velocityValues(_velocity->values),
      _totalEnthalpyValues(_totalEnthalpy->values) {
  _position->Set("AutoColored", "1");
  _position->_verticesHeldBy = this;
  _mass->_valuesHeldBy = this;
  _velocity->_valuesHeldBy = this;
  _totalEnthalpy->_valuesHeldBy = this;
  _mass->perVertex = 1;
  _velocity->perVertex = 1;
  _totalEnthalpy->perVertex = 1;
  _mass->Set("Active", "0");
  _mass->Set("Shaded", "0");
  _mass->Set("Blending", "0");
  _totalEnthalpy->Set("MinDisplayedValue", "-1e8");
  _totalEnthalpy->Set("Shaded", "0");
  _totalEnthalpy->Set("Blending", "0");
  AddComponent(_position);
  AddComponent(_mass);
  AddComponent(_velocity);
  AddComponent(_totalEnthalpy);
  for (TQ_Object* part : {static_cast<TQ_Object*>(_position), static_cast<TQ_Object*>(_mass),
                          static_cast<TQ_Object*>(_velocity),
                          static_cast<TQ_Object*>(_totalEnthalpy)})
    part->_fixedPart = 1;
  // Done before the initialization commands run, so that they find the fields already on the
  // positions.
  attachFields();
  ExecInitializationCommands(_initializationCommands);
}

SW_Particles::~SW_Particles() = default;

void SW_Particles::touchChildren() {
  _position->SetExecTime("touch");
  _mass->SetExecTime("touch");
  _velocity->SetExecTime("touch");
}

// Value i of each field belongs to vertex i of _position; ListsMisfit reports a field that sits on
// another mesh.
void SW_Particles::attachFields() {
  _mass->SetMesh(_position);
  _velocity->SetMesh(_position);
  _totalEnthalpy->SetMesh(_position);
}

// Returns 1 when the particle was added, 0 without a base mesh or when the point lies outside it.
// Both tests come before the first append, so a refused particle leaves all lists equally long.
int SW_Particles::AddParticle(TQ_Vec position, float mass, TQ_Vec velocity, float totalEnthalpy,
                              unsigned char flag, int startCell) {
  if (!_baseMesh) return 0;
  const int c = _baseMesh->CellContainingPoint(TQ_Vec2(position.x, position.y), startCell);
  if (c < 0) return 0;
  _cells.Append(c);
  _position->AddVertex(position);
  _massValues.Append(mass);
  _velocityValues.Append(velocity);
  _totalEnthalpyValues.Append(totalEnthalpy);
  // Works on the stored vertex, not on the argument: the height kept is that of the base mesh,
  // whatever z was passed in.
  _baseMesh->Project(_position->_x.data[_position->_x.count - 1], -1);
  // The flags are either absent or one per particle. While the list is empty it stays so, and the
  // flag passed in is dropped.
  if (_flags.count > 0) _flags.Append(flag);
  return 1;
}

// The particle keeps one share and n - 1 copies with the same position, velocity and enthalpy take
// the others: a mass of 6 with n = 3 leaves 2 at index, adds two particles of 2 and returns 2.
// With n = 1 nothing changes.
int SW_Particles::SplitParticle(int index, int n) {
  if (index < 0 || index >= NumParticles() || n < 1) return 0;
  const float share = _massValues.data[index] / static_cast<float>(n);
  _massValues.data[index] = share;
  const unsigned char flag = _flags.count > 0 ? _flags.data[index] : 0;
  int added = 0;
  for (int k = 1; k < n; k++) {
    // Copies taken anew: adding may move every list.
    const TQ_Vec position = _position->_x.data[index];
    const TQ_Vec velocity = _velocityValues.data[index];
    added += AddParticle(position, share, velocity, _totalEnthalpyValues.data[index], flag,
                         _cells.data[index]);
  }
  return added;
}

// Every list has to close the gap in the same way, the last entry going into slot j; otherwise
// cells, values and flags would belong to the wrong positions.
void SW_Particles::removeParticle(int j) {
  fillGapFromEnd(_cells, j);
  _mass->RemoveValue(j);
  _totalEnthalpy->RemoveValue(j);
  _velocity->RemoveValue(j);
  _position->RemoveVertex(j);
  if (_flags.count > 0) fillGapFromEnd(_flags, j);
}

void SW_Particles::RemoveUnlocatedParticles(double massLimit) {
  int removed = 0;
  // From the end, so every entry that fills a gap has been tested already.
  for (int j = NumParticles() - 1; j >= 0; j--) {
    // A mass equal to the limit goes too, so a limit of 0 removes massless particles. A NaN mass
    // fails the comparison and is also removed.
    if (_cells.data[j] >= 0 && static_cast<double>(_massValues.data[j]) > massLimit) continue;
    removeParticle(j);
    removed++;
  }
  touchChildren();
  if (removed > 0) TQ_MSG(removed << " particles removed");
}

void SW_Particles::Clear() {
  _position->SetVertexMesh(0);
  attachFields();
  _cells.count = 0;
  _flags.count = 0;
  touchChildren();
}

// Gives the first misfit found, such as "4 masses for 5 positions", or "" when all lists agree. An
// empty flag list is no misfit.
TQ_String SW_Particles::ListsMisfit() const {
  const int n = NumParticles();
  const struct {
    const char* name;
    int count;
  } lists[] = {{"masses", _massValues.count},
               {"velocities", _velocityValues.count},
               {"total enthalpies", _totalEnthalpyValues.count},
               {"cells", _cells.count}};
  for (const auto& l : lists)
    if (l.count != n)
      return TQ_String(l.count, "%d") + " " + l.name + " for " + TQ_String(n, "%d") + " positions";
  if (_flags.count != 0 && _flags.count != n)
    return TQ_String(_flags.count, "%d") + " flags for " + TQ_String(n, "%d") + " positions";
  if (_mass->mesh != _position || _velocity->mesh != _position ||
      _totalEnthalpy->mesh != _position)
    return "its fields are not on its positions";
  return "";
}

double SW_Particles::TotalMass() const {
  double total = 0;
  // Summed in double, since a float total would lose small masses once it has grown large.
  for (int i = 0; i < _massValues.count; i++) total += static_cast<double>(_massValues.data[i]);
  return total;
}

double SW_Particles::TotalKineticEnergy() const {
  double total = 0;
  for (int i = 0; i < _massValues.count; i++) {
    const TQ_Vec& v = _velocityValues.data[i];
    total += static_cast<double>(_massValues.data[i]) * 0.5 * (v.x * v.x + v.y * v.y + v.z * v.z);
  }
  return total;
}

// The line is the caller's, so the message tells which read or write failed.
void SW_Particles::setIoError(int line) const {
  _execStatus = IdAbs() + ": IO error at " + tq_location(__FILE__, line).c_str();
}

// Writes the tag's length, the tag, the flag count and one byte per flag, the order in which
// LoadDataFrom reads them. The cells are not written; LoadFinalizePriv finds them again.
int SW_Particles::SaveDataTo(TQ_Stream& stream) const {
  const int tagLength = 15;
  int failed = (stream << tagLength).status;
  for (int i = 0; i < tagLength; i++) failed |= (stream << kTag[i]).status;
  failed |= (stream << _flags.count).status;
  for (int i = 0; i < _flags.count; i++)
    failed |= (stream << static_cast<char>(_flags.data[i])).status;
  if (failed) {
    setIoError(__LINE__);
    return 1;
  }
  return 0;
}

int SW_Particles::LoadDataFrom(TQ_Stream& stream) {
  int tagLength = 0;
  TQ_String tag;
  // A length other than the tag's own cannot name this record, so no
  // stored length decides how much is read.
  if ((stream >> tagLength).status == 0 && tagLength == 15) {
    // One byte more than the tag and zeroed, so the text is terminated even when the read breaks
    // off early.
    char text[16] = {};
    for (int i = 0; i < 15; i++)
      if ((stream >> text[i]).status) break;
    tag = text;
  }
  if (stream.status || tag != kTag) {
    setIoError(__LINE__);
    return 1;
  }
  int n = 0;
  if ((stream >> n).status) {
    _flags.count = 0;
    setIoError(__LINE__);
    return 1;
  }
  // The count is untrusted: it must fit the rest of the file, and where
  // that size is unknown the list grows only by the bytes actually read.
  const long long rest = tq_stream_detail::remainingBytes(stream.file);
  // Each flag takes one byte, so the count compares directly with the bytes left: 100 flags with
  // 40 bytes left are refused. A negative rest means the size is unknown.
  if (n < 0 || (rest >= 0 && n > rest)) {
    setIoError(__LINE__);
    return 1;
  }
  // Filled apart from _flags, so a read that fails midway leaves the old flags untouched.
  TQ_List<unsigned char> flags(rest >= 0 ? n : 1);
  for (int i = 0; i < n; i++) {
    char byte = 0;
    if ((stream >> byte).status) {
      setIoError(__LINE__);
      return 1;
    }
    flags.Append(static_cast<unsigned char>(byte));
  }
  _flags = flags;
  return 0;
}

void SW_Particles::LoadFinalizePriv() {
  // The loaded value lists must match the loaded vertices; a short one
  // would index past its end, so the set starts empty instead.
  const int loaded = NumParticles();
  if (_massValues.count != loaded || _velocityValues.count != loaded ||
      _totalEnthalpyValues.count != loaded || (_flags.count != 0 && _flags.count != loaded)) {
    TQ_MSG("ERROR: particle lists of " << IdAbs().c_str() << " do not match its " << loaded
                                       << " positions; the set is emptied");
    Clear();
  }
  attachFields();
  // Counted again, because Clear may have emptied the set since loaded was taken.
  const int n = NumParticles();
  _cells.Redimension(n);
  _cells.count = n;
  // -1 marks a particle without a known cell. Without a base mesh all keep it, and none is
  // removed.
  for (int i = 0; i < n; i++) _cells.data[i] = -1;
  if (_baseMesh) {
    for (int i = 0; i < n; i++) {
      const TQ_Vec& p = _position->_x.data[i];
      _cells.data[i] = _baseMesh->CellContainingPoint(TQ_Vec2(p.x, p.y), -1);
    }
    // Only valid after the search above: run with the cells still at -1, it would remove every
    // particle.
    RemoveUnlocatedParticles(0);
  }
  _position->SetExecTime("touch");
  SetExecTime("touch");
}
