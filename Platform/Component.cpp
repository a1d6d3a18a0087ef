#include "Platform/Component.h"

#include <algorithm>

namespace Platform {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Free owned components last-created first; each one unlinks itself from this list.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    delete child;
  }
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

}  // namespace Platform
