// Control switches of a second start, handed to the running main window with WM_COPYDATA. The
// window takes them only from a window of a process of the same user in the same session, and
// only after it has sent that window a token the sender must give back: a message that merely
// names someone else's window in its wParam learns no token and switches nothing. The wParam is
// only a claim, so each side also holds the other to a secret: the sender's nonce opens the
// token and the answer it is sent (nobody else can forge what -query prints), and the window
// keeps a token per nonce (nobody else can cancel a script's pending commands).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "main/app/control_switches.hpp"

namespace kw {

class MainForm;

// Sits on the main window (after its own subclassing) for the life of the program.
class ControlReceiverWindows {
public:
    ControlReceiverWindows(MainForm& form, HWND main);
    ~ControlReceiverWindows();
    ControlReceiverWindows(const ControlReceiverWindows&) = delete;
    ControlReceiverWindows& operator=(const ControlReceiverWindows&) = delete;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT copyData(HWND sender, const COPYDATASTRUCT& data);
    LRESULT hello(HWND sender, const std::string& nonce);
    LRESULT commands(HWND sender, const std::string& text);

    // A token handed out and not yet used: for the sender that chose the nonce, from the window
    // it named.
    struct Pending {
        std::string nonce;
        std::string token;
        HWND sender;
        DWORD issued;
    };

    MainForm& form_;
    HWND main_;
    LONG_PTR previous_ = 0;
    std::vector<Pending> pending_;
};

// Whether the window belongs to a process of this user in this session (not this process).
bool windowOfThisUser(HWND window);

// Whether this user's running Kanalwerk has a window that answers; false for a hung copy, and
// for a program of another account that holds the instance's name.
bool runningWindowAnswers();
// What a start says when the instance's name is held and nobody answers behind it: it ends
// without a window, and would otherwise seem lost. One line with its line end.
std::string nobodyAnswersLine();

// The exit code, as on Linux: 0 taken (and the query printed on standard output), 3 no running
// program of this user to reach, 1 refused. Failures are one line on standard error.
int handOverByCopyData(const ControlSwitches& control, const std::string& argumentText);

// A program without a console of its own writes into its starter's: standard output and error
// when they lead somewhere (a pipe, a file), else the parent's console when there is one. True
// when it attached to that console: a program that goes on to run must leave it again, or a
// Ctrl+C there would end it without its shutdown.
bool useParentConsole();
// Gives the console back and the standard handles as they were.
void leaveParentConsole();
// To a console in UTF-16, to a pipe or a file in UTF-8; a file that begins here gets the UTF-8
// mark first.
void writeConsole(const std::string& utf8, bool error);

}  // namespace kw
