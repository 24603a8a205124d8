#!/usr/bin/env bash
# Builds the web page, build-web/orrery.html: one self-contained file (the
# simulation as WebAssembly, the page's script with three.js, the images,
# the six built-in Work Files and the Solar System table, all inline) that
# works opened from disk and from any static web server.
#
#   1. make-web-ephemeris, a desktop program (its own build in
#      build-web/host, or in the configured build folder ORRERY_HOST_BUILD
#      names), writes the Solar System table from DE405;
#   2. Debian's emscripten compiles the desktop's own core, orbits, Work
#      File reader and presentation, with the page's glue, to WebAssembly;
#   3. npm installs three.js and esbuild exactly as web/package-lock.json
#      locks them, and esbuild bundles the page's script;
#   4. web/make_page.mjs writes the page around them.
# Each step is skipped when what it makes is newer than what it reads, so a
# second run does nothing. Needs the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-web
jobs=${ORRERY_WEB_JOBS:-2}
say() { echo "build-web: $*"; }

for tool in em++ node npm cmake; do
  command -v "$tool" > /dev/null || { echo "build-web: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
# Debian's emscripten finds its own JavaScript modules through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$out/wasm"

# Anything in $2... newer than $1 (or $1 missing): the step must run.
stale() {
  local target=$1; shift
  [ -e "$target" ] || return 0
  [ -n "$(find "$@" -newer "$target" -print -quit 2>/dev/null)" ]
}

# ---- 1. The Solar System table from DE405 --------------------------------------
# ORRERY_HOST_BUILD names a desktop build folder already configured (the
# test command's default build) to build it in, instead of a build of its own.
table=$out/solar-system.bin
if stale "$table" tools/make_web_ephemeris.cpp web/solar_table.cpp web/solar_table.h core orbits scenario; then
  host=${ORRERY_HOST_BUILD:-$out/host}
  if [ -z "${ORRERY_HOST_BUILD:-}" ]; then
    cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRERY_TESTS=OFF -DORRERY_BENCH=OFF \
      -DORRERY_PYTHON=OFF > "$out/host-configure.log"
  fi
  say "building make-web-ephemeris in ${host#"$root"/}"
  cmake --build "$host" -j"$jobs" --target make-web-ephemeris > "$out/host-build.log" \
    || { cat "$out/host-build.log" >&2; exit 1; }
  say "writing the Solar System table from DE405"
  "$host/make-web-ephemeris" "$table.new"
  mv "$table.new" "$table"
fi

# ---- 2. The simulation as WebAssembly ------------------------------------------
# The desktop's flags for the results' bits: no fused multiply-adds, no
# fast math. web_target.h makes the core take its portable evaluation.
# The simulation's sources are the desktop's own, as CMakeLists.txt lists them
# (ORRERY_SIM_SOURCES), but for the DE405 reader, which needs casacore: the
# page has its compact table instead.
mapfile -t sources < <(sed -n '/^set(ORRERY_SIM_SOURCES/,/)/p' CMakeLists.txt | grep -o '[A-Za-z0-9_/]*\.cpp' |
                       grep -vx 'scenario/ephemeris.cpp')
[ ${#sources[@]} -gt 0 ] || { echo "build-web: no ORRERY_SIM_SOURCES in CMakeLists.txt" >&2; exit 1; }
# The presentation the window shares: every source of presentation/.
sources+=(presentation/*.cpp web/orrery_web.cpp web/solar_table.cpp)
erfa=(dtf2d utctai taitt tttdb tdbtt tttai taiutc d2dtf dtdb cal2jd dat jd2cal d2tf erfadatextra)
# The core's loops carry GCC's vectoriser pragmas, which clang does not know.
flags=(-O3 -ffp-contract=off -fno-fast-math -fno-math-errno -Wall -Wextra -Wno-ignored-attributes -Wno-unknown-pragmas)
cxxflags=(-std=c++17 -I. -Iweb/compat -Iweb/third_party/erfa -include web/compat/web_target.h)
objects=()
compile=()
for s in "${sources[@]}"; do
  o=$out/wasm/$(echo "${s%.cpp}" | tr / _).o
  objects+=("$o")
  if stale "$o" "$s" core/*.h orbits/*.h scenario/*.h presentation/*.h web/*.h web/compat; then
    compile+=("rm -f $o && em++ ${cxxflags[*]} ${flags[*]} -c $s -o $o")
  fi
done
for e in "${erfa[@]}"; do
  o=$out/wasm/erfa_$e.o
  objects+=("$o")
  if stale "$o" "web/third_party/erfa/$e.c"; then
    compile+=("rm -f $o && emcc -Iweb/third_party/erfa ${flags[*]} -c web/third_party/erfa/$e.c -o $o")
  fi
done
if [ ${#compile[@]} -gt 0 ]; then
  say "compiling ${#compile[@]} sources to WebAssembly (em++, -ffp-contract=off)"
  # LLVM says of every x86 feature the core names that WebAssembly lacks it:
  # true, and the reason web_target.h exists, so that line is left out.
  printf '%s\n' "${compile[@]}" | xargs -P"$jobs" -I{} sh -c '{} 2>&1 | grep -v "is not a recognized feature"; exit 0'
  for o in "${objects[@]}"; do [ -e "$o" ] || { echo "build-web: compilation failed" >&2; exit 1; }; done
fi

wasm_js=$out/orrery-wasm.js
work_files=(HD106315.txt kepler-9.txt gliese876.txt Sun.txt unstable.txt user_program.txt)
if stale "$wasm_js" "${objects[@]}" scripts/build-web.sh; then
  say "linking build-web/orrery-wasm.js (the WebAssembly inline)"
  exports=$(grep -o 'EMSCRIPTEN_KEEPALIVE[^(]*' web/orrery_web.cpp | grep -o 'Web_[A-Za-z_]*' | sed 's/^/_/' |
            paste -sd, -)
  # The link optimises with -O2: binaryen's -O3 takes ten minutes and 2 GB
  # over the never-called vector paths for the same module (neither level
  # changes an arithmetic result: WebAssembly has no fused or reassociated
  # floating point to choose).
  em++ "${flags[@]/-O3/-O2}" "${objects[@]}" -o "$wasm_js" \
    -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=Orrery_Wasm -sENVIRONMENT=web,node \
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=1gb -sINITIAL_MEMORY=64mb -sEXIT_RUNTIME=0 \
    -sEXPORTED_FUNCTIONS="[$exports,_malloc,_free]" \
    -sEXPORTED_RUNTIME_METHODS='[FS,UTF8ToString,stringToUTF8,lengthBytesUTF8]'
fi

# The files the simulation reads, gzipped inline: written into its file
# system when the page starts (embedded in the WebAssembly they would make
# wasm-opt take many minutes).
files_js=$out/orrery-files.js
if stale "$files_js" "${work_files[@]}" images "$table" web/make_page.mjs; then
  say "packing the six Work Files, the images and the table into build-web/orrery-files.js"
  packed=()
  for f in "${work_files[@]}"; do packed+=("/orrery/$f=$f"); done
  for f in images/*.tga; do packed+=("/orrery/$f=$f"); done
  packed+=("/orrery/solar-system.bin=$table")
  node web/make_page.mjs files "$files_js" "${packed[@]}"
fi

# ---- 3. three.js and the page's script -----------------------------------------
if stale web/node_modules/.package-lock.json web/package-lock.json; then
  say "npm ci in web/ (three.js and esbuild, as package-lock.json locks them)"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
bundle=$out/orrery-page.js
if stale "$bundle" web/src web/node_modules/.package-lock.json; then
  say "bundling web/src with esbuild"
  web/node_modules/.bin/esbuild web/src/main.js --bundle --format=iife --target=es2020 --minify \
    --log-level=warning --outfile="$bundle"
fi

# ---- 4. The page ---------------------------------------------------------------------
page=$out/orrery.html
if stale "$page" "$wasm_js" "$files_js" "$bundle" web/page.html web/page.css web/make_page.mjs; then
  say "writing build-web/orrery.html"
  node web/make_page.mjs page "$page" "$wasm_js" "$files_js" "$bundle"
fi
say "$(du -h "$page" | cut -f1) build-web/orrery.html is up to date"
