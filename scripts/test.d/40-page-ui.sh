#!/usr/bin/env bash
# The editor page in Debian's Chromium, driven by playwright-core, against a
# fake host behind the bridge's transport.
set -euo pipefail
node --test tests/ui/
