#!/usr/bin/env bash
# cmake/run-test.sh gives every run a folder of its own: a second run of a test started while the
# first still works must leave the first one's files alone, and finished runs are cleared later.
set -eu
runner=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
base=$scratch/SomeTest

# The first run writes its file, waits for the second to start, and reads its file back.
export SIGNAL=$scratch/second-started
"$runner" "$base" bash -c \
  'echo first >mine; while [ ! -e "$SIGNAL" ]; do sleep 0.05; done; [ "$(cat mine 2>/dev/null)" = first ]' &
first=$!
while [ -z "$(ls "$base" 2>/dev/null)" ]; do sleep 0.05; done
"$runner" "$base" bash -c 'echo second >mine; touch "$SIGNAL"; [ "$(cat mine)" = second ]'
wait "$first" || { echo "the second run broke the first one's folder"; exit 1; }

# A later run clears the folders of both finished runs and works in a third.
"$runner" "$base" bash -c '[ "$(ls -d ../run.?????? | wc -l)" -eq 1 ] && [ ! -e mine ]' ||
  { echo "finished runs' folders were not cleared, or the new folder was not fresh"; exit 1; }
echo "ok"
