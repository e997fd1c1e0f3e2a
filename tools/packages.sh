# Installs the Debian packages the project needs; sourced by ./run and ./test.
# Only missing packages are installed, so running it again costs nothing.

DRUSK_BUILD_PACKAGES="cmake make g++ pkg-config libsdl2-dev libopenmpt-dev libvorbis-dev libstb-dev nlohmann-json3-dev
  libx11-dev libxext-dev libspeechd-dev zlib1g-dev libdeflate-dev libminizip-dev
  libcpp-httplib-dev"
DRUSK_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth libx11-dev libxtst-dev libxfixes-dev zlib1g-dev x11-xkb-utils
  dpkg-dev file lintian desktop-file-utils appstream groff-base imagemagick ffmpeg"
# The browser build (tools/web-castle) and its test in a real browser. A node
# from outside Debian brings its own npm.
DRUSK_WEB_PACKAGES="emscripten dpkg-dev zopfli node-pako"
DRUSK_WEB_TEST_PACKAGES="chromium nodejs"
# The castle editor (tools/drusk-edit): Python for the play page it makes
# and the server's suite, and xdg-open for the desktop's browser.
DRUSK_EDIT_PACKAGES="python3 xdg-utils"
# The Windows build (tools/windows-zip): Debian's MinGW-w64 compiler in its
# POSIX thread model, and Wine that runs its programs in the tests.
DRUSK_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix dpkg-dev python3 wine wine64 x11-utils x11-xkb-utils"
command -v npm >/dev/null 2>&1 || DRUSK_WEB_TEST_PACKAGES+=" npm"

drusk_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
