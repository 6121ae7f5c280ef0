// What the two programs say about themselves when asked as Linux users ask (--help, --version),
// before anything else runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kw {

// The one place of the version; the package build reads it from here.
inline constexpr std::string_view kVersion = "1.00";

inline constexpr std::string_view kKanalwerkHelp =
    "Aufruf: kanalwerk [-state:BYTE] [-wait] [NOHIDE]\n"
    "        kanalwerk [-on:K] [-off:K] [-toggle:K] [-allon] [-alloff] [-output:BYTE]\n"
    "                  [-pulse:K:MS] [-show] [-query]\n"
    "        kanalwerk --help | --version\n"
    "\n"
    "Kanalwerk schaltet die acht Relais einer Relaiskarte am Parallelport. Beim Start\n"
    "geht das Fenster in den Infobereich; ein Doppelklick auf das Symbol öffnet es,\n"
    "ebenso ein zweiter Start ohne Schalter zum Steuern.\n"
    "\n"
    "  -state:BYTE  beim Start diese Kanäle einschalten statt der gespeicherten\n"
    "               (Bitmaske, dezimal oder mit &H hexadezimal; der erste gilt)\n"
    "  -wait        vor dem Start 10 Sekunden warten, für den Start bei der Anmeldung\n"
    "  NOHIDE       das Fenster beim Start offen lassen (in beliebiger Schreibung)\n"
    "  -on:K -off:K -toggle:K\n"
    "               Kanal K (1 bis 8, mehrere mit Komma: 1,3,6) ein, aus, umschalten\n"
    "  -allon -alloff  alle Kanäle ein oder aus\n"
    "  -output:BYTE wie in \"Ausgabe:\" getippt (0 bis 255, dezimal oder mit &H)\n"
    "  -pulse:K:MS  Kanal K einschalten und nach MS Millisekunden (1 bis 86400000)\n"
    "               wieder aus; auch wenn das Skript, das es verlangt, vorher endet\n"
    "  -show        das Fenster öffnen, wie \"Öffnen\" im Menü des Symbols\n"
    "  -query       Ausgabebyte und Kanäle des laufenden Kanalwerk zeigen\n"
    "               Läuft Kanalwerk schon, gehen diese Schalter der Reihe nach an es\n"
    "               (Ende mit 0); sonst startet es und schaltet danach. Ein falscher\n"
    "               Schalter: Ende mit 2, nichts geschaltet; -query ohne Kanalwerk: 3\n"
    "  --help       diese Hilfe zeigen\n"
    "  --version    die Version zeigen\n"
    "\n"
    "Die Einstellungen stehen in kanalwerk.dat neben dem Programm, wenn es sie dort\n"
    "gibt (schreibgeschützt: eine feste Vorgabe, nichts wird gesichert) oder eine\n"
    "Kopie in einem eigenen Ordner sie anlegen kann; sonst, und immer beim\n"
    "installierten Programm, in $XDG_CONFIG_HOME/kanalwerk/kanalwerk.dat\n"
    "(~/.config/kanalwerk/kanalwerk.dat), anfangs eine Kopie von\n"
    "/etc/xdg/kanalwerk/kanalwerk.dat, wenn es die gibt. Die Relaiskarte erreicht\n"
    "ohne root, wer in der Gruppe lp ist. Mehr dazu: man kanalwerk\n";

inline constexpr std::string_view kRuhewachtHelp =
    "Aufruf: ruhewacht BEFEHLSZEILE\n"
    "        ruhewacht --help | --version\n"
    "\n"
    "Ruhewacht bringt die Relais von Kanalwerk über den Ruhezustand: Kanalwerk\n"
    "startet ihn vor dem Ruhezustand mit der Befehlszeile, die Kanalwerk mit seinem\n"
    "Byte wieder startet, und endet. Beim ersten Aufwachen führt Ruhewacht diese\n"
    "Befehlszeile aus und endet auch. Von Hand braucht man ihn nicht zu starten.\n"
    "\n"
    "  --help       diese Hilfe zeigen\n"
    "  --version    die Version zeigen\n"
    "\n"
    "Mehr dazu: man ruhewacht\n";

// The text for a first argument of exactly "--help" or "--version"; nothing otherwise. Only
// the first argument counts: every other argument text stays the program's own, read as the
// switches and the handoff have always read it.
inline std::optional<std::string> infoText(int argc, const char* const* argv,
                                           std::string_view program, std::string_view help) {
    if (argc < 2 || !argv[1]) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--help") return std::string(help);
    if (first == "--version") return std::string(program) + " " + std::string(kVersion) + "\n";
    return std::nullopt;
}

}  // namespace kw
