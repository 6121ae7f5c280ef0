/*
 * Adds or removes one atom in a window's _NET_WM_STATE. Both public functions find the xcb
 * connection through Qt, look up the two atoms, then choose by visibility: a hidden window has its
 * property rewritten here, a visible one goes through a message to the root window, since the
 * window manager keeps the property of a mapped window. Without xcb in the build both only return
 * false.
 */
#include "platform/linux/app/task_list_x11.hpp"

#include <QGuiApplication>
#include <QWidget>

#ifdef KW_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace kw {

#ifdef KW_HAVE_XCB
namespace {

// The 0 lets the server create an atom it does not know, so XCB_ATOM_NONE comes back only when the
// request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

// Reads the list, appends the atom and writes the list back, so the window's other states survive.
// A missing property or one of another type counts as an empty list.
void addToProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state, xcb_atom_t skip) {
    const auto cookie = xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 8 bytes at 4 each are two atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    }
    std::free(reply);
    for (xcb_atom_t a : atoms)
        if (a == skip) return;
    atoms.push_back(skip);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

void removeFromProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state, xcb_atom_t skip) {
    const auto cookie = xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        atoms.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    }
    std::free(reply);
    // Moves the atoms to keep to the front; an unchanged end means skip was not listed, and
    // nothing is written.
    const auto kept = std::remove(atoms.begin(), atoms.end(), skip);
    if (kept == atoms.end()) return;
    atoms.erase(kept, atoms.end());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

void askWindowManager(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state, xcb_atom_t skip,
                      std::uint32_t action = 1) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = state;
    event.data.data32[0] = action;  // _NET_WM_STATE_REMOVE 0, _NET_WM_STATE_ADD 1
    event.data.data32[1] = skip;
    event.data.data32[3] = 1;  // from a normal application
    // The two masks address the client that manages the root's children, which is the window
    // manager; the window concerned is named in event.window, not as the destination.
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

bool leaveOutOfTaskBar(QWidget* window) {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window) return false;
    xcb_connection_t* c = x11->connection();
    if (!c) return false;
    // winId() creates the native window if there is none yet, so a window not shown so far has an
    // id to carry the property.
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return false;
    if (window->isVisible())
        askWindowManager(c, w, state, skip);
    else
        addToProperty(c, w, state, skip);
    // xcb buffers requests; unflushed, this one might wait until something else is sent.
    xcb_flush(c);
    return true;
}

bool backIntoTaskBar(QWidget* window) {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window) return false;
    xcb_connection_t* c = x11->connection();
    if (!c) return false;
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return false;
    // The 0 selects removal in place of the default 1.
    if (window->isVisible())
        askWindowManager(c, w, state, skip, 0);
    else
        removeFromProperty(c, w, state, skip);
    xcb_flush(c);
    return true;
}

#else

bool leaveOutOfTaskBar(QWidget*) {
    return false;
}

bool backIntoTaskBar(QWidget*) {
    return false;
}

#endif

}  // namespace kw
