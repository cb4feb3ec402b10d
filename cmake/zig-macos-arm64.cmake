# macOS on Apple silicon.
set(SWITCHER_MACOS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
