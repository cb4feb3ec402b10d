# Cross-compiles for macOS with Zig's C++ compiler (cmake/zig-c++), for the
# processor that the including file names in SWITCHER_MACOS_ARCH (aarch64
# or x86_64). The program needs macOS 11 or later.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${SWITCHER_MACOS_ARCH})
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_CXX_FLAGS_INIT "-target ${SWITCHER_MACOS_ARCH}-macos.11.0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-target ${SWITCHER_MACOS_ARCH}-macos.11.0")
# No Xcode here to ask for a system root: Zig brings macOS's headers.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
# A release keeps no symbols: they would name the folders of the build.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
