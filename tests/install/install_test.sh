#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what a desktop and a
# distribution see: the programs start, the desktop entry, metainfo and manual
# pages pass their validators, and the names that tie them together agree.
#   install_test.sh BUILD_DIR SCRATCH_DIR APP_ID SERVICE_HOST WINDOW(ON|OFF) ICON_SIZES...
set -uo pipefail
build=$1 scratch=$2 appid=$3 service=$4 window=$5
shift 5
sizes=("$@")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
stage=$scratch/stage
if ! DESTDIR=$stage "${QUORVEL_CMAKE:-cmake}" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
usr=$stage/usr

# Everything lands under the prefix.
extra=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$extra" ] || fail "installed outside the prefix: $extra"

# The installed terminal program runs and answers --help without touching the
# user's files.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
mkdir -p "$HOME"
cli=$usr/bin/quorvel-cli
[ -x "$cli" ] || fail "quorvel-cli is not installed in bin"
help=$("$cli" --help 2>"$scratch/help.err")
status=$?
[ $status -eq 0 ] || fail "quorvel-cli --help ended with $status: $(cat "$scratch/help.err")"
grep -q '^usage: quorvel-cli ' <<<"$help" || fail "quorvel-cli --help printed no usage line"
[ ! -e "$XDG_DATA_HOME" ] || fail "quorvel-cli --help created $XDG_DATA_HOME"

# Manual pages: man renders them without a warning, with a NAME section.
manual() { # PAGE -> the rendered text in $page_text
    local page=$usr/share/man/man1/$1.1.gz
    [ -f "$page" ] || page=$usr/share/man/man1/$1.1
    page_text=""
    if [ ! -f "$page" ]; then
        fail "no manual page $1(1)"
        return
    fi
    page_text=$(LC_ALL=C MANWIDTH=200 MANPAGER=cat man --warnings -l "$page" 2>"$scratch/man.err")
    local status=$?
    [ $status -eq 0 ] || fail "man -l $1 ended with $status"
    [ ! -s "$scratch/man.err" ] || fail "man -l $1 warned: $(cat "$scratch/man.err")"
    grep -q '^NAME$' <<<"$page_text" || fail "$1(1) has no NAME section"
    grep -q "^ *$1 - " <<<"$page_text" || fail "$1(1) does not name $1 in NAME"
}

manual quorvel-cli
cli_page=$page_text
# Every command that --help lists is described in the manual, with its sub-command.
while read -r first second _; do
    command=$first
    [[ $second =~ ^[a-z][a-z-]*$ ]] && command="$first $second"
    grep -qF -- "$command" <<<"$cli_page" || fail "quorvel-cli(1) does not describe \"$command\""
done < <(grep -E '^  [a-z]' <<<"$help" | sed -E 's/^  //; s/ {2,}.*//')
for option in --service --user --help --version --json --quiet; do
    grep -qF -- "$option" <<<"$cli_page" || fail "quorvel-cli(1) does not describe $option"
done
grep -qF -- "$service" <<<"$cli_page" || fail "quorvel-cli(1) does not give this build's service $service"

[ -f "$usr/share/doc/quorvel/copyright" ] || fail "no copyright file"
grep -q 'The Quorvel developers' "$usr/share/doc/quorvel/copyright" 2>/dev/null || fail "copyright names no holder"
grep -q 'Permission is hereby granted' "$usr/share/doc/quorvel/copyright" 2>/dev/null ||
    fail "copyright holds no licence text"

if [ "$window" != ON ]; then
    [ $failures -eq 0 ] && echo "install test passed (without the window)"
    exit $((failures > 0))
fi

manual quorvel
window_page=$page_text
for option in -minimize --service --help --version DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR 'EXIT STATUS'; do
    grep -qF -- "$option" <<<"$window_page" || fail "quorvel(1) does not describe $option"
done
grep -qF -- "$service" <<<"$window_page" || fail "quorvel(1) does not give this build's service $service"

[ -x "$usr/bin/quorvel" ] || fail "quorvel is not installed in bin"
# The window program answers --help on a terminal without a display.
window_help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/quorvel" --help 2>&1)
status=$?
[ $status -eq 0 ] || fail "quorvel --help without a display ended with $status: $window_help"
grep -qF -- '-minimize' <<<"$window_help" || fail "quorvel --help does not list -minimize"

# The desktop entry: valid, starting an installed program, with the program's icon.
desktop=$usr/share/applications/$appid.desktop
if [ -f "$desktop" ]; then
    report=$(desktop-file-validate "$desktop" 2>&1)
    status=$?
    [ $status -eq 0 ] && [ -z "$report" ] || fail "desktop-file-validate ($status): $report"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$usr/bin/${exec_line%% *}" ] || fail "the desktop entry starts \"$exec_line\", which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ "$icon" = "$appid" ] || fail "the desktop entry's icon is \"$icon\", not $appid"
else
    fail "no desktop entry $appid.desktop"
fi

# One PNG of the right size for every size of the hicolor theme we ship.
png_size() { # FILE -> "WIDTHxHEIGHT" from the PNG header
    local bytes
    bytes=$(od -An -tu1 -N24 "$1" | tr -s ' \n' ' ')
    read -r -a b <<<"$bytes"
    [ "${b[1]}${b[2]}${b[3]}" = 807871 ] || return 1 # "PNG"
    echo "$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))x$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
}
for size in "${sizes[@]}"; do
    file=$usr/share/icons/hicolor/${size}x${size}/apps/$appid.png
    if [ ! -f "$file" ]; then
        fail "no ${size}x${size} icon"
        continue
    fi
    actual=$(png_size "$file") || actual="not a PNG"
    [ "$actual" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $actual"
done

svg=$usr/share/icons/hicolor/scalable/apps/$appid.svg
grep -q '<svg ' "$svg" 2>/dev/null || fail "no scalable icon $appid.svg"

# The metainfo: valid, and about the same desktop entry.
metainfo=$usr/share/metainfo/$appid.metainfo.xml
if [ -f "$metainfo" ]; then
    report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) ||
        fail "appstreamcli validate: $report"
    report=$(appstreamcli validate-tree --no-net --strict "$stage" 2>&1) ||
        fail "appstreamcli validate-tree: $report"
    grep -qF "<id>$appid</id>" "$metainfo" || fail "the metainfo's id is not $appid"
    grep -qF "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $appid.desktop"
    grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo has no default screenshot"
    if grep -o '<image>[^<]*</image>' "$metainfo" | grep -v '<image>https://'; then
        fail "a screenshot is not an https address"
    fi
else
    fail "no metainfo $appid.metainfo.xml"
fi

# The window announces the same desktop id, so that the desktop finds its entry
# and icon: the id is in the program, as UTF-16 (QStringLiteral) or as Latin-1.
perl -e '
    my ($id, $file) = @ARGV;
    open(my $in, "<:raw", $file) or exit 2;
    local $/;
    my $bytes = <$in>;
    my $wide = join("", map { $_ . "\0" } split(//, $id));
    exit(index($bytes, $wide) >= 0 || index($bytes, "$id\0") >= 0 ? 0 : 1);
' "$appid" "$usr/bin/quorvel" || fail "quorvel does not announce the desktop id $appid"

[ $failures -eq 0 ] && echo "install test passed"
exit $((failures > 0))
