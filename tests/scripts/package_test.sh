#!/usr/bin/env bash
# The Debian package of scripts/package.sh: what it holds and where (the program with its settings
# linked from a conffile in /etc, a link on the PATH, the manual page, the bash completion, the
# units installed but not enabled and each reporting its failures), what it depends on, that the
# packaged program finds its folder through the link, that the manual page and the completion
# name the options of --help and no other, and that lintian finds neither errors nor warnings.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

package=$(SKIP_BUILD=1 BUILD_DIR=$build_dir "$source_dir/scripts/package.sh" "$work" 2>"$work/log" | tail -n 1) ||
  { cat "$work/log" >&2; exit 1; }
[ -f "$package" ] || { echo "FAIL: last line \"$package\" is not the package" >&2; exit 1; }

contents=$(dpkg-deb -c "$package" | awk '{ print $1, $6, $7, $8 }' | sed 's/ *$//')
for entry in \
  "-rwxr-xr-x ./usr/libexec/reportplim/ReportPlim" \
  "lrwxrwxrwx ./usr/libexec/reportplim/ParametriReportPlim.ini -> /etc/reportplim/ParametriReportPlim.ini" \
  "lrwxrwxrwx ./usr/bin/ReportPlim -> ../libexec/reportplim/ReportPlim" \
  "-rw-r--r-- ./etc/reportplim/ParametriReportPlim.ini" \
  "-rw-r--r-- ./usr/share/man/man1/ReportPlim.1.gz" \
  "-rw-r--r-- ./usr/share/bash-completion/completions/ReportPlim" \
  "-rw-r--r-- ./usr/share/doc/reportplim/copyright" \
  "-rw-r--r-- ./lib/systemd/system/reportplim.service" \
  "-rw-r--r-- ./lib/systemd/system/reportplim.timer" \
  "-rw-r--r-- ./lib/systemd/system/reportplim-failure@.service" \
  "-rw-r--r-- ./lib/systemd/system/reportplim-retention.service" \
  "-rw-r--r-- ./lib/systemd/system/reportplim-retention.timer" \
  "-rw-r--r-- ./lib/systemd/system/reportplim-purge.service" \
  "-rw-r--r-- ./lib/systemd/system/reportplim-purge.timer"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "missing $entry"
done
# Enabling is the operator's step; the credentials are made on the machine, never shipped.
grep -q '\.wants/' <<<"$contents" && fail "a unit is enabled by the package"
grep -q 'credentials' <<<"$contents" && fail "the package carries a credentials file"
grep -q ' ./opt/' <<<"$contents" && fail "the package installs into /opt"
owners=$(dpkg-deb -c "$package" | awk '{ print $2 }' | sort -u)
[ "$owners" = "root/root" ] || fail "files not owned by root: $owners"
conffiles=$(dpkg-deb --ctrl-tarfile "$package" | tar -xO ./conffiles)
[ "$conffiles" = /etc/reportplim/ParametriReportPlim.ini ] || fail "conffiles: $conffiles"

depends=$(dpkg-deb -f "$package" Depends)
for library in libfbclient2 libc6 'libstdc\+\+6'; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "no dependency on $library: $depends"
done
recommends=$(dpkg-deb -f "$package" Recommends)
grep -Eq '(^|, )firebird3\.0-server-core( |,|$)' <<<"$recommends" ||
  fail "firebird3.0-server-core not recommended: $recommends"

root=$work/root
dpkg-deb -x "$package" "$root"
installed_size=$(dpkg-deb -f "$package" Installed-Size)
[ "${installed_size:-0}" -ge $(($(stat -c %s "$root/usr/libexec/reportplim/ReportPlim") / 1024)) ] ||
  fail "Installed-Size \"$installed_size\" smaller than the program"
cmp -s "$root/etc/reportplim/ParametriReportPlim.ini" "$source_dir/deploy/ParametriReportPlim.ini.example" ||
  fail "the settings file differs from deploy/'s example"

# Started through the link on the PATH, the program still looks for its settings in its own folder.
version=$("$root/usr/bin/ReportPlim" --version) || fail "--version failed"
grep -Eq '^ReportPlim [0-9.]+ \(revisione [^)]+\)$' <<<"$version" || fail "--version printed \"$version\""
report=$("$root/usr/bin/ReportPlim" --check) && fail "--check without settings succeeded"
[ "$report" = "Exception: File \"$root/usr/libexec/reportplim/ParametriReportPlim.ini\" non trovato"$'\r' ] ||
  fail "--check through the link printed \"$report\""

for unit in "$root"/lib/systemd/system/*; do
  name=${unit##*/}
  grep -q /opt/ "$unit" && fail "$name names /opt"
  [ "$name" = reportplim-failure@.service ] && continue
  grep -qx 'OnFailure=reportplim-failure@%n.service' "$unit" || fail "$name has no OnFailure"
done
for key in ExecStart WorkingDirectory; do
  sed -n "s/^$key=\(\/[^ ]*\).*/\1/p" "$root"/lib/systemd/system/reportplim.service \
    "$root"/lib/systemd/system/reportplim-purge.service | while read -r path; do
    [ -e "$root$path" ] || echo "$key=$path"
  done
done >"$work/missing"
[ -s "$work/missing" ] && fail "units name what the package lacks: $(tr '\n' ' ' <"$work/missing")"

# The options a person can see: --help's, the manual page's synopsis and options, the completion's.
options_of() { grep -oE -- '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | sed -E 's/^[^-]+//' | sort -u | paste -sd' '; }
help_options=$("$root/usr/bin/ReportPlim" --help | options_of)
man_options=$(zcat "$root/usr/share/man/man1/ReportPlim.1.gz" | sed -n '/^\.SH SINTASSI/,/^\.SH "CODICI/p' |
              sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' | options_of)
[ "$man_options" = "$help_options" ] || fail "manual page options \"$man_options\", --help \"$help_options\""

# The completion, sourced in a bash of its own: the words after ReportPlim, the last one being
# completed, and what it offers.
mkdir -p "$work/cwd/export"
touch "$work/cwd/export.csv"
complete_line() {
  (cd "$work/cwd" && bash -c '
    source "$1"; shift
    function=$(complete -p ReportPlim | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    COMP_WORDS=(ReportPlim "$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$function"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' _ \
    "$root/usr/share/bash-completion/completions/ReportPlim" "$@")
}
[ "$(complete_line -)" = "$(tr ' ' '\n' <<<"$help_options" | grep -vx -- --to | sort | paste -sd' ')" ] ||
  fail "completion of \"-\" offers \"$(complete_line -)\", --help names \"$help_options\""
while IFS='|' read -r line expected; do
  read -ra words <<<"$line"
  [[ $line == *' ' || -z $line ]] && words+=("")
  actual=$(complete_line "${words[@]}")
  [ "$actual" = "$expected" ] || fail "completion of \"ReportPlim $line\": \"$actual\", expected \"$expected\""
done <<'CASES'
--c|--check
--check |--verbose -v
--check -v |
-v --|--check --export-run --help --history --purge-history --version
--history |
--history 5 |
--help |
--export-run |
--export-run 42 |--to
--export-run 42 --to |export
--export-run 42 --to export |
--purge-history 30 |--verbose -v
--purge-history |
--csv|
CASES

# Debian's own checker: information notes are fine, warnings and errors are not.
if ! lintian --fail-on error,warning "$package" >"$work/lintian" 2>&1; then
  fail "lintian: $(grep -v '^running with root' "$work/lintian")"
fi

[ "$failures" -eq 0 ] && echo "package: $(basename "$package"), depends: $depends"
exit "$failures"
