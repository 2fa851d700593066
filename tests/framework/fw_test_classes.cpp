// The test-only classes of fw_test_classes.h.
#include "fw_test_classes.h"

// Builds a chain of three classes whose properties and commands come from row tables, plus one
// class without rows. "Log" has a row at each of the three levels, so the log string shows which
// level's row took a value. The statics are shared by all objects and outlive them, so a test that
// changes one must put it back. Each constructor runs the start-up macro and then the
// initialization commands, base level first.
std::string TQ_TestLevel1::log;
int TQ_TestLevel1::counter = 0;
int TQ_TestLevel1::failAt = 0;
std::string TQ_TestLevel1::colorVis = "w";
int TQ_TestLevel1::failSave = 0;
std::function<void(TQ_TestLevel1&)> TQ_TestLevel1::onLoadFinalize;

namespace {

using L1 = TQ_TestLevel1;
using L2 = TQ_TestLevel2;
using L3 = TQ_TestLevel3;

// "Log" records which level handled it.
template <class L, char level>
typename TQ_IdRow<L>::Setter logAt() {
  // The braces make a string of two characters, so level '2' with value "a" adds "2:a;". With
  // parentheses it would be a count and a fill character.
  return [](L&, const TQ_String& v) { L1::log += std::string{level, ':'} + v.c_str() + ";"; };
}

const TQ_IdRow<L1> kRows1[] = {
    TQ_IdRow<L1>::GetSet(
        "Log", [](const L1&) { return TQ_String(L1::log.c_str()); }, logAt<L1, '1'>()),
    TQ_IdRow<L1>::Int<&L1::size>("Size"),
    TQ_IdRow<L1>::Int<&L1::flag>("Flag"),
    TQ_IdRow<L1>::Text<&L1::color>("Color"),
    TQ_IdRow<L1>::Vis("ColorVis", [](const L1&) { return L1::colorVis.c_str(); }),
    TQ_IdRow<L1>::Get("ColorOptions",
                      [](const L1&) { return TQ_String("red%TQ_SEP%blue%TQ_SEP%"); }),
    TQ_IdRow<L1>::Text<&L1::file>("File"),
    TQ_IdRow<L1>::Text<&L1::dir>("Dir"),
    TQ_IdRow<L1>::Text<&L1::where>("Where"),
    TQ_IdRow<L1>::Command("Count",
                          [](L1&, const TQ_String&) {
                            // Compares for equality after counting: with failAt 3 the third call
                            // sets the status and the fourth passes again.
                            if (++L1::counter == L1::failAt) TQ_Object::_execStatus = "count limit";
                          }),
    TQ_IdRow<L1>::Command("Fail", [](L1&, const TQ_String& v) { TQ_Object::_execStatus = v; }),
};

const TQ_IdRow<L2> kRows2[] = {
    TQ_IdRow<L2>::Command("Log", logAt<L2, '2'>()),
};

const TQ_IdRow<L3> kRows3[] = {
    TQ_IdRow<L3>::Command("Log", logAt<L3, '3'>()),
    TQ_IdRow<L3>::Int<&L3::extra>("Extra"),
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<L1>("Level1"),
    TQ_ComponentType::Of<L3>("Level3"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_TestLevel1, kRows1)
TQ_DEFINE_CLASS_WITH_ROWS(TQ_TestLevel2, kRows2)
TQ_DEFINE_CLASS_WITH_ROWS(TQ_TestLevel3, kRows3)
TQ_DEFINE_CLASS_STATICS(TQ_TestNoFile)

TQ_TestLevel1::TQ_TestLevel1(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  // For a derived object this runs before the derived members exist, so virtual calls made here
  // end at this level.
  ExecInitializationCommands(_initializationCommands);
}

TQ_Object* TQ_TestLevel1::CreateComponent(const TQ_String& id, const TQ_String& type) {
  return TQ_CreateComponent(kComponentTypes, id, type, this);
}

TQ_TestLevel2::TQ_TestLevel2(const TQ_String& id, TQ_Object* parent) : TQ_TestLevel1(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

TQ_TestLevel3::TQ_TestLevel3(const TQ_String& id, TQ_Object* parent) : TQ_TestLevel2(id, parent) {
  TQ_CLASS_START_UP();
  // Set before the commands run, so that a value they give "Extra" is kept.
  extra = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_TestNoFile::TQ_TestNoFile(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  TQ_CLASS_START_UP();
  ExecInitializationCommands(_initializationCommands);
}

// Data block: the tag "TestLevel1:v0", then the list of numbers.
int TQ_TestLevel1::SaveData(TQ_Stream& stream) const {
  // Returns before the first write, so a refused save leaves no partial block in the stream.
  if (failSave) return 1;
  stream << TQ_String("TestLevel1:v0") << data;
  return stream.status;
}

int TQ_TestLevel1::LoadData(TQ_Stream& stream) {
  TQ_String tag;
  stream >> tag;
  if (stream.status || !(tag == "TestLevel1:v0")) return 1;
  TQ_List<double> read;
  stream >> read;
  if (stream.status) return 1;
  // Assigned only after the whole list has been read, so a failed load keeps the old numbers.
  data = read;
  return 0;
}
