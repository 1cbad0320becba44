#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks
# need.  Does nothing when all of them are present.
set -euo pipefail
packages=(g++ cmake pkg-config ccache libeigen3-dev libspectra-dev libsuitesparse-dev
          libopenblas-dev zlib1g-dev libbz2-dev libgtest-dev libbenchmark-dev
          ninja-build clang libclang-rt-14-dev lld)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
