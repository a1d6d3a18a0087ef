#pragma once

#include <cstddef>
#include <functional>

namespace Platform {

// The stack that the tester's programs give the engine's searches. They recurse on the machine
// stack; the object bounds their depth and runs a search that needs more stack than its caller
// has left on a thread of its own. In an ordinary build this much holds every search that the
// bound allows, so the programs' searches never take that detour. It is only reserved, not
// committed.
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

// Starts Body on a detached thread with the largest stack the system grants, EngineStackSize
// first, then smaller ones down to 4 MiB. Returns the stack's size, 0 when no thread could be
// started (Body is then dropped without running). Body must not raise.
std::size_t StartEngineThread(std::function<void()> Body);

}  // namespace Platform
