// The attribute files of the field classes: every id a user can set is
// handled and documented, and saved attributes load back as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "field_test_support.h"

namespace {

const TQ_ComponentType kClasses[] = {
    TQ_ComponentType::Of<SW_ScalarField>("ScalarField"),
    TQ_ComponentType::Of<SW_VectorField>("VectorField"),
};

const std::map<std::string, std::string> kValues = {
    {"DisplayColorMapped", "0"},
    {"MinDisplayedValue", "0.25"},
    {"DisplayContourLines", "1"},
    {"ContourLinesColored", "1"},
    {"ContourLinesLabelled", "1"},
    {"ContourLinesLabelDistance", "55.5"},
    {"AreaValueLimit", "1.5"},
    {"ExportRasterSize", "2.5"},
    {"ExportRasterAutoRange", "0"},
    {"ExportRasterLL", "10 -20.5"},
    {"ExportRasterNumColumns", "7"},
    {"ExportRasterNumRows", "9"},
    {"SelectedPolyline", "Lines/a b"},  // a field without parent looks nothing up yet
    {"VectorScaling", "3.5"},
    {"ResamplingGridSize", "12"},
};

std::string valueFor(const std::string&, const std::string& id) {
  if (id == "Position") return tq_fw_test::kPosition3dTestValue;
  auto it = kValues.find(id);
  return it == kValues.end() ? tq_fw_test::VisualBaseTestValue(id) : it->second;
}

}  // namespace

TEST(FieldAttributeFiles, EverySetIdIsHandledAndDocumented) {
  field_test::UseAttributeDirs();
  tq_fw_test::ExpectSetIdsHandledAndDocumented(kClasses, valueFor);
}

TEST(FieldAttributeFiles, SavedAttributesReloadIdentically) {
  field_test::UseAttributeDirs();
  tq_fw_test::ExpectSavedAttributesReloadIdentically(kClasses, valueFor);
}
