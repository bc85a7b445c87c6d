#!/usr/bin/env bash
# test-hostile.sh - placeholder until this stage lands.
echo "test-hostile: not available yet"
