#!/bin/sh
# The house rules that the include views can't see: an include by a relative path, or a Qt header
# named with its module folder (<QtWidgets/QWidget>), would pass the compiler.
#   - no layer includes a header of a layer above it, by any path;
#   - no D-Bus header below the shell, no widget header below the preferences window;
#   - no serial-port header in the shell.
# Usage: layers.sh SRC_DIR QT_WIDGETS_DIR QT_DBUS_DIR QT_SERIALPORT_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The headers of each forbidden Qt module, by their bare names and with their module folder.
modules() {
    name=$1 dir=$2
    ls "$dir" | sed -e "p" -e "s|^|$name/|" > "$work/$name"
    echo "$name" >> "$work/$name"
}
modules QtWidgets "$2"
modules QtDBus "$3"
modules QtSerialPort "$4"

status=0
check() {
    layer=$1 above=$2 forbidden=$3
    for f in "$src/$layer"/*.h "$src/$layer"/*.cpp; do
        [ -e "$f" ] || continue
        sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p' "$f" > "$work/includes"
        if grep -E '(^|/)\.\./' "$work/includes" > "$work/found"; then
            sed "s|^|$f: includes by a relative path |" "$work/found"; status=1
        fi
        for up in $above; do
            if grep "^$up/" "$work/includes" > "$work/found"; then
                sed "s|^|$f: includes a header of the higher layer $up: |" "$work/found"; status=1
            fi
        done
        for module in $forbidden; do
            if grep -Fx -f "$work/$module" "$work/includes" > "$work/found"; then
                sed "s|^|$f: includes the $module header |" "$work/found"; status=1
            fi
        done
    done
}

check platform "records processing sources preferences shell" "QtWidgets"
check records "processing sources preferences shell" "QtWidgets QtDBus"
check processing "sources preferences shell" "QtWidgets QtDBus"
check sources "preferences shell" "QtWidgets QtDBus"
check preferences "shell" "QtDBus"
check shell "" "QtSerialPort"
[ $status -eq 0 ] && echo "every layer keeps to the layers below it"
exit $status
