// The X11 notification area coming and going: a new owner of the tray selection announces
// itself with a MANAGER message on the root window, and the owner's window is destroyed when
// the area goes (a panel that ends or crashes). Qt docks and undocks its icon by itself; the
// model still has to hear of it, as it hears of a restarted shell elsewhere.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

namespace kw {

class TrayManagerX11 : public QAbstractNativeEventFilter {
public:
    // The atoms of this X display; without X11 (or without xcb at build time) it never reports.
    explicit TrayManagerX11(std::function<void()> onAppeared, std::function<void()> onGone = {});
    // Given atoms, for a display of its own or none.
    TrayManagerX11(std::function<void()> onAppeared, std::uint32_t managerAtom,
                   std::vector<std::uint32_t> traySelections, std::function<void()> onGone = {});
    ~TrayManagerX11() override;
    TrayManagerX11(const TrayManagerX11&) = delete;
    TrayManagerX11& operator=(const TrayManagerX11&) = delete;

    bool watching() const { return manager_ != 0 && !selections_.empty(); }
    // Whether a notification area owns a tray selection now (asks the X server).
    bool present() const;

    // Reports after the event is handled, from the event loop: Qt docks its icon meanwhile.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void install();
    void follow(std::uint32_t owner);
    void report(const std::function<void()>& what);

    std::function<void()> onAppeared_;
    std::function<void()> onGone_;
    void* connection_ = nullptr;  // xcb_connection_t of the display, when there is one
    std::uint32_t manager_ = 0;
    std::vector<std::uint32_t> selections_;  // _NET_SYSTEM_TRAY_S<n>, one per screen
    std::vector<std::uint32_t> owners_;      // their owners' windows, as last heard of
};

}  // namespace kw
