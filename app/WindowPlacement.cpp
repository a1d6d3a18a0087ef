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

namespace {

// A side of Main where a window may go: what Room has there, and the corner that a window of
// Size takes there.
struct TSide {
  int Space;    // what Room has on that side of Main, less the Gap
  bool Across;  // beside Main (left or right): Space is a width, else a height
  QPoint Place;
};

std::array<TSide, 4> SidesOf(const QRect& Main, const QSize& Size, const QRect& Room, int Gap) {
  // QRect's right() and bottom() are the last pixels inside.
  const int top =
      std::clamp(Main.top(), Room.top(), std::max(Room.top(), Room.bottom() + 1 - Size.height()));
  const int left =
      std::clamp(Main.left(), Room.left(), std::max(Room.left(), Room.right() + 1 - Size.width()));
  return {{
      {Room.right() - Main.right() - Gap, true, QPoint(Main.right() + 1 + Gap, top)},
      {Main.left() - Room.left() - Gap, true, QPoint(Main.left() - Gap - Size.width(), top)},
      {Room.bottom() - Main.bottom() - Gap, false, QPoint(left, Main.bottom() + 1 + Gap)},
      {Main.top() - Room.top() - Gap, false, QPoint(left, Main.top() - Gap - Size.height())},
  }};
}

int Need(const TSide& Side, const QSize& Size) {
  return Side.Across ? Size.width() : Size.height();
}

// Size made smaller on Side, to what Side and Room hold; empty when that is less than Least.
QSize ShrunkOn(const TSide& Side, const QSize& Size, const QSize& Least, const QRect& Room) {
  const QSize room =
      Side.Across ? QSize(Side.Space, Room.height()) : QSize(Room.width(), Side.Space);
  const QSize shrunk = Size.boundedTo(room);
  if (shrunk.width() < Least.width() || shrunk.height() < Least.height()) return QSize();
  return shrunk;
}

// The corner of a window of Size moved into Room, as far as Room holds it.
QPoint Inside(const QPoint& Place, const QSize& Size, const QRect& Room) {
  return QPoint(
      std::clamp(Place.x(), Room.left(), std::max(Room.left(), Room.right() + 1 - Size.width())),
      std::clamp(Place.y(), Room.top(), std::max(Room.top(), Room.bottom() + 1 - Size.height())));
}

}  // namespace

QPoint PlaceBeside(const QRect& Main, const QSize& Size, const QRect& Room, int Gap) {
  return FitBeside(Main, Size, Size, Room, Gap).topLeft();
}

QRect FitInside(const QRect& Frame, const QSize& Least, const QRect& Room) {
  if (Room.contains(Frame) || Room.isEmpty()) return Frame;
  QRect fitted = Frame;
  const int right = fitted.right() - Room.right(), bottom = fitted.bottom() - Room.bottom();
  if (right > 0)
    fitted.setWidth(fitted.width() - std::clamp(fitted.width() - Least.width(), 0, right));
  if (bottom > 0)
    fitted.setHeight(fitted.height() - std::clamp(fitted.height() - Least.height(), 0, bottom));
  fitted.setSize(fitted.size().boundedTo(Room.size()));
  fitted.moveLeft(std::clamp(fitted.left(), Room.left(), Room.right() + 1 - fitted.width()));
  fitted.moveTop(std::clamp(fitted.top(), Room.top(), Room.bottom() + 1 - fitted.height()));
  return fitted;
}

QRect FitBeside(const QRect& Main, const QSize& Size, const QSize& Least, const QRect& Room,
                int Gap) {
  const std::array<TSide, 4> sides = SidesOf(Main, Size, Room, Gap);
  for (const TSide& side : sides)
    if (side.Space >= Need(side, Size)) return QRect(side.Place, Size);
  // Smaller, on the side where the window keeps the most of itself.
  QRect best;
  for (const TSide& side : sides) {
    const QSize shrunk = ShrunkOn(side, Size, Least, Room);
    if (shrunk.isEmpty() ||
        1LL * shrunk.width() * shrunk.height() <= 1LL * best.width() * best.height())
      continue;
    const std::array<TSide, 4> fitted = SidesOf(Main, shrunk, Room, Gap);
    best = QRect(fitted[static_cast<std::size_t>(&side - sides.data())].Place, shrunk);
  }
  if (!best.isEmpty()) return best;
  // On top of Main: on the side with the most room, as little over Main as Room allows.
  const TSide* roomiest = &sides[0];
  for (const TSide& side : sides)
    if (side.Space - Need(side, Size) > roomiest->Space - Need(*roomiest, Size)) roomiest = &side;
  const QSize size = Size.boundedTo(Room.size());
  return QRect(Inside(roomiest->Place, size, Room), size);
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

std::optional<std::string> ReadStateFile(const std::string& Name, std::size_t MostBytes) {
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
    if (!Platform::ReadAll(file.Get(), text, MostBytes) || text.size() > MostBytes)
      return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;  // a state folder that is refused or cannot be opened
  }
}

void SaveStateFile(const std::string& Name, const std::string& Text) {
  try {
    Platform::MakeProgramStateFolder();
    const Platform::FileDescriptor folder = Platform::OpenProgramStateFolder();
    // A new file of the user's own, flushed, then put in the place of whatever is at Name: a link
    // there is replaced, never written through.
    const std::string temporary = "." + Name + "." + std::to_string(::getpid());
    ::unlinkat(folder.Get(), temporary.c_str(), 0);
    Platform::FileDescriptor file = Platform::CreateNewFile(folder.Get(), temporary);
    if (file.Get() < 0) return;
    (void)Platform::ReplaceWithNewFile(folder.Get(), Name, file, temporary, Text);
  } catch (const std::exception&) {
    // Not remembered: the window opens as it does the first time.
  }
}

std::optional<QRect> ReadWindowPlace(const std::string& Name) {
  const std::optional<std::string> text = ReadStateFile(Name, MostPlaceBytes);
  return text ? ParseWindowPlace(*text) : std::nullopt;
}

void SaveWindowPlace(const std::string& Name, const QRect& Place) {
  if (Place.isValid()) SaveStateFile(Name, WindowPlaceText(Place));
}
