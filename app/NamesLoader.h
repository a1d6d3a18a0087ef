#pragma once

// Gathers names from paths and pasted text away from the GUI thread: a folder gives its entries
// (not recursive), a file gives itself, pasted text one name a line. Each name is converted to the
// code page on the way (MakeNameEntry), so that a folder of 200,000 entries costs the GUI thread
// one insertion.
//
//   TNamesLoader loader({"/films"}, "", [] { /* post "finished" to the GUI thread */ });
//   ... loader.Loaded() for progress, loader.Cancel() to stop ...
//   TNamesLoader::TResult result = loader.Take();  // once Finished()
//
// A folder that cannot be read adds no name and gives a problem that says why. Destroying the
// loader cancels it without waiting: its thread ends on its own.
//
// With TOptions::Subfolders a folder gives the names of everything in it and in its subfolders
// that is not a folder, each with its folder relative to the one added. The walk goes through
// open folders (openat with O_NOFOLLOW), one folder open at a time, without recursion: a
// symbolic link is a name and never walked into, so a loop of links ends; a subfolder that cannot
// be read, or that goes away meanwhile, gives a problem and the rest loads. Names that begin with
// a dot are left out of every folder's entries (and hidden subfolders are not walked) unless
// TOptions::Hidden; a path given itself is always kept.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/NameListTypes.h"

class TNamesLoader {
 public:
  // Called on the loader's thread when it has finished (also after Cancel): it must only post.
  using TNotify = std::function<void()>;

  struct TOptions {
    bool Subfolders = false;  // a folder gives the names of its whole tree
    bool Hidden = false;      // entries whose names begin with a dot are kept
  };

  struct TResult {
    TNameBatch Names;                   // in the order of the paths; a folder's sorted by name
    std::vector<std::string> Problems;  // one sentence each, UTF-8
    bool Cancelled = false;
  };

  // Gathers the names of Paths, then one name a line of Pasted (UTF-8; CR LF or LF between the
  // lines, empty lines left out).
  TNamesLoader(std::vector<std::string> Paths, std::string Pasted, TNotify Finished);
  TNamesLoader(std::vector<std::string> Paths, std::string Pasted, TOptions Options,
               TNotify Finished);
  ~TNamesLoader();
  TNamesLoader(const TNamesLoader&) = delete;
  TNamesLoader& operator=(const TNamesLoader&) = delete;

  // Names found so far.
  std::size_t Loaded() const;
  bool Finished() const;
  // Stops at the next entry; the result then holds no names.
  void Cancel();
  // The result, once Finished() (empty before).
  TResult Take();

  // The names of one source, on the caller's thread (also used by the loader's thread).
  static void Gather(const std::string& Path, std::vector<TNameEntry>& Entries,
                     std::vector<std::string>& Problems, const std::atomic<bool>& Cancelled,
                     std::atomic<std::size_t>& Loaded);
  static void Gather(const std::string& Path, const TOptions& Options,
                     std::vector<TNameEntry>& Entries, std::vector<std::string>& Problems,
                     const std::atomic<bool>& Cancelled, std::atomic<std::size_t>& Loaded);

  // Called on the loader's thread before it opens each subfolder of a tree, with the path it
  // opens (for tests: a subfolder can be changed right before it is opened). Set it before a
  // loader starts and clear it after the loader has finished.
  static std::function<void(const std::string& Folder)> BeforeOpeningFolder;

  struct TState;

 private:
  std::shared_ptr<TState> state_;
};
