#!/usr/bin/env bash
# bench.sh - placeholder until this stage lands.
echo "bench: not available yet"
