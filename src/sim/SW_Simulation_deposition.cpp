// Two services of a finished simulation: the deposition error against an
// outline drawn by the user (an observed deposit, say), and the display of
// the log of a background run.
#include <string>

#include "SW_Mesh.h"
#include "SW_Polyline.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "TQ_Message.h"
#include "TQ_TextReader.h"

namespace {

// Refuses the evaluation: the message names the cause, the status says it.
void refuse(const TQ_String& message, const char* status) {
  TQ_MSG("ERROR: " << message);
  TQ_Object::SetError(status);
}

}  // namespace

void SW_Simulation::EvaluateDepositionWith(const TQ_String& pathArg) {
  const TQ_String path = pathArg;  // the variable set below may share its text
  if (path.Length() == 0) return;
  if (!_mesh) {
    refuse("simulation " + _id + " has no mesh to evaluate a deposition on", "no mesh");
    return;
  }
  if (HoldResultFields()) return;
  const float* depth = _flowDepth->values.data;
  if (_flowDepth->values.count != _mesh->NumVertices()) {
    refuse("simulation " + _id + " holds no flow depth on its mesh: run it or load a time step",
           "no flow depth");
    return;
  }
  const TQ_Object* obj = FindObject(path);
  const auto* outline = dynamic_cast<const SW_Polyline*>(obj);
  if (!obj) {
    refuse("outline '" + path + "' names nothing " + LookedUpFrom(),
           "outline not found");
    return;
  }
  if (!outline || !obj->IsOfType("Polyline")) {
    refuse(path + " is no polyline (type " + obj->Type() + ")", "outline is no polyline");
    return;
  }
  if (outline->NumVertices() == 0) {
    refuse("outline " + path + " has no points", "outline without points");
    return;
  }

  const TQ_Vec& a = outline->Vertex(0);
  const TQ_Vec& b = outline->Vertex(outline->NumVertices() - 1);
  const double dx = b.x - a.x, dy = b.y - a.y;
  double error = 0, weight = 0;
  const TQ_List<TQ_Vec>& x = _mesh->_x;
  for (int i = 0; i < x.count; i++) {
    // An open outline judges only the side right of its chord.
    if ((x[i].y - a.y) * dx - (x[i].x - a.x) * dy > 0) continue;
    const double covered = depth[i] > 0 ? 1 : 0;
    const double s = outline->Distance(TQ_Vec2(x[i].x, x[i].y));
    if (s > 0) {
      error += (1 - covered) * s;
      weight += s;
    } else {
      error += covered * -s;
      weight += covered * -s;
    }
  }
  if (weight > 0) error /= weight;
  const TQ_String value(error, "%.15g");
  TQ_MSG("INFO: deposition error relative to '" << path << "' is " << value);
  Set("$DepositionError", value);
}

void SW_Simulation::ShowShallowWaterLogFile(const TQ_String&) const {
  const TQ_String path = TQ_String::JoinPath(_projectDir, "start.log");
  TQ_MSG("SHOW_FILE:" << path);
  // The terminal shows the file itself. The log is the program's own: a
  // pipe in its place reads as none rather than hold the reader.
  TQ_TextReader log(path, TQ_TextReader::kRegularOnly);
  if (!log.IsOpen()) {
    TQ_MSG("INFO: no run log " << path << ": the simulation has not run in the background");
    return;
  }
  std::string text, line;
  while (log.ReadLine(line)) text += line + "\n";
  TQ_MSG(text);
}
