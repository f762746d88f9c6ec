#!/usr/bin/env bash
# Makes the demo user anna ready for the window, as a newcomer would after the
# first-start hint: the profile with its password, checking switched on, and the
# friend list fetched from the service. The window then runs its first check at
# login and opens with friends, comments and letters.
# Usage: tools/demo-profile.sh QUORVEL_CLI SERVICE_ADDRESS
# The profile goes where XDG_DATA_HOME and XDG_CONFIG_HOME point.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 QUORVEL_CLI SERVICE_ADDRESS" >&2
    exit 2
fi
cli=$1
address=$2
qc() { "$cli" --service "$address" "$@"; }

if [ ! -f "${XDG_DATA_HOME:?}/quorvel/anna/user.cfg" ]; then
    qc add-user anna >/dev/null
    echo anna | qc --user anna settings Password >/dev/null
    qc --user anna settings CheckMessages=1 >/dev/null
fi
qc --user anna friends fetch >/dev/null
