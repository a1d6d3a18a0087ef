#include "app/WindowPlacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "Platform/FileDescriptor.h"
#include "Platform/ReplaceFile.h"
#include "Platform/StateFolder.h"

QPoint PlaceBeside(const QRect& Main, const QSize& Size, const QRect& Room, int Gap) {
  // QRect's right() and bottom() are the last pixels inside.
  const int top =
      std::clamp(Main.top(), Room.top(), std::max(Room.top(), Room.bottom() + 1 - Size.height()));
  const int left =
      std::clamp(Main.left(), Room.left(), std::max(Room.left(), Room.right() + 1 - Size.width()));
  struct TSide {
    int Space;  // what Room has on that side of Main
    int Need;   // what the window takes there
    QPoint Place;
  };
  const std::array<TSide, 4> sides = {{
      {Room.right() - Main.right(), Size.width() + Gap, QPoint(Main.right() + 1 + Gap, top)},
      {Main.left() - Room.left(), Size.width() + Gap,
       QPoint(Main.left() - Gap - Size.width(), top)},
      {Room.bottom() - Main.bottom(), Size.height() + Gap, QPoint(left, Main.bottom() + 1 + Gap)},
      {Main.top() - Room.top(), Size.height() + Gap,
       QPoint(left, Main.top() - Gap - Size.height())},
  }};
  for (const TSide& side : sides)
    if (side.Space >= side.Need) return side.Place;
  const TSide* roomiest = &sides[0];
  for (const TSide& side : sides)
    if (side.Space - side.Need > roomiest->Space - roomiest->Need) roomiest = &side;
  return QPoint(std::clamp(roomiest->Place.x(), Room.left(),
                           std::max(Room.left(), Room.right() + 1 - Size.width())),
                std::clamp(roomiest->Place.y(), Room.top(),
                           std::max(Room.top(), Room.bottom() + 1 - Size.height())));
}

std::optional<QRect> PlaceBack(const QRect& Saved, const QList<QRect>& Rooms,
                               const QMargins& Frame) {
  if (!Saved.isValid()) return std::nullopt;
  const QRect framed = Saved.marginsAdded(Frame);
  const QRect* best = nullptr;
  long long bestArea = 0;
  for (const QRect& room : Rooms) {
    const QRect common = room.intersected(framed);
    const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    if (area > bestArea) {
      best = &room;
      bestArea = area;
    }
  }
  if (best == nullptr) return std::nullopt;
  const QSize size = framed.size().boundedTo(best->size());
  // QRect's right() and bottom() are the last pixels inside.
  const int left = std::clamp(framed.left(), best->left(), best->right() + 1 - size.width());
  const int top = std::clamp(framed.top(), best->top(), best->bottom() + 1 - size.height());
  return QRect(QPoint(left, top), size).marginsRemoved(Frame);
}

namespace {

// Far beyond any screen: a number past it is damage, not a place.
constexpr long long FarthestPixel = 1000000;
// More than any place file holds.
constexpr std::size_t MostPlaceBytes = 256;

}  // namespace

std::string WindowPlaceText(const QRect& Place) {
  return "window " + std::to_string(Place.x()) + ' ' + std::to_string(Place.y()) + ' ' +
         std::to_string(Place.width()) + ' ' + std::to_string(Place.height()) + '\n';
}

std::optional<QRect> ParseWindowPlace(const std::string& Text) {
  std::string_view rest(Text);
  // One line, its line break written by hand as CR LF or LF.
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  constexpr std::string_view Prefix = "window ";
  if (rest.substr(0, Prefix.size()) != Prefix) return std::nullopt;
  rest.remove_prefix(Prefix.size());
  std::array<long long, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (rest.empty() || rest.front() != ' ') return std::nullopt;
      rest.remove_prefix(1);
    }
    const bool negative = !rest.empty() && rest.front() == '-' && i < 2;
    if (negative) rest.remove_prefix(1);
    std::size_t digits = 0;
    long long value = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      value = value * 10 + (rest[digits] - '0');
      if (value > FarthestPixel) return std::nullopt;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    rest.remove_prefix(digits);
    numbers[i] = negative ? -value : value;
  }
  if (!rest.empty() || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return QRect(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
               static_cast<int>(numbers[2]), static_cast<int>(numbers[3]));
}

std::optional<QRect> ReadWindowPlace(const std::string& Name) {
  try {
    if (Platform::CheckProgramStateFolder().empty()) return std::nullopt;
    const Platform::FileDescriptor folder = Platform::OpenProgramStateFolder();
    // Never through a link, never waiting for a writer, and only the user's own regular file.
    const Platform::FileDescriptor file(::openat(
        folder.Get(), Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid())
      return std::nullopt;
    std::string text;
    if (!Platform::ReadAll(file.Get(), text, MostPlaceBytes) || text.size() > MostPlaceBytes)
      return std::nullopt;
    return ParseWindowPlace(text);
  } catch (const std::exception&) {
    return std::nullopt;  // a state folder that is refused or cannot be opened
  }
}

void SaveWindowPlace(const std::string& Name, const QRect& Place) {
  if (!Place.isValid()) return;
  try {
    Platform::MakeProgramStateFolder();
    const Platform::FileDescriptor folder = Platform::OpenProgramStateFolder();
    // A new file of the user's own, flushed, then put in the place of whatever is at Name: a link
    // there is replaced, never written through.
    const std::string temporary = "." + Name + "." + std::to_string(::getpid());
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), temporary);
    if (file.Get() < 0) return;
    (void)Platform::ReplaceWithNewFile(folder.Get(), Name, file, temporary, WindowPlaceText(Place));
  } catch (const std::exception&) {
    // Not remembered: the window opens in its default place next time.
  }
}
