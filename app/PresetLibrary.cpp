#include "app/PresetLibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <exception>
#include <mutex>
#include <utility>

struct TPresetLibrary::TLoad {
  std::uint64_t Generation = 0;
  std::vector<std::string> Folders;
  std::mutex Mutex;
  bool Done = false;
  Presets::Library Result;
  std::function<void()> Finished;  // posts to the GUI thread; cleared when the library goes
};

namespace {

Presets::Library LoadFrom(const std::vector<std::string>& Folders) {
  try {
    return Presets::Load(Folders);
  } catch (const std::exception&) {
    return {};  // no folder could be read: no preset to offer
  }
}

}  // namespace

TPresetLibrary::TPresetLibrary(TFolders ShippedFolders, QObject* Parent)
    : QObject(Parent), folders_(std::move(ShippedFolders)) {
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Refresh(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { Refresh(); });
  Refresh();
}

TPresetLibrary::~TPresetLibrary() {
  if (load_) {
    std::lock_guard<std::mutex> lock(load_->Mutex);
    load_->Finished = nullptr;
  }
  if (thread_.joinable()) thread_.join();
}

void TPresetLibrary::Refresh() {
  ++asked_;
  if (load_) {
    again_ = true;  // the load under way may have read the folders before they changed
    return;
  }
  Start();
}

void TPresetLibrary::Start() {
  if (thread_.joinable()) thread_.join();
  auto load = std::make_shared<TLoad>();
  load->Generation = asked_;
  load->Folders = folders_ ? folders_() : std::vector<std::string>();
  load->Finished = [this] {
    QMetaObject::invokeMethod(
        this, [this] { Finish(); }, Qt::QueuedConnection);
  };
  load_ = load;
  thread_ = std::thread([load] {
    Presets::Library library = LoadFrom(load->Folders);
    std::lock_guard<std::mutex> lock(load->Mutex);
    load->Result = std::move(library);
    load->Done = true;
    if (load->Finished) load->Finished();
  });
}

void TPresetLibrary::Finish() {
  if (!load_) return;
  {
    std::lock_guard<std::mutex> lock(load_->Mutex);
    if (!load_->Done) return;
  }
  std::shared_ptr<TLoad> load = std::move(load_);
  if (thread_.joinable()) thread_.join();
  // A library read on the GUI thread meanwhile (LoadNow) is newer than this one.
  if (load->Generation > loaded_) {
    library_ = std::move(load->Result);
    loaded_ = load->Generation;
  }
  if (std::exchange(again_, false)) Start();
  Watch();
  emit Loaded();
}

void TPresetLibrary::LoadNow() {
  library_ = Presets::Load(folders_ ? folders_() : std::vector<std::string>());
  // A load under way read the folders earlier: its library is dropped when it ends.
  loaded_ = ++asked_;
  again_ = false;
  Watch();
  emit Loaded();
}

bool TPresetLibrary::WaitLoaded(int TimeoutMs) {
  QDeadlineTimer deadline(TimeoutMs);
  while (load_) {
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(load_->Mutex);
      done = load_->Done;
    }
    if (done) {
      Finish();  // the end it posted finds nothing left to do
      continue;
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
  }
  return true;
}

// The folders, so that a preset added, removed or renamed is seen, and the presets' files, so
// that one written in place is.
void TPresetLibrary::Watch() {
  QStringList paths;
  std::vector<std::string> folders = folders_ ? folders_() : std::vector<std::string>();
  try {
    folders.insert(folders.begin(), Presets::UserFolder());
  } catch (const std::exception&) {
    // No user folder to watch: the shipped presets still are.
  }
  for (const std::string& folder : folders) paths << QFile::decodeName(folder.c_str());
  for (const Presets::Preset& preset : library_.Presets)
    paths << QFile::decodeName(preset.Path.c_str());
  for (const Presets::Error& problem : library_.Problems)
    paths << QFile::decodeName(problem.Path().c_str());
  QStringList existing;
  for (const QString& path : paths)
    if (!path.isEmpty() && QFileInfo::exists(path)) existing << path;
  const QStringList watched = watcher_.directories() + watcher_.files();
  if (!watched.isEmpty()) watcher_.removePaths(watched);
  if (!existing.isEmpty()) watcher_.addPaths(existing);
}
