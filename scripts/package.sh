#!/usr/bin/env bash
# Builds the Debian package of the program with Debian's own tools (debhelper) and prints the
# package's path on its last line.
#
#   scripts/package.sh [OUTPUT_DIR]      (default: the build folder)
#
# The package holds the program in /usr/libexec/reportplim, where its settings file
# ParametriReportPlim.ini is a link to the conffile /etc/reportplim/ParametriReportPlim.ini (the
# program reads its settings from its own folder); /usr/bin/ReportPlim, a link to the program; the
# manual page and the bash completion; the systemd units in /lib/systemd/system, installed but not
# enabled. deploy/debian/ holds its control data and maintainer scripts: installing creates the
# system user reportplim (in the group firebird when there is one) and a credentials file with
# its two lines commented out.
# BUILD_DIR names the build folder (default build); SKIP_BUILD=1 packages the program as built.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
out_dir=${1:-$build_dir}
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  BUILD_DIR=$build_dir BUILD_TARGETS=ReportPlim scripts/build.sh >&2
fi
[ -x "$build_dir/bin/ReportPlim" ] || { echo "package: $build_dir/bin/ReportPlim not built" >&2; exit 1; }
command -v dh_gencontrol >/dev/null ||
  { echo "package: debhelper missing (scripts/setup.sh installs it)" >&2; exit 1; }
build_dir=$(cd "$build_dir" && pwd)
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)

version=$(sed -n 's/^project(ReportPlim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/reportplim-$version
package_dir=$src/debian/reportplim
mkdir -p "$src/debian"
cp deploy/debian/* "$src/debian/"

# The program's own installation, laid out as Debian's file system wants it.
cmake --install "$build_dir" --prefix "$work/install" >&2
install -D -m 755 "$work/install/ReportPlim" "$package_dir/usr/libexec/reportplim/ReportPlim"
install -D -m 644 "$work/install/ParametriReportPlim.ini.example" \
  "$package_dir/etc/reportplim/ParametriReportPlim.ini"
install -D -m 644 "$work/install/share/bash-completion/completions/ReportPlim" \
  "$package_dir/usr/share/bash-completion/completions/ReportPlim"
install -d "$package_dir/lib/systemd/system"
for unit in "$work/install/systemd/"*; do
  sed -e 's|^ExecStart=/opt/reportplim/ReportPlim|ExecStart=/usr/bin/ReportPlim|' \
      -e 's|^WorkingDirectory=/opt/reportplim$|WorkingDirectory=/etc/reportplim|' \
      "$unit" >"$package_dir/lib/systemd/system/${unit##*/}"
done
if grep -l /opt/reportplim "$package_dir/lib/systemd/system/"* >&2; then
  echo "package: the units above still name /opt/reportplim" >&2
  exit 1
fi
install -d "$package_dir/usr/share/doc/reportplim"
install -m 644 README.md "$package_dir/usr/share/doc/reportplim/README.md"
install -m 644 deploy/README.md "$package_dir/usr/share/doc/reportplim/README.deploy.md"

# The changelog names the build the package holds; its date is the commit's, so that building
# the same commit again gives the same dates inside the package.
maintainer=$(sed -n 's/^Maintainer: //p' deploy/debian/control)
date=$(git log -1 --format=%aD 2>/dev/null || date -R)
cat >"$src/debian/changelog" <<CHANGELOG
reportplim ($version) stable; urgency=medium

  * $("$build_dir/bin/ReportPlim" --version).

 -- $maintainer  $date
CHANGELOG

(
  cd "$src"
  dh_installdocs
  dh_installchangelogs
  dh_installman "$work/install/share/man/man1/ReportPlim.1"
  # The operator enables the timers; an upgrade neither stops nor starts them, a removal stops them.
  dh_installsystemd --no-enable --no-start --no-stop-on-upgrade
  dh_link
  dh_strip --no-automatic-dbgsym
  dh_compress
  dh_fixperms
  dh_shlibdeps
  dh_installdeb
  dh_gencontrol
  dh_md5sums
  dh_builddeb --destdir="$out_dir"
) >&2

package=$out_dir/reportplim_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || { echo "package: $package not built" >&2; exit 1; }
echo "$package"
