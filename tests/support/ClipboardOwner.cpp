// An owner of the X clipboard for the tests under a real X server: it takes the CLIPBOARD selection
// with a text and writes one line for each request it is sent, so that a test can tell whether a
// program asked the clipboard anything, and what.
//
//   ClipboardOwner [text]
//
// Output, one line each, flushed at once: "OWNER" once the selection is its own, "REQUEST <target
// atom>" for every request (TARGETS asks the formats, UTF8_STRING or STRING the data), "LOST" when
// another client took the selection (it then ends).

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const char *text = argc > 1 ? argv[1] : "clipboard text";
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "ClipboardOwner: no X display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fprintf(stderr, "ClipboardOwner: the clipboard was not given\n");
        return 1;
    }
    std::printf("OWNER\n");
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) {
            std::printf("LOST\n");
            std::fflush(stdout);
            return 0;
        }
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent &request = event.xselectionrequest;
        char *name = XGetAtomName(display, request.target);
        std::printf("REQUEST %s\n", name ? name : "?");
        std::fflush(stdout);
        if (name)
            XFree(name);

        XEvent reply{};
        XSelectionEvent &notify = reply.xselection;
        notify.type = SelectionNotify;
        notify.display = display;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        notify.property = request.property != None ? request.property : request.target;
        if (request.target == targets) {
            Atom offered[] = {targets, utf8, XA_STRING};
            XChangeProperty(display, request.requestor, notify.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(offered), 3);
        } else if (request.target == utf8 || request.target == XA_STRING) {
            XChangeProperty(display, request.requestor, notify.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)));
        } else {
            notify.property = None;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }
}
