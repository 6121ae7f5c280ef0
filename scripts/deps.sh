# Sourced by run and test (and by the end-to-end runner): the Debian packages the project needs,
# each listed here once, and the installer of those that are missing (as root, or with sudo).
kw_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            # Nothing here can install for this user; the line to give root is the most use.
            echo "missing Debian packages: ${missing[*]}" >&2
            echo "install them as root, then start again:" >&2
            echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
            return 1
        fi
        sudo="sudo"
    fi
    # apt's own output is a screenful of noise; one line says what comes and for how long.
    echo "installing Debian packages (about a minute): ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >/dev/null || return 1
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

KW_BUILD_PACKAGES=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libxcb1-dev libsystemd-dev libsm-dev libice-dev)

# What starting the program on a desktop needs beyond the build: Qt's Wayland plugin (Qt itself
# brings only X11's), xset, which opens the X display as Qt will, to check it before the start,
# and Qt's own translations, so that its dialogs and menus speak the desktop's language.
KW_RUN_PACKAGES=(qt6-wayland x11-xserver-utils qt6-translations-l10n)

# What the front-end and end-to-end tests run: a private bus with a mocked logind, a display;
# and clang with its libFuzzer runtime for the fuzz targets.
KW_TEST_PACKAGES=(dbus python3-dbusmock libglib2.0-bin xvfb xauth xdotool clang libclang-rt-14-dev
    openbox trayer x11-utils imagemagick clang-format-14 clang-tidy-14)
# The bus auto-launch of a desktop without a session bus, which the program must not set off.
KW_TEST_PACKAGES+=(dbus-x11)
# Making the Debian package and checking it: cpack's dependency list (file, dpkg-shlibdeps),
# lintian, the entry validator, man for the pages, setpriv (util-linux) to run the installed
# copy as a user who cannot write /usr/bin.
KW_TEST_PACKAGES+=(file dpkg-dev lintian desktop-file-utils man-db util-linux)
# A Wayland desktop for the runs that end one under the program: a compositor and Qt's plugin.
KW_TEST_PACKAGES+=(weston "${KW_RUN_PACKAGES[@]}")
# A second desktop for the window's title-bar stories: Xfce's manager and its panel's tray.
KW_TEST_PACKAGES+=(xfwm4 xfce4-panel)

# The Windows cross build and its tests under Wine: the -posix MinGW compilers (std::mutex), the
# 64-bit and the 32-bit Wine (the latter comes with the i386 architecture), a display for the
# windows, makensis for the installers.
KW_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
    xvfb nsis)

# wine32 is an i386 package: the architecture must be known to dpkg before apt can find it.
kw_install_windows() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo dpkg --add-architecture i386
        $sudo apt-get update -qq >/dev/null
    fi
    kw_install "${KW_WINDOWS_PACKAGES[@]}"
}
