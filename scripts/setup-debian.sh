#!/usr/bin/env bash
# Installs what building and testing RAVUREVARE need on Debian 12. apt runs only when
# something is missing, so a repeated setup costs a fraction of a second.
#   scripts/setup-debian.sh        everything the presets, tests and packages need
#   scripts/setup-debian.sh demo   only what the command-line tool needs (./run demo): a few
#                                  packages instead of hundreds (Wine, MinGW, chromium, ...)
set -euo pipefail

# The command-line tool alone: compiler, build tools and the libraries it links (the live view's
# HTTP library and, from npm below, its plotting library; the JSON reader of `convert`). HDF5
# recordings are left out of the demonstration: the tool builds without them and says so.
demo_packages=(
  cmake ninja-build g++ pkg-config libudev-dev libcli11-dev libcpp-httplib-dev nlohmann-json3-dev
)
packages=(
  "${demo_packages[@]}"
  # native tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang-14
  # LLVM's linker: the Linux trees link their many test programs with it (cmake/Linker.cmake)
  lld
  # libFuzzer and the sanitizer runtimes of clang 14, for the fuzz targets
  libclang-rt-14-dev
  # the Linux backend's tests over emulated hidraw plates
  umockdev libumockdev-dev fuse3 libfuse3-dev
  # the tool's tests read its JSON back
  nlohmann-json3-dev
  # Windows cross builds (googletest is built from /usr/src/googletest for them)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  # running Windows tests; wine64-tools brings widl and the IDL files the type library needs
  wine wine32:i386 wine64 wine64-tools
  # the Python package over the C interface: its tests, and its offline install with pip
  python3 python3-numpy python3-pytest python3-setuptools python3-pip
  # packages: the Debian package (cpack; its dependency list needs dpkg-shlibdeps and file) and
  # the Windows installer (makensis)
  dpkg-dev file nsis
  # `ravurevare serve`'s browser test (headless chromium through chromedriver, driven by
  # selenium); its HTTP library is the tool's, above
  chromium chromium-driver python3-selenium
  # recordings in HDF5, read back by the tests in Python
  libhdf5-dev python3-h5py python3-pandas
  # the benchmark's comparison with a reader written on hidapi (never linked by the product)
  libhidapi-dev
)
# Wine's recommended libraries are installed too: that is the configuration the Windows tests
# are known to pass on. The demonstration needs nothing that is only recommended.
install_options=()
if [[ ${1:-} == demo ]]; then
  packages=("${demo_packages[@]}")
  install_options=(--no-install-recommends)
fi
# The page's plotting library comes from npm; any npm will do (Debian's, or the one a Node.js
# installation brings).
command -v npm >/dev/null || packages+=(npm)

installed() { [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ii* ]]; }

as_root() {
  if [[ $EUID -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: '$*' needs root; run as root or install sudo" >&2
    exit 1
  fi
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
has_i386=false
dpkg --print-foreign-architectures | grep -qx i386 && has_i386=true

# The page's npm packages, exactly as package-lock.json pins them; from npm's cache when it has
# them. Skipped while node_modules is newer than the lock.
npm_packages() {
  local root
  root="$(dirname "$(readlink -f "$0")")/.."
  if [[ ! "$root/node_modules/.package-lock.json" -nt "$root/package-lock.json" ]]; then
    echo "setup: installing the page's npm packages"
    (cd "$root" && npm ci --prefer-offline --no-audit --no-fund)
  fi
}

# Only Wine's 32-bit half needs the i386 architecture.
needs_i386=false
[[ " ${packages[*]} " == *" wine32:i386 "* ]] && needs_i386=true
if [[ ${#missing[@]} -eq 0 ]] && { $has_i386 || ! $needs_i386; }; then
  echo "setup: all packages present"
  npm_packages
  exit 0
fi

# wine32 is an i386 package: the architecture must be known to dpkg before apt-get update.
$has_i386 || ! $needs_i386 || as_root dpkg --add-architecture i386
echo "setup: installing ${missing[*]:-nothing (adding i386 only)}"
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${install_options[@]}" "${missing[@]}"
npm_packages
