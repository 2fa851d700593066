// The area containers: class start-up, reading area files into new areas,
// importing polygon files as areas, and cloning.
#include "SW_AreaContainers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "SW_AreaFiles.h"
#include "SW_InitialCondition.h"
#include "SW_Polylines.h"
#include "SW_ResistanceArea.h"
#include "TQ_FifoWait.h"
#include "TQ_Message.h"
#include "TQ_Polyline.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"

namespace {

// Reads the blocks of an area file into new areas of the container. A block
// that cannot be read fails the whole file: nothing of it is added, so the
// failure shows at the import, not at a later run that lacks an area.
template <class Area, int (Area::*read)(SW_AreaFileReader&)>
void loadAreaFile(TQ_Container& container, const TQ_String& path, const char* kind) {
  // A FIFO is read from the copy of what its writer wrote; Ctrl-C ends the wait.
  std::FILE* copy = nullptr;
  switch (tq_SpoolFifo(path, copy)) {
    case TQ_FifoWait::kNotFifo:
    case TQ_FifoWait::kReady:
      break;
    case TQ_FifoWait::kInterrupted:
      TQ_MSG("interrupted while waiting for a writer on the FIFO '" << path << "'");
      TQ_Object::_execStatus = "interrupted";
      return;
    case TQ_FifoWait::kFailed: {
      const TQ_String why =
          TQ_CannotOpenText(TQ_String("cannot open ") + kind + " file ", path, errno);
      TQ_MSG(why);
      TQ_Object::SetError(why.c_str());
      return;
    }
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(copy, copy ? &std::fclose : nullptr);
  SW_AreaFileReader in = copy ? SW_AreaFileReader(copy, path) : SW_AreaFileReader(path);
  if (!in.IsOpen()) {
    const TQ_String why =
        TQ_CannotOpenText(TQ_String("cannot open ") + kind + " file ", path, in.OpenError());
    TQ_MSG(why);
    TQ_Object::SetError(why.c_str());
    return;
  }
  const TQ_String base = SW_Polyline::Stem(path);
  std::vector<Area*> read_;
  for (int k = 1;; k++) {
    auto* area = new Area(base + "_" + TQ_String(k, "%04d"), &container);
    if ((area->*read)(in) != 0) {
      delete area;
      break;
    }
    read_.push_back(area);
  }
  if (!in.Problem().empty()) {
    for (Area* area : read_) delete area;
    TQ_Object::_execStatus = in.Where() + ": " + in.Problem().c_str() + "; nothing of the " +
                             kind + " file is loaded";
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return;
  }
  for (Area* area : read_) container.AddComponent(area);
}

// A saved area of another class (its type file names it) cannot be made
// here; every group that referenced it loses it, so it must not go unseen.
// Each one is told once: the groups ask for it again by path.
TQ_Object* createArea(TQ_Container& container, TQ_List<TQ_String>& told, const TQ_String& id,
                      const TQ_String& type) {
  TQ_Object* area = container.TQ_Container::CreateComponent(id, type);
  if (area) return area;
  for (int i = 0; i < told.count; i++)
    if (told[i] == id) return nullptr;
  told.Append(id);
  TQ_MSG("WARNING: area " << id << " of " << container.IdAbs() << " is not loaded: it was saved as "
                          << type << ", not as " << container.ComponentTypes()[0].type);
  return nullptr;
}

// Keeps the DXF reader's dictionary naming on for exactly as long as the
// import runs, whichever way it ends.
struct XdictNaming {
  XdictNaming() { TQ_Polyline::_importXDICT = 1; }
  ~XdictNaming() { TQ_Polyline::_importXDICT = 0; }
  XdictNaming(const XdictNaming&) = delete;
  XdictNaming& operator=(const XdictNaming&) = delete;
};

// Imports a polyline file through a scratch polylines container and makes
// of every line, with the name and depth of its DXF dictionary, an area
// (make answers it, not yet added), added. A failed read, or memory running
// out on the way, adds none.
template <class Make>
void importLines(TQ_Container& container, const TQ_String& path, Make make) {
  SW_Polylines aux("aux", &container);
  aux._closeClosedLines = 0;
  {
    XdictNaming naming;
    aux.importFile(path);
  }
  if (TQ_Object::_execStatus.Length() > 0) return;
  // Added one by one, so that a repeated name gets a number; running out of
  // memory on the way takes them out again.
  const SW_LineContainer::Members before(container);
  // The drawing's dictionaries are read from the file a second time: a FIFO
  // has given its text once, so its areas keep their layer names.
  struct stat st {};
  const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  bool dictionariesLeft = false;
  try {
    const TQ_Object::ScopedIdIndex ids(container);
    for (int i = 0; i < aux._components.count; i++) {
      const auto* line = dynamic_cast<const SW_Polyline*>(aux._components[i]);
      if (!line) continue;
      TQ_String name = line->_id;
      double depth = -1;
      if (std::strstr(name.c_str(), "_XDICT_")) {
        if (fifo)
          dictionariesLeft = true;
        else
          name = LabelFromDxfDict(path, name, depth);
      }
      std::unique_ptr<TQ_Object> area(make(name, *line, depth));
      // An area whose annotation cannot be read has said why: none stays.
      if (!area) {
        before.Restore(container);
        return;
      }
      SW_LineContainer::Members::Reserve(container);
      container.AddComponent(area.release());
    }
  } catch (const std::bad_alloc&) {
    before.Restore(container);
    TQ_Object::SetError(("error occurred during import from '" + path +
                         "': not enough memory for its areas").c_str());
    return;
  }
  if (dictionariesLeft)
    TQ_MSG("WARNING: " << path << ": the areas' names and depths from the drawing's dictionaries "
                          "are not read from a FIFO (read once); import the file itself for them");
}

void copyOutline(SW_Polyline& to, const SW_Polyline& from) {
  to._polyline = from._polyline;
  to.UpdateBoundingBox();
}

// The depth or density an annotation gives under key: false (status set)
// when the value is there but no finite number of 0 or more, as a decimal
// comma read as far as the comma took a third of the mass away.
bool annotationValue(const TQ_String& path, const TQ_String& area, const TQ_Polyline& p,
                     const char* key, double& value) {
  value = 0;
  const TQ_String text = p.HeaderValue(key);
  if (text.Length() == 0 || text == "None") return true;
  const std::string_view t = text.c_str();
  const size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
  if (b != std::string_view::npos && TQ_ParseNumber(t.substr(b, e - b + 1), value) &&
      std::isfinite(value) && value >= 0)
    return true;
  TQ_Object::SetError(("error occurred during import from '" + path + "': area " + area + ": " +
                       key + " '" + text + "' is not a finite number of 0 or more" +
                       (std::strchr(text.c_str(), ',')
                            ? " (a decimal comma? numbers are written with a decimal point)"
                            : ""))
                          .c_str());
  return false;
}

// The members every area shares up to the polygon level. Of the object
// level, what a user set on the area; its id, place in the tree, project
// directory and stamps stay the clone's own.
void copyPolygon(SW_Polygon& to, const SW_Polygon& from) {
  to._active = from._active;
  to._suppressCreatingComponents = from._suppressCreatingComponents;
  to._variableNames = from._variableNames;
  to._variableValues = from._variableValues;
  to._macroFileName = from._macroFileName;
  to._macroRepetitions = from._macroRepetitions;
  static_cast<TQ_VisibleObject&>(to) = from;
  for (int i = 0; i < 3; i++) {
    to._position[i] = from._position[i];
    to._localX[i] = from._localX[i];
    to._localY[i] = from._localY[i];
    to._rotatedCopiesAxisPoint[i] = from._rotatedCopiesAxisPoint[i];
    to._rotatedCopiesAxisDir[i] = from._rotatedCopiesAxisDir[i];
  }
  to._scale = from._scale;
  to._numberOfRotatedCopies = from._numberOfRotatedCopies;
  to._cloneTrafos = from._cloneTrafos;
  to._drawResampled = from._drawResampled;
  to._vertexLabels = from._vertexLabels;
  to._labelFont = from._labelFont;
  to._polyline = from._polyline;
  to._bboxMin = from._bboxMin;
  to._bboxMax = from._bboxMax;
  to._closed = from._closed;
  to._selectedVertex = from._selectedVertex;
  to._baseMeshName = from._baseMeshName;
  to._trueArea = from._trueArea;
  to._cosMeanInclination = from._cosMeanInclination;
}

// A new area of the container built as a copy of the area with that id. The
// clone is made under its own id from the start, so it gets its own project
// directory and no renaming ever touches the source's files.
template <class Area, class CopyOwn>
void cloneArea(TQ_Container& container, const TQ_String& id, CopyOwn copyOwn) {
  const auto* source = dynamic_cast<const Area*>(container.Component(id));
  if (!source) {
    TQ_MSG("ERROR: no area " << id << " to clone in " << container.IdAbs());
    TQ_Object::SetError((TQ_String("no area ") + id + " to clone").c_str());
    return;
  }
  auto* clone = new Area(id + "_cloned", &container);
  copyPolygon(*clone, *source);
  copyOwn(*clone, *source);
  container.AddComponent(clone);
}

}  // namespace

// ---- release and entrainment areas ----

namespace {

using I = SW_InitialConditions;
using RI = TQ_IdRow<I>;

const RI kInitialRows[] = {
    RI::Command<&I::LoadRelFile>("LoadRelFile"),
    RI::Command<&I::Import>("Import"),
    RI::Command<&I::Create>("Create"),
    RI::Command<&I::Clone>("Clone"),
};

const TQ_ComponentType kInitialTypes[] = {
    TQ_ComponentType::Of<SW_InitialCondition>("ReleaseArea"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_InitialConditions, kInitialRows)

SW_InitialConditions::SW_InitialConditions(const TQ_String& id, TQ_Object* parent)
    : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_InitialConditions::~SW_InitialConditions() = default;

std::span<const TQ_ComponentType> SW_InitialConditions::ComponentTypes() const {
  return kInitialTypes;
}

TQ_Object* SW_InitialConditions::CreateComponent(const TQ_String& id, const TQ_String& type) {
  return createArea(*this, _foreignAreas, id, type);
}

void SW_InitialConditions::LoadRelFile(const TQ_String& path) {
  loadAreaFile<SW_InitialCondition, &SW_InitialCondition::ReadFromRelFile>(*this, path, "rel");
}

void SW_InitialConditions::Import(const TQ_String& path) {
  const int before = _components.count;
  importFile(path);
  SW_LineContainer::TellCreated(*this, before, path);
}

void SW_InitialConditions::importFile(const TQ_String& path) {
  if (SW_Polyline::Extension(path) == "rel") {
    LoadRelFile(path);
    return;
  }
  const auto make = [this, &path](const TQ_String& name, const SW_Polyline& line,
                                  double d) -> SW_InitialCondition* {
    const TQ_Polyline& p = line._polyline;
    double v = 0, ah = 0, rho = 0;
    if (!annotationValue(path, name, p, "d0", v) || !annotationValue(path, name, p, "ah", ah) ||
        !annotationValue(path, name, p, "rho", rho))
      return nullptr;
    const TQ_String d0 = p.HeaderValue("d0");
    if (d0.Length() == 0 || d0 == "None") v = ah;
    auto* area = new SW_InitialCondition(name, this);
    copyOutline(*area, line);
    if (d >= 0) area->Depth = d;
    if (v > 0) area->Depth = v;
    if (rho > 0) area->Density = rho;
    // Dry snow below freezing: its specific enthalpy is T times the heat
    // capacity of ice.
    const TQ_String temp = p.HeaderValue("temp");
    char* end = nullptr;
    const double t = std::strtod(temp.c_str(), &end);
    if (temp.Length() > 0 && end && *end == 0 && t <= 0 && t > -273.15) area->Enthalpy = t * 2050;
    return area;
  };
  importLines(*this, path, make);
}

void SW_InitialConditions::Create(const TQ_String& id) {
  AddComponent(new SW_InitialCondition(id, this));
}

void SW_InitialConditions::Clone(const TQ_String& id) {
  cloneArea<SW_InitialCondition>(*this, id, [](SW_InitialCondition& to, const SW_InitialCondition& from) {
    to.Depth = from.Depth;
    to.Density = from.Density;
    to.Enthalpy = from.Enthalpy;
    // A depth source is loaded afresh, so the clone owns its formula copy.
    if (!(from.RelDepFuncName == "const")) {
      const double depth = from.Depth;
      to.SelectRelDepFunc(from.RelDepFuncName);
      if (to.RelDepFuncName == "const") to.Depth = depth;
      // The fresh copy starts from the formula's own parameters.
      if (from._relDepFuncGetPar && to._relDepFuncSetPar) to.RelDepFuncPar(from.RelDepFuncPar());
    }
  });
}

// ---- resistance areas ----

namespace {

using A = SW_ResistanceAreas;
using RA = TQ_IdRow<A>;

const RA kResistanceRows[] = {
    RA::Command<&A::LoadResFile>("LoadResFile"),
    RA::Command<&A::Import>("Import"),
    RA::Command<&A::Create>("Create"),
    RA::Command<&A::Clone>("Clone"),
};

const TQ_ComponentType kResistanceTypes[] = {
    TQ_ComponentType::Of<SW_ResistanceArea>("ResistanceArea"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(SW_ResistanceAreas, kResistanceRows)

SW_ResistanceAreas::SW_ResistanceAreas(const TQ_String& id, TQ_Object* parent)
    : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

SW_ResistanceAreas::~SW_ResistanceAreas() = default;

std::span<const TQ_ComponentType> SW_ResistanceAreas::ComponentTypes() const {
  return kResistanceTypes;
}

TQ_Object* SW_ResistanceAreas::CreateComponent(const TQ_String& id, const TQ_String& type) {
  return createArea(*this, _foreignAreas, id, type);
}

void SW_ResistanceAreas::LoadResFile(const TQ_String& path) {
  loadAreaFile<SW_ResistanceArea, &SW_ResistanceArea::ReadFromResFile>(*this, path, "res");
}

void SW_ResistanceAreas::Import(const TQ_String& path) {
  const int before = _components.count;
  importFile(path);
  SW_LineContainer::TellCreated(*this, before, path);
}

void SW_ResistanceAreas::importFile(const TQ_String& path) {
  if (SW_Polyline::Extension(path) == "res") {
    LoadResFile(path);
    return;
  }
  importLines(*this, path, [this](const TQ_String& name, const SW_Polyline& line, double) {
    auto* area = new SW_ResistanceArea(name, this);
    copyOutline(*area, line);
    return area;
  });
}

void SW_ResistanceAreas::Create(const TQ_String& id) {
  AddComponent(new SW_ResistanceArea(id, this));
}

void SW_ResistanceAreas::Clone(const TQ_String& id) {
  cloneArea<SW_ResistanceArea>(*this, id, [](SW_ResistanceArea& to, const SW_ResistanceArea& from) {
    to.Height = from.Height;
    to.Width = from.Width;
    to.Spacing = from.Spacing;
    to.ResistanceCoefficient = from.ResistanceCoefficient;
    to.PsaWidth = from.PsaWidth;
    to.PsaSpacing = from.PsaSpacing;
    to.PsaResistanceCoefficient = from.PsaResistanceCoefficient;
  });
}
