# Sourced by run, test and package (and by the end-to-end runner): the Debian packages the project
# needs, each listed here once, and the installer of those that are missing (as root, or with sudo
# where it is set up).

# What root runs for this user: the package lists may be stale or empty on a fresh machine.
kw_install_line() {
    echo "apt-get update && apt-get install --no-install-recommends $*"
}

kw_install_refused() {
    # Nothing here can install for this user; the line to give root is the most use.
    echo "missing Debian packages: $*" >&2
    echo "install them as root (su -), then start again:" >&2
    echo "    $(kw_install_line "$*")" >&2
}

# KW_INSTALL_NOTE, set by the caller, tells in the one line how much is coming.
kw_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        # Debian's way is root's own password; sudo only where it is set up.
        command -v sudo >/dev/null && as_root=(sudo)
    fi
    if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
        kw_install_refused "${missing[@]}"
        return 1
    fi
    # apt's own output is a screenful of noise; one line says what comes. sudo passes no
    # environment on, so the frontend goes on its command line; debconf's note that apt-utils is
    # missing (it only delays the configuration) says nothing to act on.
    echo "installing from Debian${KW_INSTALL_NOTE:+ ($KW_INSTALL_NOTE)}: ${missing[*]}" >&2
    if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null ||
        ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends "${missing[@]}" \
            2> >(grep -v '^debconf: delaying package configuration, since apt-utils is not installed' >&2) \
            >/dev/null; then
        [ "$(id -u)" -eq 0 ] || kw_install_refused "${missing[@]}"
        return 1
    fi
}

KW_BUILD_PACKAGES=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libxcb1-dev libsystemd-dev libsm-dev libice-dev)
# The checks list the sources that git knows (a tree unpacked from an archive has none to check).
KW_BUILD_PACKAGES+=(git)
# The MQTT client library (with TLS); its Windows build comes from Debian's sources of it and of
# OpenSSL, which dpkg-source unpacks and OpenSSL's configure (perl) prepares
# (scripts/mosquitto-windows).
KW_BUILD_PACKAGES+=(libmosquitto-dev dpkg-dev perl)

# What starting the program on a desktop needs beyond the build: Qt's Wayland plugin (Qt itself
# brings only X11's), xset, which opens the X display as Qt will, to check it before the start,
# Qt's own translations, so that its dialogs and menus speak the window's language, and Qt's SVG
# image plugin for symbols drawn as SVG (Qt itself reads only GIF, ICO, JPEG, PNG, BMP and a few).
KW_RUN_PACKAGES=(qt6-wayland x11-xserver-utils qt6-translations-l10n libqt6svg6)

# What the front-end and end-to-end tests run: a private bus with a mocked logind, a display;
# and clang with its libFuzzer runtime for the fuzz targets.
KW_TEST_PACKAGES=(dbus python3-dbusmock libglib2.0-bin xvfb xauth xdotool clang libclang-rt-14-dev
    openbox trayer x11-utils imagemagick clang-format-14 clang-tidy-14)
# The bus auto-launch of a desktop without a session bus, which the program must not set off.
KW_TEST_PACKAGES+=(dbus-x11)
# A real broker and a client in the part of Home Assistant for the MQTT stories and cases.
# The openssl program makes the TLS listener's test CA and certificate.
KW_TEST_PACKAGES+=(mosquitto mosquitto-clients python3-paho-mqtt iproute2 openssl)
# Making the Debian package (scripts/package): cpack's dependency list needs file and
# dpkg-shlibdeps (dpkg-dev).
KW_PACKAGE_PACKAGES=(file dpkg-dev)
# Checking it: lintian, the entry validator, man for the pages, setpriv (util-linux) to run the
# installed copy as a user who cannot write /usr/bin.
KW_TEST_PACKAGES+=("${KW_PACKAGE_PACKAGES[@]}" lintian desktop-file-utils man-db util-linux)
# A Wayland desktop for the runs that end one under the program: a compositor and Qt's plugin.
KW_TEST_PACKAGES+=(weston "${KW_RUN_PACKAGES[@]}")
# A second desktop for the window's title-bar stories: Xfce's manager and its panel's tray.
KW_TEST_PACKAGES+=(xfwm4 xfce4-panel)

# The Windows cross build and its tests under Wine: the -posix MinGW compilers (std::mutex), the
# 64-bit and the 32-bit Wine (the latter comes with the i386 architecture), a display for the
# windows, makensis for the installers, the locale sources from which a case makes the Russian
# locale of a system of code page 1251 into its build folder (localedef, no system locale).
KW_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
    xvfb nsis locales)

# wine32 is an i386 package: the architecture must be known to dpkg before apt can find it.
kw_install_windows() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        local as_root=()
        if [ "$(id -u)" -ne 0 ]; then
            if ! command -v sudo >/dev/null; then
                echo "the Windows builds' Wine needs the i386 architecture; as root (su -), then start again:" >&2
                echo "    dpkg --add-architecture i386 && $(kw_install_line "${KW_WINDOWS_PACKAGES[*]}")" >&2
                return 1
            fi
            as_root=(sudo)
        fi
        echo "adding the i386 architecture to dpkg (for the 32-bit Wine of the Windows tests)" >&2
        "${as_root[@]}" dpkg --add-architecture i386 || return 1
        "${as_root[@]}" apt-get update -qq >/dev/null || return 1
    fi
    kw_install "${KW_WINDOWS_PACKAGES[@]}"
}

# The virtual PC of scripts/vm-test: QEMU's PC with its parallel port, debootstrap for the guest's
# Debian system from Debian's packages, mkfs.ext4 that makes its disk from a folder, unshare
# (util-linux) for the chroot's mounts.
KW_VM_PACKAGES=(qemu-system-x86 debootstrap e2fsprogs util-linux)
