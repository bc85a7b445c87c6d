# qzLean.cmake - the lean configuration, for the smallest targets: every part
# a lab can do without on the device left out (README, Lean configuration).
# Use: cmake -C <this file> -S . -B build-lean ...
set(QZ_WITH_TELNET OFF CACHE BOOL "The console's telnet server" FORCE)
set(QZ_WITH_COMMANDLINE OFF CACHE BOOL "The table-driven command interpreter (qzCommandLine)" FORCE)
