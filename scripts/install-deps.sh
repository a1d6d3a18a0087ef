#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only when missing.
# Usage: scripts/install-deps.sh [build|gui|package|test|all]   (default: all)
set -euo pipefail

what=${1:-all}

build_pkgs=(cmake g++ make pkg-config libpcre3-dev libicu-dev qt6-base-dev fonts-wine)
# Building the .deb: dpkg-shlibdeps computes its dependencies.
package_pkgs=(dpkg-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick
           x11-utils libx11-dev openbox clang libclang-rt-14-dev clang-format git perl locales
           lintian desktop-file-utils appstream man-db bash-completion
           exfatprogs exfat-fuse)

case "$what" in
  build|gui) pkgs=("${build_pkgs[@]}") ;;
  package) pkgs=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
  test|all) pkgs=("${build_pkgs[@]}" "${package_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 [build|gui|package|test|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
    exit 1
  fi
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
