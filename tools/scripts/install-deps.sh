#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and demo the project (run as root).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libmicrohttpd-dev libgnutls28-dev protobuf-compiler libprotobuf-dev
  libboost-dev libboost-program-options-dev libjsoncpp-dev nettle-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpcap-dev
  clang libclang-rt-14-dev clang-tidy cppcheck
  libcurl4-openssl-dev libxml2-dev libpng-dev librsvg2-bin
  iproute2 procps curl openssl python3 python3-requests xxd
  tshark python3-scapy graphviz
  g++-arm-linux-gnueabihf g++-s390x-linux-gnu qemu-user-static
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
