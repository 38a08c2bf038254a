#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Run as root on a fresh machine; as another user it only reports what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-context-dev
  libsnmp-dev snmpd snmp snmptrapd
  libsqlite3-dev libsodium-dev libcairo2-dev poppler-utils
  clang libclang-rt-14-dev
  bootp tftpd-hpa
  iproute2 python3 procps curl
  libx11-dev xvfb xdotool fonts-dejavu-core
)

# bootpd finds its own address by the machine's name: a name that does not
# resolve stops it at start ("Can not get my IP address"). Debian's installer
# maps it to 127.0.1.1; a machine made without it gets that line.
name=$(hostname 2>/dev/null || true)
if [ -n "$name" ] && ! getent hosts "$name" >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    printf '127.0.1.1\t%s\n' "$name" >>/etc/hosts
  else
    echo "setup: the machine's name $name does not resolve; bootpd needs it (add it to /etc/hosts as root)" >&2
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (run this script as root to install): ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The packaged daemons must not hold the standard ports; the tests start their own.
for svc in snmpd snmptrapd tftpd-hpa; do
  if command -v systemctl >/dev/null 2>&1; then systemctl stop "$svc" >/dev/null 2>&1 || true; fi
  service "$svc" stop >/dev/null 2>&1 || true
done
