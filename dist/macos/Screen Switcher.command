#!/bin/sh
# Finder opens this file in Terminal on a double-click. It starts the
# switcher in its own folder, where it finds files/ZK7/Ostrivane and, beside
# it, the game's Autos folder.
cd "$(dirname "$0")" || exit 1
exec ./screen-switcher
