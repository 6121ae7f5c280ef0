# Sourced by run and test: installs the Debian packages that are missing, as root or with sudo.
kw_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >/dev/null || return 1
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

KW_BUILD_PACKAGES=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libxcb1-dev)

# What the front-end and end-to-end tests run: a private bus with a mocked logind, a display;
# and clang with its libFuzzer runtime for the fuzz targets.
KW_TEST_PACKAGES=(dbus python3-dbusmock libglib2.0-bin xvfb xauth xdotool clang libclang-rt-14-dev)

# The Windows cross build and its tests under Wine: the -posix MinGW compilers (std::mutex), the
# 64-bit and the 32-bit Wine (the latter comes with the i386 architecture), a display for the
# windows.
KW_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
    xvfb)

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
