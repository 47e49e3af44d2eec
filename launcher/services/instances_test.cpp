#include "launcher/services/instances.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::services {
namespace {

Instances three() {
  return {{"a", "Ann", "Ember", 0, InstanceState::Running},
          {"b", "Bo", "Frost", 1, InstanceState::Starting},
          {"a", "Ann", "Frost", 2, InstanceState::Starting}};
}

TEST(Instances, TakeRemovesOnlyTheIdAndKeepsTheOrder) {
  Instances list = three();
  auto taken = take_instance(list, 1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->account_name, "Bo");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].instance_id, 0u);
  EXPECT_EQ(list[1].instance_id, 2u);
  EXPECT_FALSE(take_instance(list, 1));  // leaves once
  EXPECT_FALSE(take_instance(list, 7));
}

TEST(Instances, RunningMark) {
  Instances list = three();
  EXPECT_TRUE(mark_instance_running(list, 2));
  EXPECT_EQ(list[2].state, InstanceState::Running);
  EXPECT_FALSE(mark_instance_running(list, 9));
}

}  // namespace
}  // namespace tavrin::launcher::services
