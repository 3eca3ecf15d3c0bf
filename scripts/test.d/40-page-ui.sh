#!/usr/bin/env bash
# The editor page against a fake host behind the bridge's transport, in
# WebKitGTK (WebKitWebDriver + MiniBrowser on a desktop from
# scripts/desktop-hold.sh), the engine KELO ships, and in Debian's Chromium
# (playwright-core).
set -euo pipefail
cd "$(dirname "$0")/../.."
# This reporter ends with every failure and its error, where a log's tail shows it.
node --test --test-reporter=spec tests/ui/
