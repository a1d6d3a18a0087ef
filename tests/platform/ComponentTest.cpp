/*
 * Checks who frees whom among components through a shared counter that each Tracked destructor
 * raises, so a test can read off how many objects are gone.
 */
#include <gtest/gtest.h>

#include "Platform/Component.h"

namespace {

struct Tracked : Platform::TComponent {
  Tracked(Platform::TComponent* owner, int* destroyed) : TComponent(owner), destroyed_(destroyed) {}
  ~Tracked() override { ++*destroyed_; }
  int* destroyed_;
};

TEST(Component, OwnerFreesWhatItOwns) {
  int destroyed = 0;
  auto* owner = new Tracked(nullptr, &destroyed);
  new Tracked(owner, &destroyed);
  new Tracked(owner, &destroyed);
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  EXPECT_EQ(destroyed, 3);
}

TEST(Component, ComponentFreedFirstLeavesItsOwner) {
  int destroyed = 0;
  Tracked owner(nullptr, &destroyed);
  auto* child = new Tracked(&owner, &destroyed);
  child->SetName("child");
  EXPECT_EQ(child->Owner(), &owner);
  EXPECT_EQ(owner.Components(0)->Name(), "child");
  delete child;
  EXPECT_EQ(owner.ComponentCount(), 0);
  // Only the child has been destroyed: owner is on the stack and outlives this check.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
