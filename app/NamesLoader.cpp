#include "app/NamesLoader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/SystemError.h"

struct TNamesLoader::TState {
  std::vector<std::string> Paths;
  std::string Pasted;
  TNotify Notify;
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Done{false};
  std::atomic<std::size_t> Loaded{0};
  std::mutex Mutex;
  TResult Result;
};

namespace {

// A folder's entries, sorted by name; false (and nothing in Entries) when it cannot be read.
bool ListFolder(const std::string& Folder, std::vector<TNameEntry>& Entries,
                std::vector<std::string>& Problems, const std::atomic<bool>& Cancelled,
                std::atomic<std::size_t>& Loaded) {
  DIR* dir = opendir(Folder.c_str());
  if (dir == nullptr) {
    Problems.push_back("The folder \"" + Folder + "\" cannot be read (" +
                       Platform::SystemReason(errno) + "); no name was added from it.");
    return false;
  }
  std::string prefix = Folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix != "/") prefix += '/';
  std::vector<std::string> names;
  for (;;) {
    if (Cancelled.load(std::memory_order_relaxed)) break;
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        Problems.push_back("The folder \"" + Folder + "\" could not be read to its end (" +
                           Platform::SystemReason(errno) + "); no name was added from it.");
        names.clear();
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
    Loaded.fetch_add(1, std::memory_order_relaxed);
  }
  closedir(dir);
  if (names.empty()) return true;
  std::sort(names.begin(), names.end());
  Entries.reserve(Entries.size() + names.size());
  for (std::string& name : names) {
    if (Cancelled.load(std::memory_order_relaxed)) break;
    std::string path = prefix + name;
    Entries.push_back(MakeNameEntry(std::move(name), std::move(path)));
  }
  return true;
}

// One name a line; a pasted name has no path and is never renamed.
void SplitPasted(const std::string& Text, std::vector<TNameEntry>& Entries,
                 const std::atomic<bool>& Cancelled, std::atomic<std::size_t>& Loaded) {
  std::size_t start = 0;
  while (start < Text.size() && !Cancelled.load(std::memory_order_relaxed)) {
    std::size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::size_t length = end - start;
    if (length != 0 && Text[start + length - 1] == '\r') --length;
    if (length != 0) {
      Entries.push_back(MakeNameEntry(Text.substr(start, length), std::string()));
      Loaded.fetch_add(1, std::memory_order_relaxed);
    }
    start = end + 1;
  }
}

}  // namespace

void TNamesLoader::Gather(const std::string& Path, std::vector<TNameEntry>& Entries,
                          std::vector<std::string>& Problems, const std::atomic<bool>& Cancelled,
                          std::atomic<std::size_t>& Loaded) {
  struct stat info {};
  if (stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    ListFolder(Path, Entries, Problems, Cancelled, Loaded);
    return;
  }
  if (lstat(Path.c_str(), &info) != 0) {
    Problems.push_back("\"" + Path + "\" cannot be found (" + Platform::SystemReason(errno) +
                       "); it was not added.");
    return;
  }
  std::string folder = Path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  Entries.push_back(MakeNameEntry(std::move(name), Path));
  Loaded.fetch_add(1, std::memory_order_relaxed);
}

TNamesLoader::TNamesLoader(std::vector<std::string> Paths, std::string Pasted, TNotify Finished)
    : state_(std::make_shared<TState>()) {
  state_->Paths = std::move(Paths);
  state_->Pasted = std::move(Pasted);
  state_->Notify = std::move(Finished);
  std::thread([state = state_] {
    TResult result;
    try {
      for (const std::string& path : state->Paths) {
        if (state->Cancelled) break;
        Gather(path, result.Entries, result.Problems, state->Cancelled, state->Loaded);
      }
      SplitPasted(state->Pasted, result.Entries, state->Cancelled, state->Loaded);
    } catch (...) {
      result.Problems.push_back("There was not enough memory to load the names.");
      result.Entries.clear();
    }
    std::lock_guard<std::mutex> lock(state->Mutex);
    result.Cancelled = state->Cancelled;
    if (result.Cancelled) result.Entries.clear();
    state->Result = std::move(result);
    state->Done = true;
    if (state->Notify) state->Notify();
  }).detach();
}

TNamesLoader::~TNamesLoader() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Cancelled = true;
  state_->Notify = nullptr;
}

std::size_t TNamesLoader::Loaded() const {
  return state_->Loaded.load(std::memory_order_relaxed);
}

bool TNamesLoader::Finished() const {
  return state_->Done.load();
}

void TNamesLoader::Cancel() {
  state_->Cancelled = true;
}

TNamesLoader::TResult TNamesLoader::Take() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return std::move(state_->Result);
}
