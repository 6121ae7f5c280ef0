// Kanalwerk on Windows: chooses the services, hands them to the form model and runs the message
// loop. The program ends only through the model's shutdown, whatever asks for it.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include "main/ui/main_form.hpp"
#include "platform/windows/app/dialog_windows.hpp"
#include "platform/windows/app/form_bindings_windows.hpp"
#include "platform/windows/app/form_input_windows.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/app/pictures_windows.hpp"
#include "platform/windows/app/tray_windows.hpp"
#include "platform/windows/instance_windows.hpp"
#include "platform/windows/message_loop_windows.hpp"
#include "platform/windows/port_windows.hpp"
#include "platform/windows/process_windows.hpp"
#include "platform/windows/profile_windows.hpp"
#include "platform/windows/report_windows.hpp"
#include "platform/windows/timer_windows.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The file dialog and the picture loader are COM underneath.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    const kw::ProgramIdentity identity = kw::ProgramIdentityWindows();
    kw::ReportWindows report;
    kw::PortWindows port(report, kw::SayWindows);
    kw::TimerWindows timers;
    kw::ProfileStoreWindows profile;
    kw::ProcessWindows process;
    kw::InstanceWindows single;
    kw::MainWindowWindows window(instance);
    kw::TrayWindows shell(window, report);
    kw::PictureWindows pictures;
    kw::FileDialogWindows dialog;
    dialog.setOwner(window.main());
    dialog.setTimers(&timers);
    window.setTimers(&timers);

    const kw::WindowHandles handles{reinterpret_cast<std::uintptr_t>(window.main()),
                                    reinterpret_cast<std::uintptr_t>(window.tray()),
                                    reinterpret_cast<std::uintptr_t>(window.icon())};
    kw::MainForm form({port, timers, profile, process, single, shell, pictures, dialog, report},
                      {identity, kw::kWindowsNaming, handles});
    kw::BindFormWindows(form, window);
    shell.attach(form);
    kw::FormInputWindows input(form, window);
    // The hook component sits on the window from its creation; the start-up configures it.
    window.subclass();
    input.load();
    if (form.ended()) return 0;  // another instance runs

    kw::RunMessageLoop(&timers, window.main());
    // Nothing in the program quits the loop; should the session do it, the shutdown still runs.
    form.unload();
    return 0;
}
