#!/usr/bin/env bash
# Installs every Debian package that building, testing and running fwtally needs.
# Idempotent, and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev clang-16 libclang-rt-16-dev
  libboost-dev libfmt-dev nlohmann-json3-dev libyaml-dev zlib1g-dev libzstd-dev libdeflate-dev
  libprotobuf-dev protobuf-compiler golang-github-prometheus-client-model-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iptables iproute2 util-linux procps curl python3 prometheus chromium man-db zsh
  systemd dpkg-dev file adduser
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
