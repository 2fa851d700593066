// The workspace's "CreateSoftSphereSim2D": the chute becomes an owned child
// of the workspace with the cleaned id, and an id in use gives a second
// child of that id.
#include <gtest/gtest.h>

#include "SW_SoftSphereSim2D.h"
#include "SW_Workspace.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;

TEST(SW_Workspace, CreateSoftSphereSim2DAddsAnOwnedChute) {
  tq_fw_test::UseAttributeDirs(tq_test::TestDir());
  tq_test::CaptureStdout([] {
    SW_Workspace project("Project", nullptr);
    EXPECT_EQ(project.Set("CreateSoftSphereSim2D", "my chute"), 1);
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    TQ_Object* chute = project.Component("my_chute");
    ASSERT_NE(chute, nullptr);
    EXPECT_TRUE(chute->IsOfType("SoftSphereSim2D"));
    EXPECT_EQ(chute->_parent, &project);
    EXPECT_EQ(project._isReference[project._components.count - 1], 0);
    EXPECT_EQ(S(project.VariableValue("$latest_comp")), "my_chute");
    EXPECT_EQ(S(project.Get("my_chute:Nx")), "30");

    // A second one of that id gets an id of its own (its own directory).
    project.Set("CreateSoftSphereSim2D", "my_chute");
    EXPECT_EQ(S(project._components[project._components.count - 1]->_id), "my_chute_0001");
    EXPECT_EQ(S(project.VariableValue("$latest_comp")), "my_chute_0001");
  });
}
