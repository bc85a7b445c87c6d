#!/usr/bin/env bash
# demo.sh - placeholder until this stage lands.
echo "demo: not available yet"
