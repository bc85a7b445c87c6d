#!/usr/bin/env bash
# fuzz.sh - placeholder until this stage lands.
echo "fuzz: not available yet"
