# SPDX-License-Identifier: Apache-2.0
# clang against an old Debian sysroot (scripts/make-sysroot.sh), so that the
# binaries need only the symbol versions of that release's C library and
# libstdc++ and load on every newer system. VXDMP_SYSROOT in the environment
# names another sysroot.
if(DEFINED ENV{VXDMP_SYSROOT})
  set(_vxdmp_sysroot $ENV{VXDMP_SYSROOT})
else()
  get_filename_component(_vxdmp_sysroot "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot/bullseye" ABSOLUTE)
endif()
if(NOT EXISTS "${_vxdmp_sysroot}/.complete")
  message(FATAL_ERROR "no sysroot at ${_vxdmp_sysroot}: run scripts/make-sysroot.sh build/sysroot (make release does)")
endif()

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_SYSROOT "${_vxdmp_sysroot}")
# clang takes libstdc++ and the GCC start files from the sysroot's GCC, not
# from the build machine's.
set(CMAKE_C_COMPILER_EXTERNAL_TOOLCHAIN "${_vxdmp_sysroot}/usr")
set(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN "${_vxdmp_sysroot}/usr")
