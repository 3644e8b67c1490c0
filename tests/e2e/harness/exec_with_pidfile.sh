#!/bin/sh
# Usage: exec_with_pidfile.sh PIDFILE COMMAND [ARG...]
# Writes its process id to PIDFILE and then becomes COMMAND, so that a test
# knows the id of a program that WebKitWebDriver starts, and can tell at once
# when it dies before the driver could attach to it.
pidfile=$1
shift
echo $$ >"$pidfile"
exec "$@"
