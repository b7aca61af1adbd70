#!/usr/bin/env bash
# scripts/check-layers fails on an upward and on a relative include, and passes the same tree without them.
set -euo pipefail
checker=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{widgets,dialogs,config,pages,app}
printf '#include "settings/widgets/look.h"\n' >"$tree/pages/page.cpp"
printf '#include "settings/pages/page.h"\n' >"$tree/app/window.cpp"
"$checker" "$tree" >/dev/null || { echo "a downward include was refused"; exit 1; }

printf '#include "settings/app/window.h"\n' >"$tree/widgets/look.cpp"
if "$checker" "$tree" >/dev/null 2>&1; then echo "the upward include widgets -> app passed"; exit 1; fi
printf '#include "settings/widgets/look.h"\n' >"$tree/widgets/look.cpp"

printf '#include "../app/window.h"\n' >"$tree/config/frame.h"
if "$checker" "$tree" >/dev/null 2>&1; then echo "the relative include passed"; exit 1; fi
echo ok
