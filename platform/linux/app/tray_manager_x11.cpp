/*
 * Watches raw X11 events for the tray area. The constructor collects the atoms and the present
 * owners, then installs the object as an event filter; nativeEventFilter() matches client messages
 * against selections_ and destroyed windows against owners_. Both kinds of news go through
 * report(), which delays the callback to a later turn of the event loop.
 */
#include "platform/linux/app/tray_manager_x11.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <string>

#ifdef KW_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace kw {

#ifdef KW_HAVE_XCB
namespace {

std::uint32_t intern(xcb_connection_t* c, const std::string& name) {
    const auto cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const std::uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// 0 stands for both no owner and a failed request; the callers treat them alike.
std::uint32_t ownerOf(xcb_connection_t* c, std::uint32_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const std::uint32_t owner = reply ? reply->owner : 0;
    std::free(reply);
    return owner;
}

}  // namespace
#endif

TrayManagerX11::TrayManagerX11(std::function<void()> onAppeared, std::function<void()> onGone)
    : onAppeared_(std::move(onAppeared)), onGone_(std::move(onGone)) {
#ifdef KW_HAVE_XCB
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    auto* c = x11 ? x11->connection() : nullptr;
    // manager_ stays 0 here, so watching() is false and the filter is not installed.
    if (!c) return;
    connection_ = c;
    manager_ = intern(c, "MANAGER");
    const int screens = xcb_setup_roots_length(xcb_get_setup(c));
    for (int n = 0; n < screens; ++n)
        if (const std::uint32_t a = intern(c, "_NET_SYSTEM_TRAY_S" + std::to_string(n)))
            selections_.push_back(a);
    // An area that is already up announced itself earlier, so its owner is looked up now;
    // otherwise its end would go unnoticed.
    for (const std::uint32_t selection : selections_)
        follow(ownerOf(c, selection));
#endif
    install();
}

// connection_ stays null here: present() answers false, and follow() records owners without asking
// the server for their events.
TrayManagerX11::TrayManagerX11(std::function<void()> onAppeared, std::uint32_t managerAtom,
                               std::vector<std::uint32_t> traySelections,
                               std::function<void()> onGone)
    : onAppeared_(std::move(onAppeared)),
      onGone_(std::move(onGone)),
      manager_(managerAtom),
      selections_(std::move(traySelections)) {
    install();
}

void TrayManagerX11::install() {
    if (watching() && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayManagerX11::~TrayManagerX11() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TrayManagerX11::present() const {
#ifdef KW_HAVE_XCB
    auto* c = static_cast<xcb_connection_t*>(connection_);
    if (!c) return false;
    return std::any_of(selections_.begin(), selections_.end(),
                       [c](std::uint32_t selection) { return ownerOf(c, selection) != 0; });
#else
    return false;
#endif
}

// One window may own the selections of two screens; it is listed once, so its end is reported
// once.
void TrayManagerX11::follow(std::uint32_t owner) {
    if (owner == 0 || std::find(owners_.begin(), owners_.end(), owner) != owners_.end()) return;
    owners_.push_back(owner);
#ifdef KW_HAVE_XCB
    // Its destruction is how the area's end shows: nothing is sent when a panel crashes. Qt
    // asks the same of this window for its own icon, on the same connection.
    if (auto* c = static_cast<xcb_connection_t*>(connection_)) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, owner, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
#endif
}

void TrayManagerX11::report(const std::function<void()>& what) {
    // The lambda holds a copy of the callback, so it can still run if this object is gone by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [what] {
        if (what) what();
    });
}

bool TrayManagerX11::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef KW_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !message || !watching()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by a client, as MANAGER messages are: 0xA1 & 0x7F gives
    // 0x21, which is XCB_CLIENT_MESSAGE.
    const auto type = event->response_type & 0x7F;
    if (type == XCB_DESTROY_NOTIFY) {
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        const auto it = std::find(owners_.begin(), owners_.end(), destroyed->window);
        if (it == owners_.end()) return false;
        // Forgotten at once, since the server may later give the same id to a new window.
        owners_.erase(it);
        report(onGone_);
        return false;
    }
    if (type != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != manager_) return false;
    // A MANAGER message carries a timestamp, the selection atom and the owner's window, in that
    // order.
    const std::uint32_t selection = client->data.data32[1];
    if (std::find(selections_.begin(), selections_.end(), selection) == selections_.end())
        return false;
    follow(client->data.data32[2]);
    report(onAppeared_);
#else
    (void)eventType;
    (void)message;
#endif
    return false;
}

}  // namespace kw
