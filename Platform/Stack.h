#pragma once

#include <cstddef>
#include <functional>

namespace Platform {

// Bytes of machine stack that the calling thread has left below the caller's frame, less the
// guard area. Zero when the system cannot tell.
std::size_t RemainingStack();

// Runs Work to completion on a thread of its own with a stack of StackSize bytes, and waits for
// it: the caller is blocked meanwhile, so nothing runs concurrently with it. A failure that
// leaves Work is raised again in the caller. Memory for the stack is reserved, not committed.
void RunWithStack(std::size_t StackSize, const std::function<void()>& Work);

}  // namespace Platform
