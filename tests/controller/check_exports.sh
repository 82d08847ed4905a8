#!/bin/sh
# Usage: check_exports.sh LIBRARY SYMBOL...
# Fails unless LIBRARY (an ELF shared object or a Windows DLL) exports exactly the given symbols,
# undecorated.
lib="$1"
shift
case "$lib" in
*.dll | *.DLL)
    # The export table of the PE file: "[   0] Name" lines after the name pointer table's title.
    actual=$(x86_64-w64-mingw32-objdump -p "$lib" |
        awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
             on && /^[ \t]*\[ *[0-9]+\]/ { print $NF; next }
             on { on = 0 }' | sort | tr '\n' ' ')
    ;;
*)
    actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
    ;;
esac
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ -z "$actual" ] || [ "$actual" != "$expected" ]; then
    echo "exported:  $actual"
    echo "expected:  $expected"
    exit 1
fi
echo "exports ok: $actual"
