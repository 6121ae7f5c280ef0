// The real window and tray on simulated services: a recording card, a virtual clock, a settings
// file in a fresh folder, a process that records its end.
#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "main/app/main_form.hpp"
#include "main/settings/profile_file.hpp"
#include "platform/linux/app/app_icon_qt.hpp"
#include "platform/linux/app/main_window_qt.hpp"
#include "platform/linux/app/pictures_qt.hpp"
#include "platform/linux/app/tray_qt.hpp"
#include "platform/sim/sim_port.hpp"
#include "platform/sim/sim_services.hpp"
#include "platform/sim/virtual_clock.hpp"

namespace kw::test {

struct RigOptions {
    std::string arguments = "NOHIDE";
    bool trayAvailable = false;
    TrayBackend backend = TrayBackend::XEmbed;
    double dotsPerInch = 96;
    std::string settings;  // the settings file before the start, empty for none
    CardWay way{CardWay::Kind::Hardware, 0x378, "/dev/parport0"};  // the card's from the start
};

class FrontEndRig {
public:
    explicit FrontEndRig(const RigOptions& o = {})
        : shell(o.backend),
          form({port, clock, profile, process, instance, shell, pictures, dialog, report},
               MainEnvironment{{folder.path().toStdString(), "kanalwerk", o.arguments},
                               kLinuxNaming,
                               {1, 2, kIconHandle, kMarkedIconHandle},
                               o.trayAvailable}),
          window(form, o.dotsPerInch) {
        if (!o.settings.empty()) {
            QFile file(settingsFile());
            if (file.open(QIODevice::WriteOnly))
                file.write(o.settings.data(), qint64(o.settings.size()));
        }
        shell.attach(form, window);
        port.way = o.way;
        form.load();
    }

    QString settingsFile() const { return folder.filePath("kanalwerk.dat"); }
    QByteArray settingsText() const {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    template <typename W>
    W* control(ControlId id, int index = -1) const {
        return qobject_cast<W*>(window.control(id, index));
    }
    int px(int twips) const { return window.pixels(twips); }

    // Focus changes reach widgets of the active window only.
    bool activate() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QTemporaryDir folder;
    sim::VirtualClock clock;
    sim::SimPort port{&clock};
    ProfileFileStore profile{windows1252()};  // as the Linux program holds it
    sim::SimProcess process;
    sim::SimInstance instance;
    TrayQt shell;
    PicturesQt pictures;
    sim::SimDialog dialog;
    sim::SimReport report;
    MainForm form;
    MainWindowQt window;
};

}  // namespace kw::test

// Data rows name their control by id.
Q_DECLARE_METATYPE(kw::ControlId)
