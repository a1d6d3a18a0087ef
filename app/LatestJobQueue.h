#pragma once

// The queue of the window's engine threads, on which only the newest input counts: the tester's
// evaluation (app/EvaluationWorker.h), the Names window's list (app/NamesWorker.h) and its preset
// check (app/PresetChecker.h) each give only how one job runs.
//
//   struct TState : TLatestJobQueue<TState, TInput> {
//     TState() : TLatestJobQueue(2) {}
//     void Run(TDuzeZavId& Re, TJob& Job);  // hands its results over itself, under Mutex
//     void DropResults();                   // forgets the results not taken yet
//   };
//   const auto state = std::make_shared<TState>();  // made shared: the threads share it
//   state->Submit(input);
//   ...
//   state->Close();  // in the owner's destructor
//
// Submit makes every earlier input stale: a stale input that has not started is dropped (at most
// one input waits), and a job under way can ask Stale whether a newer input has come. Jobs run on
// at most MaxThreads detached engine threads with the largest stack that the system grants; a new
// thread is started only when every thread there is runs a job. Each thread owns one TDuzeZavId,
// used by one job at a time and kept from one job to the next, so that a compiled pattern is kept
// while the expression stays the same. When not even one thread can be started, Submit runs the
// job at once on the caller's thread. Close makes every input stale and drops the results; it
// does not wait for the threads, which end on their own.
//
// The work (TWork, which derives from this queue) gives, besides DropResults (called with Mutex
// held):
//   void Run(TDuzeZavId& Re, TJob& Job)
//     runs a job without the lock and hands its results over itself (taking Mutex, and telling
//     nothing once Closing is set). On an engine thread, what it raises ends the job.
// or
//   TOutput Run(TDuzeZavId& Re, TJob& Job) and void Deliver(TOutput&& Output)
//     Run runs a job without the lock and raises nothing; Deliver hands its output over, called
//     with Mutex held once the thread counts its job as ended.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/Stack.h"

template <typename TWork, typename TInput>
class TLatestJobQueue : public std::enable_shared_from_this<TWork> {
 public:
  // One input, with the generation that Submit gave it.
  struct TJob {
    std::uint64_t Generation;
    TInput Input;
  };

  explicit TLatestJobQueue(int MaxThreads) : max_threads_(MaxThreads) {}
  TLatestJobQueue(const TLatestJobQueue&) = delete;
  TLatestJobQueue& operator=(const TLatestJobQueue&) = delete;

  // Tells the owner that results wait; called with Mutex held, it must only post a message.
  std::function<void()> Notify;
  // Guards the queue and the work's results.
  mutable std::mutex Mutex;
  // The newest generation (1, 2, ...); changed with Mutex held, read without it by jobs.
  std::atomic<std::uint64_t> Newest{0};
  // The owner is gone: results are no longer handed over.
  bool Closing = false;

  // Whether a newer input has come since the one of Generation (or the queue was abandoned).
  bool Stale(std::uint64_t Generation) const {
    return Newest.load(std::memory_order_relaxed) != Generation;
  }

  // Queues Input as the newest input, replacing a queued older one, and returns its generation.
  std::uint64_t Submit(TInput Input) {
    std::unique_lock<std::mutex> lock(Mutex);
    const std::uint64_t generation = Newest.fetch_add(1) + 1;
    Work().DropResults();
    pending_ = TJob{generation, std::move(Input)};
    if (threads_ <= running_ && threads_ < max_threads_) StartThread();
    if (threads_ > 0) {
      work_arrived_.notify_one();
      return generation;
    }
    // No engine thread at all: the job runs here, on the caller's stack.
    TJob job = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    TDuzeZavId re(nullptr);
    if constexpr (std::is_void_v<TOutput<TWork>>) {
      Work().Run(re, job);
    } else {
      TOutput<TWork> output = Work().Run(re, job);
      lock.lock();
      Work().Deliver(std::move(output));
    }
    return generation;
  }

  // Makes every input stale without queueing a new one.
  void Abandon() {
    std::lock_guard<std::mutex> lock(Mutex);
    Newest.fetch_add(1);
    pending_.reset();
    Work().DropResults();
  }

  // For the owner's destructor: nothing is handed over or told from now on, and the engine
  // threads end once their job under way has.
  void Close() {
    std::lock_guard<std::mutex> lock(Mutex);
    Closing = true;
    Notify = nullptr;
    Newest.fetch_add(1);  // a job under way that asks Stale stops
    pending_.reset();
    Work().DropResults();
    work_arrived_.notify_all();
  }

  // The stack sizes of the engine threads started so far.
  std::vector<std::size_t> StackSizes() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return stack_sizes_;
  }

 private:
  // What the work's Run gives: void, or the output that its Deliver takes.
  template <typename TW>
  using TOutput =
      decltype(std::declval<TW&>().Run(std::declval<TDuzeZavId&>(), std::declval<TJob&>()));

  TWork& Work() { return static_cast<TWork&>(*this); }

  // Starts one detached engine thread, with the largest stack the system grants; false when even
  // the smallest cannot be had. The caller holds Mutex.
  bool StartThread() {
    const std::size_t size =
        Platform::StartEngineThread([work = this->shared_from_this()] { work->EngineLoop(); });
    if (size == 0) return false;
    ++threads_;
    stack_sizes_.push_back(size);
    return true;
  }

  void EngineLoop() {
    TDuzeZavId re(nullptr);
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      work_arrived_.wait(lock, [&] { return Closing || pending_.has_value(); });
      if (Closing) break;
      TJob job = std::move(*pending_);
      pending_.reset();
      ++running_;
      lock.unlock();
      if constexpr (std::is_void_v<TOutput<TWork>>) {
        try {
          Work().Run(re, job);
        } catch (...) {
          // Only running out of memory gets here: the job ends without the rest of its results.
        }
        lock.lock();
        --running_;
      } else {
        TOutput<TWork> output = Work().Run(re, job);
        lock.lock();
        --running_;
        Work().Deliver(std::move(output));
      }
    }
    --threads_;
  }

  const int max_threads_;
  std::condition_variable work_arrived_;
  std::optional<TJob> pending_;  // the newest input, not yet started
  int threads_ = 0;              // engine threads alive
  int running_ = 0;              // of those, the ones running a job
  std::vector<std::size_t> stack_sizes_;
};
