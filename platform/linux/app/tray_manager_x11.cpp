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

}  // namespace
#endif

TrayManagerX11::TrayManagerX11(std::function<void()> onAppeared)
    : onAppeared_(std::move(onAppeared)) {
#ifdef KW_HAVE_XCB
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    manager_ = intern(c, "MANAGER");
    const int screens = xcb_setup_roots_length(xcb_get_setup(c));
    for (int n = 0; n < screens; ++n)
        if (const std::uint32_t a = intern(c, "_NET_SYSTEM_TRAY_S" + std::to_string(n)))
            selections_.push_back(a);
#endif
    install();
}

TrayManagerX11::TrayManagerX11(std::function<void()> onAppeared, std::uint32_t managerAtom,
                               std::vector<std::uint32_t> traySelections)
    : onAppeared_(std::move(onAppeared)),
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

bool TrayManagerX11::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef KW_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !message || !watching()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != manager_) return false;
    const std::uint32_t selection = client->data.data32[1];
    if (std::find(selections_.begin(), selections_.end(), selection) == selections_.end())
        return false;
    QTimer::singleShot(0, QCoreApplication::instance(), [report = onAppeared_] {
        if (report) report();
    });
#else
    (void)eventType;
    (void)message;
#endif
    return false;
}

}  // namespace kw
