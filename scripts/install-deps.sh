#!/bin/sh
# Installs the Debian packages the build needs, when they are missing.
set -e
PACKAGES="build-essential cmake g++ gfortran libgtest-dev googletest libsundials-dev liblapack-dev libblas-dev libmatio-dev zlib1g-dev uthash-dev binutils valgrind"
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" = "0" ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi
