// Source lines: attributes, the fractions of the crossed cells and the mass
// and positions drawn from them, and the container.
#include "SW_SourceLine.h"

#include <gtest/gtest.h>

#include "SW_SourceLines.h"
#include "scene_test_support.h"

using mesh_test::Messages;
using scene_test::S;

namespace {

std::unique_ptr<SW_SourceLine> NewLine(double x0, double y0, double x1, double y1) {
  mesh_test::UseAttributeDirs();
  auto line = std::make_unique<SW_SourceLine>("src", nullptr);
  line->StartPoint[0] = line->_projectedStart.x = x0;
  line->StartPoint[1] = line->_projectedStart.y = y0;
  line->EndPoint[0] = line->_projectedEnd.x = x1;
  line->EndPoint[1] = line->_projectedEnd.y = y1;
  return line;
}

void SetCells(SW_SourceLine& line, int n, std::initializer_list<TQ_Vec2> exits) {
  line._cells.count = 0;
  for (int i = 0; i < n; i++) line._cells.Append(10 + i);
  TQ_List<TQ_Vec2> list;
  for (const TQ_Vec2& e : exits) list.Append(e);
  line.SetFractions(list);
}

}  // namespace

TEST(SW_SourceLine, NewLineAndItsAttributes) {
  mesh_test::UseAttributeDirs();
  SW_SourceLine line("src", nullptr);
  EXPECT_EQ(S(line.Type()), "SourceLine");
  EXPECT_EQ(S(line.Get("StartPoint")), "0 0");
  EXPECT_EQ(S(line.Get("EndPoint")), "1 1");
  EXPECT_EQ(S(line.Get("MassFlow")), "1");
  EXPECT_EQ(S(line.Get("Color")), "0 1 0");
  EXPECT_EQ(line._cells.count, 0);
  Messages messages;
  line.Set("StartPoint", "5 4");

  // Points that are no numbers and flows that are no numbers or negative
  // once ran with no source at all: refused, the line unchanged.
  line.Set("MassFlow", "250");
  const struct {
    const char* id;
    const char* value;
  } refused[] = {{"StartPoint", "nan 200"},
                 {"StartPoint", "3 inf"},
                 {"EndPoint", "-inf 1"},
                 {"MassFlow", "-1000"},
                 {"MassFlow", "nan"},
                 {"MassFlow", "inf"},
                 // Never read as 0 kg/s, 600 or 2.
                 {"MassFlow", "abc"},
                 {"MassFlow", ""},
                 {"MassFlow", "600,250"},
                 {"MassFlow", "2OOO"},
                 {"StartPoint", "600,250 4"},
                 {"StartPoint", "5"},
                 {"EndPoint", "1 2 3"},
                 {"EndPoint", ""}};
  for (const auto& c : refused) {
    TQ_Object::_execStatus = "";
    const int errors = messages.count("ERROR:");
    line.Set(c.id, c.value);
    EXPECT_NE(S(TQ_Object::_execStatus), "") << c.id << " " << c.value;
    EXPECT_EQ(messages.count("ERROR:"), errors + 1) << c.id << " " << c.value;
    EXPECT_EQ(S(line.Get("StartPoint")), "5 4") << c.id << " " << c.value;
    EXPECT_EQ(S(line.Get("EndPoint")), "1 1") << c.id << " " << c.value;
    EXPECT_EQ(S(line.Get("MassFlow")), "250") << c.id << " " << c.value;
  }
  TQ_Object::_execStatus = "";
  line.Set("MassFlow", "0");  // off
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(line.Get("MassFlow")), "0");
}

TEST(SW_SourceLine, FractionsShareTheFlowAmongTheCrossedCells) {
  // Three pieces of 2, 5 and 3 m.
  auto line = NewLine(0, 0, 10, 0);
  line->MassFlow = 10;
  SetCells(*line, 3, {{2, 0}, {7, 0}});
  ASSERT_EQ(line->_fractions.count, 4);
  const float expected[] = {0, 0.2f, 0.7f, 1};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(line->_fractions[i], expected[i], 1e-6) << i;
  float total = 0;
  for (int i = 0; i < 3; i++) total += line->MassGainInCell(i, 0.1f);
  EXPECT_NEAR(line->MassGainInCell(0, 0.1f), 0.2, 1e-6);
  EXPECT_NEAR(line->MassGainInCell(1, 0.1f), 0.5, 1e-6);
  EXPECT_NEAR(line->MassGainInCell(2, 0.1f), 0.3, 1e-6);
  EXPECT_NEAR(total, 10 * 0.1, 1e-6) << "the gains add up to MassFlow x dt";
  const TQ_Vec2 p = line->PositionInCell(1, 0);
  EXPECT_NEAR(p.x, 2, 1e-6);
  EXPECT_NEAR(p.y, 0, 1e-6);

  // The last 4 m outside the mesh: the pieces inside share the whole flow.
  SetCells(*line, 2, {{2, 0}, {6, 0}});
  ASSERT_EQ(line->_fractions.count, 3);
  EXPECT_NEAR(line->_fractions[1], 1.0 / 3, 1e-6);
  EXPECT_EQ(line->_fractions[2], 1);

  // Inside one cell: the whole flow, positions along the whole line.
  SetCells(*line, 1, {});
  EXPECT_NEAR(line->MassGainInCell(0, 0.5f), 5, 1e-6);
  EXPECT_NEAR(line->PositionInCell(0, 0.5f).x, 5, 1e-6);

  // Starting outside: no cells, no mass.
  SetCells(*line, 0, {});
  ASSERT_EQ(line->_fractions.count, 1);
  EXPECT_EQ(line->MassGainInCell(0, 1), 0);

  // Cells touched at a corner only share the flow equally.
  SetCells(*line, 2, {{0, 0}, {0, 0}});
  EXPECT_EQ(line->_fractions[1], 0.5f);
}

