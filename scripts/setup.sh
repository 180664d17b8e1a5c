#!/usr/bin/env bash
# Installs what building, testing and running the program need on a Debian 12 machine.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev
  python3  # a test reads the CSV export with Python's csv module
  python3-pandas  # and with the README's pandas recipe
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils
  debhelper lintian  # scripts/package.sh builds the Debian package, its test checks it
)
if [ "${WITH_SERVER:-1}" = 1 ]; then
  packages+=(firebird3.0-server)
fi
if [ "${WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${WITH_SPREADSHEET:-0}" = 1 ]; then
  packages+=(libreoffice-calc-nogui)  # scripts/check-spreadsheet-import.sh
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  # The server package starts a system service on install; tests start their own server on a
  # private port, so the system one is stopped and kept from starting again.
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "${WITH_SERVER:-1}" = 1 ] && command -v systemctl >/dev/null 2>&1; then
  systemctl stop firebird3.0 >/dev/null 2>&1 || true
fi
if [ "${WITH_SERVER:-1}" = 1 ] && [ -x /etc/init.d/firebird3.0 ]; then
  /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
fi
exit 0
