#!/usr/bin/env bash
# test-sanitize.sh - placeholder until this stage lands.
echo "test-sanitize: not available yet"
