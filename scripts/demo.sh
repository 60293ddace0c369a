#!/bin/sh
# The main job: set up, build the plug-ins, the standalone program and the renderer
# (the target korvanta-main: no tests, no benchmarks), and render the built-in demo
# through the plug-in's signal path into demo/. ./scripts/test.sh builds the rest.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
KORVANTA_BUILD_TARGETS=korvanta-main ./scripts/build.sh
artefacts=build/Korvanta_artefacts/Release
echo "Plug-ins built:"
echo "  VST3:       $artefacts/VST3/Korvanta.vst3"
echo "  LV2:        $artefacts/LV2/Korvanta.lv2"
echo "  VST2:       $artefacts/VST/Korvanta.so"
echo "  Standalone: $artefacts/Standalone/Korvanta"
build/renderer/korvanta-render --demo demo
# The web page: the same signal path in a browser (docs/WEB.md).
./scripts/build-web.sh
