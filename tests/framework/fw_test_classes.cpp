// The test-only classes of fw_test_classes.h.
#include "fw_test_classes.h"

TQ_DEFINE_CLASS_STATICS(TQ_TestLevel1)
TQ_DEFINE_CLASS_STATICS(TQ_TestLevel2)
TQ_DEFINE_CLASS_STATICS(TQ_TestLevel3)
TQ_DEFINE_CLASS_STATICS(TQ_TestNoFile)

std::string TQ_TestLevel1::log;
int TQ_TestLevel1::counter = 0;
int TQ_TestLevel1::failAt = 0;
std::string TQ_TestLevel1::colorVis = "w";
int TQ_TestLevel1::failSave = 0;

namespace {

using L1 = TQ_TestLevel1;
using L3 = TQ_TestLevel3;

const TQ_GetId<L1> kGet1[] = {
    {"Log", [](const L1&) { return TQ_String(L1::log.c_str()); }},
    {"Size", [](const L1& o) { return TQ_String(o.size, "%d"); }},
    {"Flag", [](const L1& o) { return TQ_String(o.flag, "%d"); }},
    {"Color", [](const L1& o) { return o.color; }},
    {"ColorVis", [](const L1&) { return TQ_String(L1::colorVis.c_str()); }},
    {"ColorOptions", [](const L1&) { return TQ_String("red%TQ_SEP%blue%TQ_SEP%"); }},
    {"File", [](const L1& o) { return o.file; }},
    {"Dir", [](const L1& o) { return o.dir; }},
    {"Where", [](const L1& o) { return o.where; }},
};

const TQ_SetId<L1> kSet1[] = {
    {"Log", [](L1&, const TQ_String& v) { L1::log += std::string("1:") + v.c_str() + ";"; }},
    {"Size", [](L1& o, const TQ_String& v) { o.size = TQ_Object::ValueToInt(v); }},
    {"Flag", [](L1& o, const TQ_String& v) { o.flag = TQ_Object::ValueToInt(v); }},
    {"Color", [](L1& o, const TQ_String& v) { o.color = v; }},
    {"File", [](L1& o, const TQ_String& v) { o.file = v; }},
    {"Dir", [](L1& o, const TQ_String& v) { o.dir = v; }},
    {"Where", [](L1& o, const TQ_String& v) { o.where = v; }},
    {"Count",
     [](L1&, const TQ_String&) {
       if (++L1::counter == L1::failAt) TQ_Object::_execStatus = "count limit";
     }},
    {"Fail", [](L1&, const TQ_String& v) { TQ_Object::_execStatus = v; }},
};

const TQ_SetId<TQ_TestLevel2> kSet2[] = {
    {"Log",
     [](TQ_TestLevel2&, const TQ_String& v) { L1::log += std::string("2:") + v.c_str() + ";"; }},
};

const TQ_GetId<L3> kGet3[] = {
    {"Extra", [](const L3& o) { return TQ_String(o.extra, "%d"); }},
};

const TQ_SetId<L3> kSet3[] = {
    {"Log", [](L3&, const TQ_String& v) { L1::log += std::string("3:") + v.c_str() + ";"; }},
    {"Extra", [](L3& o, const TQ_String& v) { o.extra = TQ_Object::ValueToInt(v); }},
};

}  // namespace

TQ_TestLevel1::TQ_TestLevel1(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  ClassStartUp(ClassStatics(), TQ_Object::_attributes);
  TQ_ASSERT(_attributes);
  ExecInitializationCommands(_initializationCommands);
}

TQ_String TQ_TestLevel1::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kGet1, id, answer)) return answer;
  return TQ_Object::Get(id);
}

int TQ_TestLevel1::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kSet1, id, value)) return 1;
  return TQ_Object::Set(id, value);
}

TQ_Object* TQ_TestLevel1::CreateComponent(const TQ_String& id, const TQ_String& type) {
  if (type == "Level1") return new TQ_TestLevel1(id, this);
  if (type == "Level3") return new TQ_TestLevel3(id, this);
  return nullptr;
}

TQ_TestLevel2::TQ_TestLevel2(const TQ_String& id, TQ_Object* parent) : TQ_TestLevel1(id, parent) {
  ClassStartUp(ClassStatics(), TQ_TestLevel1::_attributes);
  TQ_ASSERT(_attributes);
  ExecInitializationCommands(_initializationCommands);
}

int TQ_TestLevel2::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kSet2, id, value)) return 1;
  return TQ_TestLevel1::Set(id, value);
}

TQ_TestLevel3::TQ_TestLevel3(const TQ_String& id, TQ_Object* parent) : TQ_TestLevel2(id, parent) {
  ClassStartUp(ClassStatics(), TQ_TestLevel2::_attributes);
  TQ_ASSERT(_attributes);
  extra = 0;
  ExecInitializationCommands(_initializationCommands);
}

TQ_String TQ_TestLevel3::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kGet3, id, answer)) return answer;
  return TQ_TestLevel2::Get(id);
}

int TQ_TestLevel3::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kSet3, id, value)) return 1;
  return TQ_TestLevel2::Set(id, value);
}

TQ_TestNoFile::TQ_TestNoFile(const TQ_String& id, TQ_Object* parent) : TQ_Object(id, parent) {
  ClassStartUp(ClassStatics(), TQ_Object::_attributes);
  TQ_ASSERT(_attributes);
  ExecInitializationCommands(_initializationCommands);
}

// Data block: the tag "TestLevel1:v0", then the list of numbers.
int TQ_TestLevel1::SaveData(TQ_Stream& stream) const {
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
  data = read;
  return 0;
}
