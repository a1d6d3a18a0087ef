#include "app/NamesLoader.h"

#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"

struct TNamesLoader::TState {
  std::vector<std::string> Paths;
  std::string Pasted;
  TOptions Options;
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
                std::atomic<std::size_t>& Loaded, bool Hidden = true) {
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
    if (!Hidden && name[0] == '.') continue;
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

// --- A folder with its subfolders ----------------------------------------------------------------

using TFolderId = std::pair<dev_t, ino_t>;

bool IdOf(int Fd, TFolderId& Id) {
  struct stat info {};
  if (fstat(Fd, &info) != 0) return false;
  Id = {info.st_dev, info.st_ino};
  return true;
}

// Opens the subfolder Name of the folder open at Folder; never through a symbolic link.
int OpenSubfolder(int Folder, const char* Name) {
  return openat(Folder, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder of a walk that is open, and its subfolders still to walk.
struct TFrame {
  std::string Relative;  // from the folder added; empty for that folder
  TFolderId Id;
  std::vector<std::string> Subfolders;  // the next one last
};

// Reads the folder open at Fd: the names of what is not a folder go to Names (sorted), the
// subfolders to Subfolders (the first by name last). 0, or the error that stopped the reading.
int ReadFolder(int Fd, bool Hidden, std::vector<std::string>& Names,
               std::vector<std::string>& Subfolders, const std::atomic<bool>& Cancelled,
               std::atomic<std::size_t>& Loaded) {
  // A descriptor of its own for the stream, so that Fd stays open for the subfolders.
  const int copy = openat(Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return errno;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    close(copy);
    return error;
  }
  int error = 0;
  while (!Cancelled.load(std::memory_order_relaxed)) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (!Hidden && name[0] == '.') continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      folder = fstatat(Fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (folder) {
      Subfolders.emplace_back(name);
    } else {
      Names.emplace_back(name);
      Loaded.fetch_add(1, std::memory_order_relaxed);
    }
  }
  closedir(dir);
  std::sort(Names.begin(), Names.end());
  std::sort(Subfolders.begin(), Subfolders.end(), std::greater<>());
  return error;
}

// Walks a folder and its subfolders depth first, one folder open at a time besides the folder
// added: each folder's names, then its subfolders in the order of their names.
class TTreeWalk {
 public:
  TTreeWalk(const std::string& Root, bool Hidden, std::vector<TNameEntry>& Entries,
            std::vector<std::string>& Problems, const std::atomic<bool>& Cancelled,
            std::atomic<std::size_t>& Loaded)
      : root_path_(Root),
        hidden_(Hidden),
        entries_(Entries),
        problems_(Problems),
        cancelled_(Cancelled),
        loaded_(Loaded) {
    top_ = Root;
    while (top_.size() > 1 && top_.back() == '/') top_.pop_back();
    prefix_ = top_ == "/" ? top_ : top_ + '/';
  }

  void Run() {
    if (!Start()) return;
    while (!stack_.empty() && !cancelled_.load(std::memory_order_relaxed)) {
      TFrame& frame = stack_.back();
      if (frame.Subfolders.empty())
        BackUp();
      else
        Descend(frame);
    }
  }

 private:
  // The folder as the problems name it.
  std::string Shown(const std::string& Relative) const {
    return Relative.empty() ? top_ : prefix_ + Relative;
  }

  void Unreadable(const std::string& Relative, int Error) {
    problems_.push_back("The folder \"" + Shown(Relative) + "\" cannot be read (" +
                        Platform::SystemReason(Error) + "); no name was added from it.");
  }

  // Reads the folder open at Fd into Frame, and its names into the entries; false (reported)
  // when it could not be read to its end.
  bool ReadFrame(int Fd, TFrame& Frame) {
    std::vector<std::string> names;
    if (const int error = ReadFolder(Fd, hidden_, names, Frame.Subfolders, cancelled_, loaded_)) {
      problems_.push_back("The folder \"" + Shown(Frame.Relative) +
                          "\" could not be read to its end (" + Platform::SystemReason(error) +
                          "); no name was added from it.");
      return false;
    }
    const std::string folderPrefix =
        Frame.Relative.empty() ? prefix_ : prefix_ + Frame.Relative + '/';
    for (std::string& name : names) {
      std::string path = folderPrefix + name;
      TNameEntry entry = MakeNameEntry(std::move(name), std::move(path));
      entry.InTree = true;
      entry.Folder = Frame.Relative;
      entries_.push_back(std::move(entry));
    }
    return true;
  }

  // Opens and reads the folder added; false when the walk ends there.
  bool Start() {
    root_ = Platform::FileDescriptor(open(root_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_.Get() < 0) {
      Unreadable(std::string(), errno);
      return false;
    }
    TFrame first;
    if (!IdOf(root_.Get(), first.Id)) {
      Unreadable(std::string(), errno);
      return false;
    }
    if (!ReadFrame(root_.Get(), first)) return false;
    current_ =
        Platform::FileDescriptor(openat(root_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current_.Get() < 0) {
      Unreadable(std::string(), errno);
      return false;
    }
    walking_.insert(first.Id);
    stack_.push_back(std::move(first));
    return true;
  }

  // The folder of the stack's top is walked: back up to the folder that holds it, which must
  // still be the one walked.
  void BackUp() {
    walking_.erase(stack_.back().Id);
    stack_.pop_back();
    if (stack_.empty()) return;
    Platform::FileDescriptor up(openat(current_.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TFolderId id;
    if (up.Get() >= 0 && IdOf(up.Get(), id) && id == stack_.back().Id)
      current_ = std::move(up);
    else
      Reopen();
  }

  // Opens the folder of the stack's top again from the folder added, name by name, when ".." did
  // not lead back to it (it was moved meanwhile); a folder that cannot be found is reported and
  // left.
  void Reopen() {
    while (!stack_.empty()) {
      const TFrame& frame = stack_.back();
      Platform::FileDescriptor at(openat(root_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      std::size_t start = 0;
      while (at.Get() >= 0 && start < frame.Relative.size()) {
        std::size_t end = frame.Relative.find('/', start);
        if (end == std::string::npos) end = frame.Relative.size();
        at = Platform::FileDescriptor(
            OpenSubfolder(at.Get(), frame.Relative.substr(start, end - start).c_str()));
        start = end + 1;
      }
      TFolderId id;
      if (at.Get() >= 0 && IdOf(at.Get(), id) && id == frame.Id) {
        current_ = std::move(at);
        return;
      }
      problems_.push_back("The folder \"" + Shown(frame.Relative) +
                          "\" was moved while the names were loading; the names of its "
                          "subfolders that were not loaded yet were not added.");
      walking_.erase(frame.Id);
      stack_.pop_back();
    }
  }

  // Goes into Frame's next subfolder, unless it is gone, unreadable or a folder that holds it.
  void Descend(TFrame& Frame) {
    const std::string name = std::move(Frame.Subfolders.back());
    Frame.Subfolders.pop_back();
    const std::string relative = Frame.Relative.empty() ? name : Frame.Relative + '/' + name;
    if (TNamesLoader::BeforeOpeningFolder) TNamesLoader::BeforeOpeningFolder(Shown(relative));
    Platform::FileDescriptor opened(OpenSubfolder(current_.Get(), name.c_str()));
    if (opened.Get() < 0) {
      const int error = errno;
      if (error == ENOENT || error == ELOOP || error == ENOTDIR)
        problems_.push_back("The folder \"" + Shown(relative) +
                            "\" was removed or replaced while the names were loading; no name "
                            "was added from it.");
      else
        Unreadable(relative, error);
      return;
    }
    TFrame next;
    next.Relative = relative;
    if (!IdOf(opened.Get(), next.Id)) return Unreadable(relative, errno);
    if (walking_.count(next.Id) != 0) {
      problems_.push_back("The folder \"" + Shown(relative) +
                          "\" is a folder that holds it; it was not walked again.");
      return;
    }
    if (!ReadFrame(opened.Get(), next)) return;
    walking_.insert(next.Id);
    stack_.push_back(std::move(next));
    current_ = std::move(opened);
  }

  const std::string& root_path_;
  std::string top_, prefix_;
  bool hidden_;
  std::vector<TNameEntry>& entries_;
  std::vector<std::string>& problems_;
  const std::atomic<bool>& cancelled_;
  std::atomic<std::size_t>& loaded_;
  Platform::FileDescriptor root_, current_;
  std::vector<TFrame> stack_;
  std::set<TFolderId> walking_;  // the folders of the stack: none is walked twice
};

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

std::function<void(const std::string&)> TNamesLoader::BeforeOpeningFolder;

void TNamesLoader::Gather(const std::string& Path, const TOptions& Options,
                          std::vector<TNameEntry>& Entries, std::vector<std::string>& Problems,
                          const std::atomic<bool>& Cancelled, std::atomic<std::size_t>& Loaded) {
  struct stat info {};
  if (stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    if (Options.Subfolders)
      TTreeWalk(Path, Options.Hidden, Entries, Problems, Cancelled, Loaded).Run();
    else
      ListFolder(Path, Entries, Problems, Cancelled, Loaded, Options.Hidden);
    return;
  }
  Gather(Path, Entries, Problems, Cancelled, Loaded);
}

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
    : TNamesLoader(std::move(Paths), std::move(Pasted), TOptions{false, true},
                   std::move(Finished)) {}

TNamesLoader::TNamesLoader(std::vector<std::string> Paths, std::string Pasted, TOptions Options,
                           TNotify Finished)
    : state_(std::make_shared<TState>()) {
  state_->Paths = std::move(Paths);
  state_->Pasted = std::move(Pasted);
  state_->Options = Options;
  state_->Notify = std::move(Finished);
  std::thread([state = state_] {
    TResult result;
    try {
      std::vector<TNameEntry> entries;
      for (const std::string& path : state->Paths) {
        if (state->Cancelled) break;
        Gather(path, state->Options, entries, result.Problems, state->Cancelled, state->Loaded);
      }
      SplitPasted(state->Pasted, entries, state->Cancelled, state->Loaded);
      // Made ready here as the model keeps them, so that the GUI thread only moves them in.
      if (!state->Cancelled) result.Names = MakeNameBatch(std::move(entries));
    } catch (...) {
      result.Problems.push_back("There was not enough memory to load the names.");
      result.Names = TNameBatch();
    }
#ifdef __GLIBC__
    // The entries' memory, freed above, goes back to the system rather than staying resident.
    malloc_trim(0);
#endif
    std::lock_guard<std::mutex> lock(state->Mutex);
    result.Cancelled = state->Cancelled;
    if (result.Cancelled) result.Names = TNameBatch();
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
