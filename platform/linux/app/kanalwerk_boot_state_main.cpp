// The package's boot step: puts the stored default start state of one settings file on the card
// when the parallel port appears, before anyone logs in, and says on standard output (the
// journal, under systemd) what it wrote. No toolkit and no display: it runs at boot as root.
#include <cstdio>
#include <iostream>
#include <string>

#include "main/app/boot_state.hpp"
#include "main/port/port_policy.hpp"
#include "main/settings/profile_file.hpp"
#include "main/settings/settings.hpp"
#include "main/text/cp1252.hpp"
#include "platform/linux/file_replace_linux.hpp"
#include "platform/linux/port_linux.hpp"
#include "platform/linux/report_linux.hpp"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::cerr << "usage: kanalwerk-boot-state /path/to/kanalwerk.dat\n";
        return 2;
    }
    const std::string file = argv[1];
    kw::FileReplaceLinux files;
    kw::ProfileFileStore store(kw::windows1252(), files);
    kw::ReportLinux report("kanalwerk-boot-state");
    store.reportTo(report);
    kw::Settings settings(store);
    const kw::BootState state = kw::bootState(settings, file);
    if (!state.address) {
        std::cout << "boot state: the port \"" << state.portText << "\" of " << file
                  << " names no address: nothing written\n";
        return 1;
    }
    kw::PortLinux driver;
    // The notes on the way taken go to the journal; the simulated card's display does not: at
    // boot it would read as a byte on the card, which is not there.
    kw::PortPolicy port(
        driver, report,
        [](const std::string& line) {
            if (!line.starts_with("card ")) std::cerr << line << '\n';
        },
        false);
    port.writePort(*state.address, state.byte);
    const std::string where = kw::addressHex(*state.address);
    if (port.way() != kw::PortPolicy::Way::Hardware) {
        std::cout << "boot state: nothing written for " << file << ": no parallel port reached at "
                  << where << '\n';
        return 1;
    }
    std::cout << "boot state: " << static_cast<int>(state.byte) << " written to the port at "
              << where << " through " << driver.wayName() << ", the stored default start state of "
              << file << '\n';
    return std::fflush(stdout) == 0 ? 0 : 1;
}
