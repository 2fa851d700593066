// Resistance areas: defaults, numbers read leniently, the checksum and
// copying an outline.
#include "SW_ResistanceArea.h"

#include <gtest/gtest.h>

#include "scene_test_support.h"

using scene_test::S;

TEST(SW_ResistanceArea, DefaultsNumbersAndOutline) {
  scene_test::Tree t;
  auto* r = new SW_ResistanceArea("res1", nullptr);
  t.areas->AddComponent(r);
  EXPECT_EQ(S(r->Type()), "ResistanceArea");
  for (const char* id : {"Height", "Width", "Spacing", "ResistanceCoefficient", "PsaWidth",
                         "PsaSpacing"})
    EXPECT_EQ(S(r->Get(id)), "1") << id;
  EXPECT_EQ(S(r->Get("PsaResistanceCoefficient")), "0");
  EXPECT_EQ(S(r->Get("Color")), "0 1 0");
  r->Set("Width", "0.35");
  EXPECT_EQ(S(r->Get("Width")), "0.35");
  r->Set("Spacing", "dense");  // no number: refused, the spacing stays
  EXPECT_EQ(S(r->Get("Spacing")), "1");

  auto* p = new SW_Polyline("line", nullptr);
  t.project->AddComponent(p);
  // The segments measure 5 (a 3-4-5 triangle) and 2 (straight up), so the outline is 7 long,
  // heights included.
  for (auto v : {TQ_Vec(3, 4, 0), TQ_Vec(0, 0, 0), TQ_Vec(0, 0, 2)}) p->_polyline.points.Append(v);
  // The outline is named by its path, so the line has to be in the tree first.
  ASSERT_EQ(r->Set("Polygon", "root/Project/line"), 1);
  ASSERT_EQ(r->NumVertices(), 3);
  EXPECT_EQ(r->_trueArea, 0);
  // Width was 0.35; with it, the height and the spacing at 1, the checksum equals the length 7.
  r->Set("Spacing", "1");
  r->Set("Width", "1");
  EXPECT_DOUBLE_EQ(r->CheckSum(), 7);
  r->Set("Height", "2");
  // Doubling the height doubles the checksum.
  EXPECT_DOUBLE_EQ(r->CheckSum(), 14);
  r->Set("PsaWidth", "9");
  EXPECT_DOUBLE_EQ(r->CheckSum(), 14) << "the powder-snow members do not enter";
}
