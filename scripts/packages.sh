# shellcheck shell=bash disable=SC2034 # the lists are for the scripts that source this
# Sourced by scripts/run and scripts/test: installs the Debian packages that
# are missing, as root; as anyone else, says what to run and stops.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing. Install them, then run this again:" >&2
        echo "  apt-get install ${missing[*]}     (as root, or with sudo)" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# fonts-dejavu-extra: the window's font, the system's copy on Linux.
build_packages=(cmake ninja-build g++ qt6-base-dev fonts-dejavu-extra)
# The window tests and the network lab's end-to-end tests, with an office network
# (its DHCP server, captures, and the log read through the clipboard); the
# package tests (the manual page, signed sums, the source package's chroot).
test_packages=(util-linux iproute2 ethtool xvfb xdotool isc-dhcp-client python3
    desktop-file-utils appstream dpkg-dev libcap2-bin lintian groff-base qt6-base-private-dev
    dnsmasq-base tcpdump xclip gnupg gpgv openssl osslsigncode debhelper mmdebstrap)
# bench/run: dnsmasq to measure against, perf to count system calls.
bench_packages=(dnsmasq-base linux-perf)
# The fuzzers and the sanitizer build.
sanitizer_packages=(clang libclang-rt-14-dev)
# scripts/windows: the cross compiler, what builds Qt for Windows from
# Debian's source, Wine to test under, NSIS and zip to package, and the lab.
windows_packages=(g++-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev xz-utils wine wine64 nsis
    zip unzip xvfb xdotool xclip util-linux iproute2 ethtool isc-dhcp-client python3
    dnsmasq-base tcpdump)
