#!/usr/bin/env bash
# test-arm.sh - placeholder until this stage lands.
echo "test-arm: not available yet"
