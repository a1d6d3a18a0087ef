/*
 * Measures the stack that the calling thread has left and runs work on threads with stacks of a
 * chosen size. The measurement subtracts a per-thread low limit from the address of a local. Of
 * the two ways to start a thread, one joins it and carries its exception back, so its data can
 * stay in the caller's frame; the other detaches it and hands over ownership of the work.
 */
#include "Platform/Stack.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

// The lowest usable address of the calling thread's stack, found once per thread.
std::uintptr_t StackLowLimit() {
  thread_local std::uintptr_t low = [] {
    pthread_attr_t attr;
    // Zero stands for an unknown limit, which RemainingStack passes on as no stack left.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    // An unlimited main stack would count the whole gap below it.
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(addr) + size;
    if (getpid() == gettid()) {  // the main thread: its size follows the stack limit
      rlimit limit{};
      const bool unlimited =
          getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
      size = CountedMainStackSize(size, unlimited);
    }
    // Counted down from the top, so that a size cut above raises the limit.
    return top - size + guard;
  }();
  return low;
}

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* RunJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    // An exception that left a thread's start function would end the program, so it is kept for
    // RunWithStack to raise.
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::size_t CountedMainStackSize(std::size_t Reported, bool Unlimited) {
  // A reported 4 MiB stays 4 MiB; with no limit, 1 TiB counts as 8 MiB.
  return Unlimited && Reported > UnlimitedStackSize ? UnlimitedStackSize : Reported;
}

std::size_t RemainingStack() {
  std::uintptr_t low = StackLowLimit();
  if (low == 0) return 0;
  volatile char marker = 0;
  auto here = reinterpret_cast<std::uintptr_t>(&marker);
  // The addresses are unsigned: below the limit, the difference would wrap to a huge count.
  return here > low ? here - low : 0;
}

void RunWithStack(std::size_t StackSize, const std::function<void()>& Work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, StackSize);
  // Lives in this frame, which the join below keeps in place until the thread ends.
  Job job{&Work, nullptr};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, RunJob, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

namespace {

void* RunBody(void* Argument) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(Argument));
  (*body)();
  return nullptr;
}

}  // namespace

std::size_t StartEngineThread(std::function<void()> Body) {
  static const std::size_t Sizes[] = {EngineStackSize, std::size_t{256} << 20,
                                      std::size_t{64} << 20, std::size_t{16} << 20,
                                      std::size_t{4} << 20};
  auto body = std::make_unique<std::function<void()>>(std::move(Body));
  for (std::size_t size : Sizes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attr, size);
    if (rc == 0) rc = pthread_create(&thread, &attr, RunBody, body.get());
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      // Giving up the pointer does not touch the function, so this holds even when the thread has
      // already run and deleted it.
      body.release();  // the thread owns it now
      return size;
    }
  }
  return 0;
}

}  // namespace Platform
