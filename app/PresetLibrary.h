#pragma once

// The presets that both windows offer (Tester/Presets.h): the tester's "Presets" menu and the
// Names window's "Preset:" box read one library, loaded on a thread of its own so that reading
// the preset folders never holds the GUI thread up. It is read again when a preset folder or one
// of its presets changes, and when a window asks for it (Refresh); Loaded tells the readers that
// it changed.

#include <QFileSystemWatcher>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Tester/Presets.h"

class TPresetLibrary : public QObject {
  Q_OBJECT

 public:
  // ShippedFolders gives the folders of the shipped presets (Presets::ShippedFolders); it is
  // asked on the GUI thread before each load. The first load starts at once.
  using TFolders = std::function<std::vector<std::string>()>;
  explicit TPresetLibrary(TFolders ShippedFolders, QObject* Parent = nullptr);
  ~TPresetLibrary() override;

  // The folders of the shipped presets, as the loads read them.
  std::vector<std::string> ShippedFolders() const {
    return folders_ ? folders_() : std::vector<std::string>();
  }
  // The newest library loaded; empty until the first load has ended.
  const Presets::Library& Current() const { return library_; }
  // Reads the presets again on the library's thread; Loaded follows.
  void Refresh();
  // Reads the presets again on the calling thread, at once (before a preset is written, so
  // that it keeps what the disk holds); Loaded follows. Raises what Presets::Load raises.
  void LoadNow();
  // Whether a load asked for has not ended yet.
  bool Loading() const { return load_ != nullptr; }
  // Waits until every load asked for has ended and its library is current (for tests and for
  // readers that cannot go on without it); false when TimeoutMs passed first.
  bool WaitLoaded(int TimeoutMs = 60000);

 signals:
  // The library was read again (it may hold the same presets).
  void Loaded();

 private:
  struct TLoad;  // one load on the library's thread
  void Start();
  void Finish();
  void Watch();

  TFolders folders_;
  std::shared_ptr<TLoad> load_;  // the load under way, if any
  std::thread thread_;
  bool again_ = false;        // asked for while a load was under way: one more follows it
  std::uint64_t asked_ = 0;   // the newest load asked for
  std::uint64_t loaded_ = 0;  // the load whose library is current
  Presets::Library library_;
  QFileSystemWatcher watcher_;  // the preset folders and files
};
