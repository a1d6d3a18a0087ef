#pragma once

#include <cstddef>
#include <functional>

namespace Platform {

// The stack that the tester's programs give the engine's searches. They recurse on the machine
// stack, and the object stops a search that would run out of it; this much lets «(a|b)*» run
// through 100,000 characters. It is only reserved, not committed. Every program uses the same
// size, so the same recursion limit and the same results.
constexpr std::size_t EngineStackSize = std::size_t{1} << 30;

// Bytes of machine stack that the calling thread has left below the caller's frame, less the
// guard area. Zero when the system cannot tell. With an unlimited stack limit the main thread
// counts UnlimitedStackSize bytes of stack, not the whole gap below its stack that the system
// reports (tens of terabytes, most of which it could never map).
std::size_t RemainingStack();

// The stack that the main thread counts on when the stack limit is unlimited.
constexpr std::size_t UnlimitedStackSize = std::size_t{8} << 20;

// The size of the main thread's stack that RemainingStack counts: Reported, the size that the
// system gives, but at most UnlimitedStackSize when the stack limit is unlimited.
std::size_t CountedMainStackSize(std::size_t Reported, bool Unlimited);

// Runs Work to completion on a thread of its own with a stack of StackSize bytes, and waits for
// it: the caller is blocked meanwhile, so nothing runs concurrently with it. A failure that
// leaves Work is raised again in the caller. Memory for the stack is reserved, not committed.
void RunWithStack(std::size_t StackSize, const std::function<void()>& Work);

}  // namespace Platform
