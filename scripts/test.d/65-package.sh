#!/usr/bin/env bash
# The Debian package built from the 10-host build, and what it installs.
set -euo pipefail
cd "$(dirname "$0")/../.."
tests/package/check-package.sh
