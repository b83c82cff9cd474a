#!/bin/sh
# Prints how many cores this process may run on, for the scripts' build and test job counts: nproc
# heeds the affinity (taskset, a container's CPU set); getconf, where nproc is missing (macOS), counts all.
nproc 2>/dev/null || getconf _NPROCESSORS_ONLN
