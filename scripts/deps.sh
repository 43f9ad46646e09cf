#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing. Sourced by run and test.
set -euo pipefail

LISOREL_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-websockets-dev qt6-multimedia-dev qt6-webengine-dev qt6-webchannel-dev
  qtkeychain-qt6-dev libboost1.81-dev nlohmann-json3-dev
  libpocketsphinx-dev pocketsphinx-en-us espeak-ng libsoxr-dev libpulse-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav libsecret-1-0
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libqt6svg6 qt6-qpa-plugins fonts-dejavu-core qt6-translations-l10n
  fonts-noto-color-emoji
  libhiredis-dev libssl-dev
)
LISOREL_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus gnome-keyring clang libclang-rt-14-dev
  sox pulseaudio pulseaudio-utils libespeak-ng-dev asterisk-core-sounds-fr-g722
  openbox xdotool x11-utils
  redis-server openssl
  ffmpeg locales libreoffice-calc-nogui
  dpkg-dev desktop-file-utils appstream systemd man-db curl
  libgstreamer1.0-dev
)

lisorel_install_missing() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installation des paquets manquants : ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
