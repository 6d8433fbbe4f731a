#!/bin/sh
# Installs every Debian 12 package that building, running and testing Morvella needs.
# Safe to run again: apt-get skips what is already there.
set -eu

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    build-essential \
    cmake \
    ninja-build \
    pkg-config \
    qt6-base-dev \
    qt6-base-dev-tools \
    qt6-serialport-dev \
    qt6-5compat-dev \
    libgl-dev \
    libxkbcommon-dev \
    xvfb \
    xauth \
    imagemagick \
    xdotool \
    fonts-dejavu-core \
    fonts-dejavu-extra \
    clang \
    libclang-rt-14-dev