TEST(SW_SourceLine, ProjectedOntoAMeshItSharesTheFlowOverTheCrossedCells) {
  auto mesh = mesh_test::Grid('c', 1, 0, 0, 3, 1);
  mesh->ComputeConnectivity();
  auto line = NewLine(0.5, 0.5, 2.5, 0.5);
  line->MassFlow = 8;
  line->ProjectOnto(mesh.get());
  ASSERT_EQ(line->_cells.count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(line->_cells[i], i);
  const float expected[] = {0, 0.25f, 0.75f, 1};
  ASSERT_EQ(line->_fractions.count, 4);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(line->_fractions[i], expected[i], 1e-6) << i;
  double total = 0;
  for (int i = 0; i < 3; i++) total += line->MassGainInCell(i, 0.25f);
  EXPECT_NEAR(total, 8 * 0.25, 1e-6) << "the gains add up to MassFlow x dt";

  // Running out of the mesh: the pieces inside take the whole flow.
  line->EndPoint[0] = 4.5;
  line->ProjectOnto(mesh.get());
  ASSERT_EQ(line->_fractions.count, 4);
  EXPECT_NEAR(line->_fractions[1], 0.2, 1e-6);
  EXPECT_NEAR(line->_fractions[2], 0.6, 1e-6);
  EXPECT_EQ(line->_projectedEnd.z, 0);

  // Starting outside too: the pieces on the mesh share the whole flow, and
  // the snow starts on them, not on the parts off the mesh.
  line->StartPoint[0] = -2;
  line->ProjectOnto(mesh.get());
  ASSERT_EQ(line->_cells.count, 3);
  EXPECT_NEAR(line->_fractions[1], 1.0 / 3, 1e-6);
  EXPECT_NEAR(line->MassGainInCell(0, 1) + line->MassGainInCell(1, 1) + line->MassGainInCell(2, 1),
              8, 1e-5);
  EXPECT_NEAR(line->PositionInCell(0, 0).x, 0, 1e-9);
  EXPECT_NEAR(line->PositionInCell(2, 1).x, 3, 1e-9);
  EXPECT_NEAR(line->PositionInCell(1, 0.5f).x, 1.5, 1e-6);

  // Wholly off the mesh: nothing, and a second projection starts afresh.
  line->StartPoint[0] = 5;
  line->EndPoint[0] = 6;
  line->ProjectOnto(mesh.get());
  EXPECT_EQ(line->_cells.count, 0);
  EXPECT_EQ(line->MassGainInCell(0, 1), 0);
  line->EndPoint[0] = 4.5;

  // A short line inside one cell, on a tilted copy of the grid.
  for (int i = 0; i < mesh->NumVertices(); i++) mesh->_x[i].z = 2 * mesh->_x[i].x;
  line->StartPoint[0] = 1.25;
  line->EndPoint[0] = 1.75;
  line->ProjectOnto(mesh.get());
  ASSERT_EQ(line->_cells.count, 1);
  EXPECT_NEAR(line->_projectedStart.z, 2.5, 1e-9);
  EXPECT_NEAR(line->PositionInCell(0, 0.5f).x, 1.5, 1e-6);
}

TEST(SW_SourceLine, ContainerMakesSourceLines) {
  scene_test::Tree t;
  auto* lines = new SW_SourceLines("SourceLines", nullptr);
  t.project->AddComponent(lines);
  ASSERT_EQ(lines->Set("AddSourceLine", "gun"), 1);
  EXPECT_NE(dynamic_cast<SW_SourceLine*>(lines->Component("gun")), nullptr);
  std::unique_ptr<TQ_Object> made(lines->CreateComponent("x", "SourceLine"));
  EXPECT_NE(dynamic_cast<SW_SourceLine*>(made.get()), nullptr);
  EXPECT_EQ(lines->CreateComponent("x", "WallLine"), nullptr);
  auto mesh = mesh_test::Grid('c', 1, 0, 0, 3, 3);
  mesh->ComputeConnectivity();
  lines->AddSourceLine("second");
  lines->Component("second")->Set("EndPoint", "2.5 0.5");
  lines->ProjectOnto(mesh.get());
  // The default line from (0, 0) to (1, 1) ends on the corner of its cell.
  EXPECT_EQ(dynamic_cast<SW_SourceLine*>(lines->Component("gun"))->_cells.count, 1);
  EXPECT_EQ(dynamic_cast<SW_SourceLine*>(lines->Component("second"))->_cells.count, 3);
}
