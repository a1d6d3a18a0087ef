#pragma once

// Where a second window goes so that it covers none of the first one, and where a window that
// remembers its place goes back to in a later session.

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <optional>
#include <string>

// The top left corner for a window of Size beside the window at Main, within Room (the screen's
// available area): to its right when Room has space there, else to its left, else below, else
// above; when no side has space, on the side with the most, kept inside Room. Gap pixels stay
// between the two.
QPoint PlaceBeside(const QRect& Main, const QSize& Size, const QRect& Room, int Gap = 8);

// The place and size for a window of Size beside the window at Main, within Room, that may be
// made as small as Least: at its full size on the first side with room for it (right, left,
// below, above); else made smaller on the side where it keeps the most of its area, as long as
// it is still at least Least there; on top of Main only where no side has even that, then as on
// the roomiest side of PlaceBeside and no larger than Room. Always inside Room when Room can hold
// it at all. Size, Least and the result are the window's frame, decorations and all.
QRect FitBeside(const QRect& Main, const QSize& Size, const QSize& Least, const QRect& Room,
                int Gap = 8);

// A window's frame once the window manager has framed it, brought back inside Room where it
// sticks out (the frame that the window manager drew is larger than the one it was placed with):
// made smaller first, down to Least, where it sticks out past the right or bottom edge, so that
// it keeps its place beside another window; then moved in. Frame itself when Room holds it.
QRect FitInside(const QRect& Frame, const QSize& Least, const QRect& Room);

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

// The text of the state file Name, under the rules of a place file: nothing when the file cannot
// be read, is another user's, is not a regular file (a link among them) or holds more than
// MostBytes. A window's other state than its place is kept with these two.
std::optional<std::string> ReadStateFile(const std::string& Name, std::size_t MostBytes);
void SaveStateFile(const std::string& Name, const std::string& Text);

// The text of a place file, and the place in such a text (nothing when it does not hold one).
std::string WindowPlaceText(const QRect& Place);
std::optional<QRect> ParseWindowPlace(const std::string& Text);
