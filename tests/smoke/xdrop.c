/* Drops files onto an X11 window as a file manager does, through the XDND protocol: enter,
   position, drop, then hands over the text/uri-list when the window asks for it, and waits for
   the window to say it has finished.
   Usage: xdrop WINDOW-ID X Y URI...   (X, Y inside the window). Needs DISPLAY.
   Exit status: 0 the window took the drop, 1 it refused it or did not answer, 2 usage. */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* The helpers below all work through this connection and these atoms, so main opens the display
   and looks up the atoms before it calls any of them. The server assigns atom numbers, which is
   why they are fetched on each run. */
static Display* display;
static Atom XdndAware, XdndEnter, XdndPosition, XdndStatus, XdndDrop, XdndFinished, XdndLeave,
    XdndSelection, XdndActionCopy, UriList;

static void Send(Window Target, Atom Type, long L0, long L1, long L2, long L3, long L4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = Target;
  event.xclient.message_type = Type;
  /* Format 32 makes the server treat the data as five 32-bit values, although Xlib keeps each one
     in a long. */
  event.xclient.format = 32;
  event.xclient.data.l[0] = L0;
  event.xclient.data.l[1] = L1;
  event.xclient.data.l[2] = L2;
  event.xclient.data.l[3] = L3;
  event.xclient.data.l[4] = L4;
  XSendEvent(display, Target, False, NoEventMask, &event);
  XFlush(display);
}

/* The next event, or 0 when none came within the deadline. */
static int NextEvent(XEvent* Event, time_t Deadline) {
  /* XPending also counts events Xlib has already read into its own queue; waiting on the socket
     alone could sleep while one of them is ready. The 100 ms limit on select brings the loop back
     to check the deadline, which counts whole seconds: ten seconds ahead means a wait of between
     ten and eleven. */
  while (!XPending(display)) {
    if (time(NULL) > Deadline) return 0;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(display), &fds);
    struct timeval wait = {0, 100000};
    select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
  }
  XNextEvent(display, Event);
  return 1;
}

