#!/usr/bin/env bash
# Sets up, builds what playing needs and plays: ./tools/play.sh [options] [MODULE...]
# The options are zirk's (zirk --help), before or after the modules. Without a module it plays
# the demo song composed for ZIRK, with the options given.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake --preset release >/dev/null
# The program and the demo songs only, not the tests and benchmarks.
cmake --build --preset release -j"$(nproc)" --target zirk demo
zirk=build/release/zirk

# The options that take a value, as zirk's own help text lists them ("-o, --output FILE").
valued=" $("$zirk" --help | sed -n 's/^ *\(-\([A-Za-z]\), \)\{0,1\}--\([a-z-]*\) [A-Z].*/-\2 --\3/p' |
    tr '\n' ' ') "
module=0 value=0 ended=0
for arg in "$@"; do
    if ((value)); then value=0; continue; fi
    if ((ended)) || [[ $arg != -* || $arg == - ]]; then module=1; continue; fi
    if [[ $arg == -- ]]; then ended=1; continue; fi
    [[ $arg == --*=* ]] && continue
    [[ $valued == *" $arg "* ]] && value=1
done
((module)) || set -- "$@" build/release/demo/DEMO.MOD
exec "$zirk" "$@"
