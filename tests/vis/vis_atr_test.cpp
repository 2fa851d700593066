// The attribute files of the visualisation classes: every id they let a user
// set is handled by the class, every saved attribute carries documentation in
// both languages, and an object saved with non-default values for every saved
// attribute loads back identically.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TQ_Colorbar.h"
#include "TQ_Connector2d.h"
#include "TQ_Text2d.h"
#include "TQ_VisObj2d.h"
#include "TQ_VisObj3d.h"
#include "TQ_VisibleObject.h"
#include "vis_test_support.h"

namespace {

// Every visualisation class, made from its type name as a container makes it.
const TQ_ComponentType kClasses[] = {
    TQ_ComponentType::Of<TQ_VisibleObject>("VisibleObject"),
    TQ_ComponentType::Of<TQ_VisObj2d>("VisObj2d"),
    TQ_ComponentType::Of<TQ_VisObj3d>("VisObj3d"),
    TQ_ComponentType::Of<TQ_Text2d>("Text2d"),
    TQ_ComponentType::Of<TQ_Connector2d>("Connector2d"),
    TQ_ComponentType::Of<TQ_Colorbar>("Colorbar"),
};

// A value other than the default for every saved id of these classes above
// the visible-object levels (whose values the test support holds).
const std::map<std::string, std::string> kValues = {
    {"Text", "two\nlines \"quoted\""},
    {"Font", "HELVETICA_18"},
    {"HorizontalAlignment", "center"},
    {"VerticalAlignment", "top"},
    {"Frame", "2"},
    {"MinSize", "0.2 0.1"},
    {"Pt1", "0.1 0.2"},
    {"Pt2", "0.3 0.4"},
    {"Dir1", "1"},
    {"Dir2", "0"},
    {"Len", "0.05"},
    {"Autoscale", "0"},
    {"Min", "-2.5"},
    {"Max", "7"},
    {"Segments", "4"},
    {"ArbitrarySteps", "1"},
    {"StepValues", "1 2 3"},
    {"AttributeShort", "ppr"},
    {"DisplayLabels", "0"},
    {"DisplayInterLabels", "1"},
    {"NumSignificantDigits", "3"},
    {"Size", "0.4 0.05"},
    {"Transparent", "1"},
    {"DiscreteColors", "1"},
};

std::string valueFor(const std::string& cls, const std::string& id) {
  if (id == "Position") return cls == "VisObj3d" ? tq_fw_test::kPosition3dTestValue : "0.25 0.75";
  auto it = kValues.find(id);
  return it == kValues.end() ? tq_fw_test::VisualBaseTestValue(id) : it->second;
}

}  // namespace

TEST(VisAttributeFiles, EverySetIdIsHandledAndDocumented) {
  vis_test::UseAttributeDirs();
  tq_fw_test::ExpectSetIdsHandledAndDocumented(kClasses, valueFor);
}

TEST(VisAttributeFiles, SavedAttributesReloadIdentically) {
  vis_test::UseAttributeDirs();
  tq_fw_test::ExpectSavedAttributesReloadIdentically(kClasses, valueFor);
}
