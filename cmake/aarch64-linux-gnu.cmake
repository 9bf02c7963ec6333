# Cross build for arm64 with Debian's cross compiler; the arm64 libraries come
# from Debian's multiarch packages (dpkg --add-architecture arm64), and the
# tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The loader and runtime come from the multiarch packages (libc6:arm64,
# libstdc++6:arm64): qemu's -L with the cross compiler's older loader would
# mix two C library builds in one process.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config reads the target's .pc files only: the build machine's would
# hand the link x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
