#include "app/WindowPlacement.h"

#include <algorithm>
#include <array>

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