/* Answers a request for the dragged data. */
static void AnswerSelection(const XSelectionRequestEvent* Request, const char* Data) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = Request->requestor;
  reply.xselection.selection = Request->selection;
  reply.xselection.target = Request->target;
  reply.xselection.time = Request->time;
  /* None tells the requestor that the conversion was refused. It gets a reply in either case, so
     it is not left waiting. */
  reply.xselection.property = None;
  if (Request->target == UriList && Request->property != None) {
    /* The data must be in the property before the notification goes out, because the requestor
       reads it on receiving that event. */
    XChangeProperty(display, Request->requestor, Request->property, UriList, 8, PropModeReplace,
                    (const unsigned char*)Data, (int)strlen(Data));
    reply.xselection.property = Request->property;
  }
  XSendEvent(display, Request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s WINDOW-ID X Y URI...\n", argv[0]);
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xdrop: cannot open display\n");
    return 1;
  }
  Window target = (Window)strtoul(argv[1], NULL, 0);
  const int x = atoi(argv[2]), y = atoi(argv[3]);
  /* One byte for the final zero, then two per URI for CR LF: URIs of 9 and 10 characters need 1 +
     11 + 12 = 24 bytes. The zeroed buffer is an empty string, which the first strcat relies on. */
  size_t length = 1;
  for (int i = 4; i < argc; ++i) length += strlen(argv[i]) + 2;
  char* data = calloc(length, 1);
  for (int i = 4; i < argc; ++i) {
    strcat(data, argv[i]);
    strcat(data, "\r\n");
  }

  XdndAware = XInternAtom(display, "XdndAware", False);
  XdndEnter = XInternAtom(display, "XdndEnter", False);
  XdndPosition = XInternAtom(display, "XdndPosition", False);
  XdndStatus = XInternAtom(display, "XdndStatus", False);
  XdndDrop = XInternAtom(display, "XdndDrop", False);
  XdndFinished = XInternAtom(display, "XdndFinished", False);
  XdndLeave = XInternAtom(display, "XdndLeave", False);
  XdndSelection = XInternAtom(display, "XdndSelection", False);
  XdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
  UriList = XInternAtom(display, "text/uri-list", False);

  /* The protocol version that the window speaks. */
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* value = NULL;
  /* Stays 0 when the window lacks the property, which then counts as not taking drops. */
  long version = 0;
  if (XGetWindowProperty(display, target, XdndAware, 0, 1, False, AnyPropertyType, &type, &format,
                         &items, &after, &value) == Success &&
      value != NULL && items == 1) {
    /* Xlib returns format 32 items as an array of long, whatever the width of long. */
    version = ((long*)value)[0];
  }
  if (value != NULL) XFree(value);
  if (version < 3) {
    fprintf(stderr, "xdrop: the window does not take drops (XdndAware %ld)\n", version);
    return 1;
  }
  /* Both sides must speak the same version, so a newer window is addressed with 5, the highest
     used here. */
  if (version > 5) version = 5;

  /* Our own window: the source of the drag, and a server timestamp from a property change. */
  Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  /* The event mask must be set before the property changes, or no PropertyNotify would arrive.
     Appending zero bytes leaves the property's content alone but still produces the event with the
     server's time. */
  XSelectInput(display, source, PropertyChangeMask);
  XChangeProperty(display, source, XA_WM_NAME, XA_STRING, 8, PropModeAppend, NULL, 0);
  XEvent event;
  Time now = CurrentTime;
  /* One deadline covers both the wait for the timestamp and the whole exchange with the window. */
  const time_t deadline = time(NULL) + 10;
  while (now == CurrentTime && NextEvent(&event, deadline))
    if (event.type == PropertyNotify) now = event.xproperty.time;
  /* Ownership comes before the first drag message, since the window may ask for the data as soon
     as it knows of the drag. */
  XSetSelectionOwner(display, XdndSelection, source, now);

  Window child;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);

  /* The top byte holds the version, so 5 becomes 0x05000000. The lowest bit stays 0: the types
     offered fit in the message's three slots. */
  Send(target, XdndEnter, (long)source, version << 24, (long)UriList, None, None);
  /* The position is in root coordinates, x in the upper 16 bits and y in the lower: (300, 200)
     becomes 0x012C00C8. */
  Send(target, XdndPosition, (long)source, 0, ((long)rootX << 16) | rootY, (long)now,
       (long)XdndActionCopy);

  /* accepted is -1 until a status arrives, then 0 for refused or 1 for accepted. */
  int accepted = -1, finished = 0, dropped = 0;
  while (!finished && NextEvent(&event, deadline)) {
    if (event.type == SelectionRequest) {
      AnswerSelection(&event.xselectionrequest, data);
    } else if (event.type == ClientMessage && event.xclient.message_type == XdndStatus) {
      accepted = (event.xclient.data.l[1] & 1) != 0;
      /* Only the first status triggers the drop or the leave; later ones just update accepted. */
      if (!dropped) {
        dropped = 1;
        if (accepted) {
          Send(target, XdndDrop, (long)source, 0, (long)now, 0, 0);
        } else {
          Send(target, XdndLeave, (long)source, 0, 0, 0, 0);
          break;
        }
      }
    } else if (event.type == ClientMessage && event.xclient.message_type == XdndFinished) {
      finished = 1;
    }
  }
  /* Closing the connection destroys the source window and gives up the selection, so it has to
     wait until the exchange is over. */
  XCloseDisplay(display);
  free(data);
  if (accepted != 1) {
    fprintf(stderr, "xdrop: the window %s the drop\n",
            accepted == 0 ? "refused" : "did not answer");
    return 1;
  }
  if (!finished) {
    fprintf(stderr, "xdrop: the window did not finish the drop\n");
    return 1;
  }
  return 0;
}
