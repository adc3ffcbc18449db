# SPDX-License-Identifier: Apache-2.0
# g++ against an old Debian sysroot (scripts/make-sysroot.sh), so that the
# binaries need only the symbol versions of that release's C library and
# libstdc++ and load on every newer system. VXDMP_SYSROOT in the environment
# names another sysroot.
#
# The compiler is this machine's g++; everything it compiles against and
# links with is the sysroot's: the C library, libstdc++ and its headers,
# libgcc and the start files. g++ rather than clang, because the sysroot's
# C library (glibc 2.31) fortifies calls under clang only in part: poll,
# read and the printf family stay unchecked.
if(DEFINED ENV{VXDMP_SYSROOT})
  set(_vxdmp_sysroot $ENV{VXDMP_SYSROOT})
else()
  get_filename_component(_vxdmp_sysroot "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot/bullseye" ABSOLUTE)
endif()
if(NOT EXISTS "${_vxdmp_sysroot}/.complete")
  message(FATAL_ERROR "no sysroot at ${_vxdmp_sysroot}: run scripts/make-sysroot.sh build/sysroot (make release does)")
endif()
file(GLOB _vxdmp_gcc_dirs LIST_DIRECTORIES true "${_vxdmp_sysroot}/usr/lib/gcc/x86_64-linux-gnu/*")
list(GET _vxdmp_gcc_dirs 0 _vxdmp_gcc_dir)
cmake_path(GET _vxdmp_gcc_dir FILENAME _vxdmp_gcc_version)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_SYSROOT "${_vxdmp_sysroot}")
set(_vxdmp_libs
  "-B${_vxdmp_gcc_dir} -B${_vxdmp_sysroot}/usr/lib/x86_64-linux-gnu"
  "-L${_vxdmp_gcc_dir} -L${_vxdmp_sysroot}/usr/lib/x86_64-linux-gnu -L${_vxdmp_sysroot}/lib/x86_64-linux-gnu")
list(JOIN _vxdmp_libs " " _vxdmp_libs)
# g++ 12 reads the older std::function of those headers, once inlined, as
# uninitialised where it is not; the default build, with g++'s own
# headers, and the sanitizer builds keep the warnings.
set(CMAKE_CXX_FLAGS_INIT
  "-Wno-uninitialized -Wno-maybe-uninitialized -nostdinc++ -isystem ${_vxdmp_sysroot}/usr/include/c++/${_vxdmp_gcc_version} -isystem ${_vxdmp_sysroot}/usr/include/x86_64-linux-gnu/c++/${_vxdmp_gcc_version} -isystem ${_vxdmp_sysroot}/usr/include/c++/${_vxdmp_gcc_version}/backward")
set(CMAKE_C_FLAGS_INIT "")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${_vxdmp_libs}")
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
