// The depth source of an area: the constant depth, a release-depth mesh of
// the workspace's "ReleaseDHMs", or a formula file of the release_depth
// folder loaded into a namespace of the area's own. A formula file defines
// "depth" (position and unit terrain normal by address, the depth back) and
// optionally "init", "getpar" and "setpar".
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SW_InitialCondition.h"
#include "SW_Polyline.h"
#include "TQ_Message.h"
#include "TQ_ScriptBinding.h"
#include "TQ_Stream.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "orx_sci.h"

namespace {

const int kParameterTextSize = 512;

// Formula files are looked up by plain name only, so a value can never
// reach a file outside the release_depth folders.
bool isPlainName(const TQ_String& name) {
  const char* s = name.c_str();
  return s[0] != '\0' && !std::strchr(s, '/') && !std::strchr(s, '\\') && !std::strstr(s, "..");
}

Namespace* rootNamespace() {
  Namespace* ns = orx_sci_NamespaceGetCurrent();
  while (Namespace* parent = orx_sci_NamespaceParent(ns)) ns = parent;
  return ns;
}

}  // namespace

void SW_InitialCondition::dropFormula() {
  if (_relDepFuncNamespace) orx_sci_NamespaceDestroy(static_cast<Namespace*>(_relDepFuncNamespace));
  _relDepFuncNamespace = nullptr;
  _relDepFuncDepth = _relDepFuncInit = _relDepFuncGetPar = _relDepFuncSetPar = nullptr;
}

void SW_InitialCondition::SelectRelDepFunc(const TQ_String& value) {
  if (_relDepFuncNamespace) {
    dropFormula();
    RelDepFuncName = "const";
    _releaseDHM = nullptr;
  }
  const size_t prefix = std::strlen(kReleaseDHMPrefix);
  if (value == "const") {
    RelDepFuncName = "const";
    _releaseDHM = nullptr;
  } else if (std::strncmp(value.c_str(), kReleaseDHMPrefix, prefix) == 0) {
    const TQ_String path = TQ_String("root/Project/ReleaseDHMs/") + (value.c_str() + prefix);
    TQ_Object* found = ObjectById(path.c_str());
    _releaseDHM = dynamic_cast<SW_Mesh*>(found);
    if (!found) {
      TQ_MSG("WARNING:cannot find ReleaseDHM '" << path << "' for release area " << _id);
      _execStatus = IdAbs() + ": cannot find ReleaseDHM '" + path + "'" +
                    SW_RenamedRasterHint(*this, path);
      RelDepFuncName = "const";
    } else if (!_releaseDHM || found->Type() != "DHM") {
      TQ_MSG("WARNING:object '" << path << "' is not a DHM ");
      _execStatus = IdAbs() + ": object '" + path + "' is not a DHM";
      _releaseDHM = nullptr;
      RelDepFuncName = "const";
    } else {
      RelDepFuncName = value;
    }
  } else if (loadFormula(value) != 0) {
    RelDepFuncName = "const";
    _releaseDHM = nullptr;
  }
  UpdateMass("");
}

