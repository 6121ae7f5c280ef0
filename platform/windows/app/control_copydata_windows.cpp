#include "platform/windows/app/control_copydata_windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "main/app/main_form.hpp"
#include "platform/windows/app/control_protocol_windows.hpp"
#include "platform/windows/window_proc_windows.hpp"

namespace kw {
namespace {

using namespace copydata;

ControlReceiverWindows* g_receiver = nullptr;

}  // namespace

ControlReceiverWindows::ControlReceiverWindows(MainForm& form, HWND main)
    : form_(form), main_(main) {
    g_receiver = this;
    previous_ = exchangeWindowProc(main_, reinterpret_cast<LONG_PTR>(&proc));
}

ControlReceiverWindows::~ControlReceiverWindows() {
    if (previous_ && IsWindow(main_)) exchangeWindowProc(main_, previous_);
    g_receiver = nullptr;
}

LRESULT CALLBACK ControlReceiverWindows::proc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    ControlReceiverWindows* r = g_receiver;
    if (!r) return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_COPYDATA && lParam)
        return r->copyData(reinterpret_cast<HWND>(wParam),
                           *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    return CallWindowProcA(reinterpret_cast<WNDPROC>(r->previous_), hwnd, message, wParam, lParam);
}

LRESULT ControlReceiverWindows::copyData(HWND sender, const COPYDATASTRUCT& data) {
    if (!windowOfThisUser(sender)) return kRefused;
    const std::string text(data.lpData ? static_cast<const char*>(data.lpData) : "",
                           data.lpData ? data.cbData : 0);
    // A token goes stale with the call that waits for it.
    const DWORD now = GetTickCount();
    std::erase_if(pending_, [now](const Pending& p) { return now - p.issued > kCallTimeoutMs; });
    if (data.dwData == kHello) return hello(sender, text);
    if (data.dwData == kCommands) return commands(sender, text);
    return 0;
}

LRESULT ControlReceiverWindows::hello(HWND sender, const std::string& nonce) {
    if (!isSecret(nonce)) return kRefused;
    const std::string token = newToken();
    if (token.empty()) return kRefused;
    // Only the sender that chose a nonce knows it: greeting with it again replaces its own token.
    std::erase_if(pending_, [&nonce](const Pending& p) { return p.nonce == nonce; });
    if (pending_.size() >= kPendingMax) pending_.erase(pending_.begin());
    pending_.push_back({nonce, token, sender, GetTickCount()});
    LRESULT ignored = 0;
    if (send(sender, main_, kToken, nonce + '\n' + token, ignored)) return kTaken;
    // Other greetings may have come while the token was on its way: found again by its nonce.
    std::erase_if(pending_, [&token](const Pending& p) { return p.token == token; });
    return kRefused;
}

LRESULT ControlReceiverWindows::commands(HWND sender, const std::string& text) {
    // One token, one message, from the window it went to. A message that fits no pending token
    // leaves every token as it was: a stranger cannot cancel a script's commands.
    const std::size_t head = 2 * kSecretLength + 2;
    if (text.size() < head + 1 || text[kSecretLength] != '\n' || text[head - 1] != '\n')
        return kRefused;
    const auto match = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.sender == sender && opensWith(text, p.nonce + '\n' + p.token);
    });
    if (match == pending_.end()) return kRefused;
    // Gone before anything is sent: the sends below let other messages in meanwhile.
    pending_.erase(match);
    const bool query = text[head] == '1';
    const ControlSwitches control = controlSwitches(std::string_view(text).substr(head + 1));
    if (!control.error.empty()) return kBadSwitch;
    // Each -query is answered at its place among the commands, one answer each.
    const std::string nonce = text.substr(0, kSecretLength);
    const bool all = runInOrder(
        control,
        [this](const ControlCommand& command) { return form_.controlAdmission.admit(command); },
        [&] {
            LRESULT ignored = 0;
            return !query || send(sender, main_, kAnswer,
                                  nonce + '\n' + queryText(relayState(form_)), ignored);
        });
    return all ? kTaken : kRefused;
}

}  // namespace kw
