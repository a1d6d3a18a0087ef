#pragma once

// Where a second window goes so that it covers none of the first one, and where a window that
// remembers its place goes back to in a later session.

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>

// The top left corner for a window of Size beside the window at Main, within Room (the screen's
// available area): to its right when Room has space there, else to its left, else below, else
// above; when no side has space, on the side with the most, kept inside Room. Gap pixels stay
// between the two.
QPoint PlaceBeside(const QRect& Main, const QSize& Size, const QRect& Room, int Gap = 8);

// Where a window left at Saved (its geometry without the frame) in an earlier session goes back
// to, given the available areas of the screens there are now (Rooms) and the frame that the
// window system puts round it: onto the screen whose area holds the most of the framed window,
// made no larger than that area and moved into it, frame and all. Nothing when no screen holds
// any of it (the screen it was on is gone): the window then takes its default place.
std::optional<QRect> PlaceBack(const QRect& Saved, const QList<QRect>& Rooms,
                               const QMargins& Frame = QMargins());

// A window's place (its geometry without the frame), kept between sessions as the file Name in
// the user's state folder (Platform::ProgramStateFolder), beside the tester's other state.
//
// The file is one line of text: "window X Y WIDTH HEIGHT". The state folder is opened and checked
// as for the tester's other state (Platform::OpenProgramStateFolder), and the file reached through
// it: read only when it is a regular file of the user's own, not a link; written as a new file
// that then takes the name's place, so that nothing is ever written through a link. A file that
// cannot be read, is another user's, or does not hold a place is ignored without a word: nothing,
// and the window takes its default place. Saving never fails aloud either: a place not kept is
// only a place not remembered.
std::optional<QRect> ReadWindowPlace(const std::string& Name);
void SaveWindowPlace(const std::string& Name, const QRect& Place);

// The text of a place file, and the place in such a text (nothing when it does not hold one).
std::string WindowPlaceText(const QRect& Place);
std::optional<QRect> ParseWindowPlace(const std::string& Text);