// 1 when the load failed after the area had entered the formula mode.
int SW_InitialCondition::loadFormula(const TQ_String& name) {
  if (!isPlainName(name)) {
    TQ_MSG("ERROR: formula name '" << name << "' is not a plain name");
    _execStatus = "formula name '" + name + "' is not a plain name";
    return 0;  // the mode stays as it was
  }
  const TQ_String path = AttributeFile(name.c_str(), "cint", "release_depth");
  int notRegular = 0;
  FILE* file = TQ_System::OpenRegularFile(path, &notRegular);
  if (!file) {
    _execStatus = TQ_CannotOpenText("could not open formula file ", path, notRegular ? 0 : errno);
    TQ_MSG("ERROR: " << _execStatus);
    return 0;  // the mode stays as it was
  }
  unsigned long long digest = 0;
  if (!TQ_Digest::OfOpenFile(file, digest)) {
    std::fclose(file);
    _execStatus = "could not read formula file " + path;
    TQ_MSG("ERROR: " << _execStatus);
    return 0;  // the mode stays as it was
  }
  TQ_ScriptBinding::Initialise();
  // The namespace lives as long as the area: it hangs from the root, not
  // from whatever namespace happens to be active.
  Namespace* previous = orx_sci_NamespaceGetCurrent();
  orx_sci_NamespaceSwitchTo(rootNamespace());
  Namespace* ns = orx_sci_NamespaceCreate();
  _relDepFuncNamespace = ns;
  TQ_ASSERT(_relDepFuncNamespace);
  RelDepFuncName = name;
  _relDepFuncDigest = digest;
  _releaseDHM = nullptr;
  orx_sci_NamespaceSwitchTo(ns);
  const int errors = orx_sci_Parse(file);
  std::fclose(file);
  int failed = 0;
  if (errors > 0) {
    TQ_MSG("ERROR: syntax errors in " << path);
    _execStatus = "syntax errors in " + path;
    failed = 1;
  } else {
    _relDepFuncInit = orx_sci_FuncPtr("init");
    _relDepFuncDepth = orx_sci_FuncPtr("depth");
    _relDepFuncGetPar = orx_sci_FuncPtr("getpar");
    _relDepFuncSetPar = orx_sci_FuncPtr("setpar");
    if (!_relDepFuncDepth) {
      TQ_MSG("ERROR: formula " << path << " does not contain function 'depth'");
      _execStatus = "formula " + path + " does not contain function 'depth'";
      failed = 1;
    } else if (TQ_ScriptBinding::ResultTypeRefused(_relDepFuncDepth, "double", path)) {
      failed = 1;
    } else {
      const TQ_ScriptBinding::StatusKept status;
      _curObj.Append(this);
      orx_sci_InitAll();
      failed = orx_sci_RunError() != 0;
      if (!failed && _relDepFuncInit)
        failed = orx_sci_CallArgs(static_cast<Symbol*>(_relDepFuncInit), 0, nullptr, nullptr) != 0;
      _curObj.count--;
      if (failed) {
        TQ_MSG("ERROR: run-time error in formula " << path);
        _execStatus = "run-time error in formula " + path;
      } else {
        status.Restore();
      }
    }
  }
  orx_sci_NamespaceSwitchTo(previous);
  if (failed) dropFormula();
  return failed;
}

int SW_InitialCondition::callDepth(void* const* args, uint64_t* bits) const {
  // The counted call refuses a "depth" without exactly the two formals, or
  // with formals of another type than double, and bounds each to the three
  // doubles of position and normal, so the formula never reaches past what
  // was passed.
  const int types[2] = {T_DOUBLE, T_DOUBLE};
  const int64_t room[2] = {3, 3};
  const TQ_ScriptBinding::StatusKept status;
  const int code = orx_sci_CallArgsBounded(static_cast<Symbol*>(_relDepFuncDepth), 2, args, types,
                                           room, bits);
  if (code == 0) {
    status.Restore();
    return 0;
  }
  _depthFailures++;
  TQ_MSG("ERROR: release-depth formula " << RelDepFuncName << " of release area " << _id
                                         << " failed");
  _execStatus = IdAbs() + ": release-depth formula " + RelDepFuncName + " failed";
  return 1;
}

TQ_String SW_InitialCondition::RelDepFuncNameOpts() const {
  TQ_String list = "const%TQ_SEP%";
  if (const TQ_Object* dhms = ObjectById("root/Project/ReleaseDHMs"))
    for (int i = 0; i < dhms->_components.count; i++)
      list = list + kReleaseDHMPrefix + dhms->_components[i]->Id() + "%TQ_SEP%";
  const TQ_List<TQ_String> files = AttributesFilesList("cint", "release_depth");
  for (int i = 0; i < files.count; i++) {
    const char* path = files[i].c_str();
    const char* slash = std::strrchr(path, '/');
    TQ_String name = slash ? slash + 1 : path;
    name.RemoveExtension();
    list = list + name + "%TQ_SEP%";
  }
  return list;
}

void SW_InitialCondition::callWithArea(void* function, char* text, int capacity) const {
  _curObj.Append(const_cast<SW_InitialCondition*>(this));
  TQ_ScriptBinding::CallWithText(function, text, capacity);
  _curObj.count--;
}

TQ_String SW_InitialCondition::RelDepFuncPar() const {
  if (!_relDepFuncGetPar) return "";
  char text[kParameterTextSize] = {};
  callWithArea(_relDepFuncGetPar, text, kParameterTextSize);
  return text;
}

void SW_InitialCondition::RelDepFuncPar(const TQ_String& value) {
  if (!_relDepFuncSetPar) return;
  // The formula may write into its argument: it gets a copy.
  TQ_String copy = value;
  callWithArea(_relDepFuncSetPar, copy._s, copy.Length() + 1);
  // The formula may have deleted its own area through the host.
  if (IsLiveObject(this)) UpdateMass("");
}
