# SPDX-License-Identifier: Apache-2.0
# Native packages, made by cpack in a build folder (make release does):
# for the build's string ABI a .deb and an .rpm of each of
#   the plug-in with its header;
#   our stand-in runtime, which never replaces a host's own;
#   the probe with the simulator, its manual and completion.
# They install into /opt/veritasdmp laid out as a host lays out its
# plug-ins; the rpm is relocatable, so that rpm -i --prefix /opt/host puts
# it beside a host. The packages of the two ABIs conflict: they hold the
# same files.
if(VXDMP_STRING_ABI STREQUAL "old")
  set(_suffix "-oldabi")
  set(_other "")
  set(_abi_description "hosts whose runtime uses the old std::string ABI")
else()
  set(_suffix "")
  set(_other "-oldabi")
  set(_abi_description "hosts whose runtime uses the C++11 std::string ABI")
endif()
set(_prefix /opt/veritasdmp)
set(_groups plugin runtime probe)
set(_package_plugin veritasdmp-plugin${_suffix})
set(_package_runtime veritasdmp-runtime${_suffix})
set(_package_probe veritasdmp-probe${_suffix})
set(_components_plugin plugin)
set(_components_runtime runtime)
set(_components_probe tools simulator)

# The date of the last commit, so that the packages say the same whatever
# day they are made.
execute_process(COMMAND git log -1 --format=%cD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _date)
  string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

set(_staging ${CMAKE_BINARY_DIR}/packaging)
foreach(group IN LISTS _groups)
  set(PACKAGE ${_package_${group}})
  set(VERSION ${PROJECT_VERSION})
  set(DATE ${_date})
  set(ABI_DESCRIPTION ${_abi_description})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
    ${_staging}/${group}/changelog @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides.in
    ${_staging}/${group}/${PACKAGE} @ONLY)
  execute_process(COMMAND gzip -9nf ${_staging}/${group}/changelog)
  # Debian keeps documents in /usr/share/doc, rpm beside the files.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                ${_staging}/${group}/changelog.gz
    DESTINATION /usr/share/doc/${PACKAGE} COMPONENT ${group}-deb EXCLUDE_FROM_ALL)
  install(FILES ${_staging}/${group}/${PACKAGE}
    DESTINATION /usr/share/lintian/overrides COMPONENT ${group}-deb EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE} COMPONENT ${group}-rpm EXCLUDE_FROM_ALL)
endforeach()

# The .deb of the probe is found as any distribution's program is: a link
# in /usr/bin, the manual where man looks, the completion where
# bash-completion loads it by the command's name. The relocatable rpm keeps
# everything under its prefix (the README says what a relocated install
# needs).
foreach(manual mpio-probe vxsim)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/${manual}.1
    OUTPUT_FILE ${_staging}/${manual}.1.gz)
  install(FILES ${_staging}/${manual}.1.gz DESTINATION /usr/share/man/man1
    COMPONENT probe-deb EXCLUDE_FROM_ALL)
endforeach()
# The plug-in's .deb puts the manual of its entry points where man looks.
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/VeritasDMP.3
  OUTPUT_FILE ${_staging}/VeritasDMP.3.gz)
install(FILES ${_staging}/VeritasDMP.3.gz DESTINATION /usr/share/man/man3
  COMPONENT plugin-deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/probe/completion/mpio-probe.bash
  DESTINATION /usr/share/bash-completion/completions RENAME mpio-probe
  COMPONENT probe-deb EXCLUDE_FROM_ALL)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
  file(CREATE_LINK ${_prefix}/${CMAKE_INSTALL_BINDIR}/mpio-probe \"\$ENV{DESTDIR}/usr/bin/mpio-probe\" SYMBOLIC)"
  COMPONENT probe-deb EXCLUDE_FROM_ALL)

# The .deb's pkg-config file where pkg-config looks, naming the prefix.
set(PC_PREFIX ${_prefix})
set(PC_PLACE "This copy stands where pkg-config looks, and names the\n# packages' own prefix.")
configure_file(${PROJECT_SOURCE_DIR}/plugin/veritasdmp.pc.in ${_staging}/veritasdmp.pc @ONLY)
install(FILES ${_staging}/veritasdmp.pc DESTINATION /usr/share/pkgconfig
  COMPONENT plugin-deb EXCLUDE_FROM_ALL)

set(PREFIX ${_prefix})
set(RUNTIME_FOLDER ${VXDMP_RUNTIME_FOLDER})
set(RUNTIME_FILE ${VXDMP_RUNTIME_FILE})
configure_file(${PROJECT_SOURCE_DIR}/packaging/runtime-preinstall.sh.in ${_staging}/preinst @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME veritasdmp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VeritasDMP authors")
set(CPACK_PACKAGE_CONTACT "VeritasDMP maintainers <maintainers@veritasdmp.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://veritasdmp.org")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB RPM)
set(CPACK_PACKAGING_INSTALL_PREFIX ${_prefix})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackPerGenerator.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/CPackPerGenerator.cmake "
# Read by cpack for each generator: the documents each format keeps, and
# the format for install rules that differ by it.
set(ENV{VXDMP_PACKAGE_FORMAT} \"\${CPACK_GENERATOR}\")
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_COMPONENTS_ALL plugin runtime tools simulator plugin-deb runtime-deb probe-deb)
else()
  set(CPACK_COMPONENTS_ALL plugin runtime tools simulator plugin-rpm runtime-rpm probe-rpm)
endif()
")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What every binary needs, from the ceilings it is held to: dpkg-shlibdeps
# would read this machine's symbol files, not the sysroot's, and ask for a
# newer C library than the binaries need. No package is named for the
# host's runtime: a host brings its own, outside any package. libgcc1 is
# the name of libgcc-s1 before Debian 11 and Ubuntu 20.04.
list(GET VXDMP_CEILINGS 0 _glibc)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= ${_glibc}), libstdc++6 (>= ${VXDMP_DEB_LIBSTDCXX_${VXDMP_STRING_ABI}}), libgcc-s1 | libgcc1")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Apache-2.0")
set(CPACK_RPM_PACKAGE_GROUP "System Environment/Libraries")
set(CPACK_RPM_PACKAGE_RELOCATABLE ON)
set(CPACK_RPM_PACKAGE_URL ${CPACK_PACKAGE_HOMEPAGE_URL})
# Relocated, the prefix and its usual folders are a host's (/usr/local,
# /opt/host/lib): an rpm that owned them would set their modes and owners
# to its own. The packages own only the folders of their own names.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /opt ${_prefix})
foreach(folder ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR}
    ${VXDMP_RUNTIME_FOLDER} ${CMAKE_INSTALL_LIBEXECDIR} ${CMAKE_INSTALL_DATADIR}
    ${CMAKE_INSTALL_DATADIR}/doc ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_MANDIR}/man3
    ${CMAKE_INSTALL_DATADIR}/bash-completion ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_LIBDIR}/cmake)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${_prefix}/${folder})
endforeach()
# A host brings its own runtime, outside any package: no package is
# required for it. Files outside the prefix would make the package
# unrelocatable, so no build-id links either.
# Given SOURCE_DATE_EPOCH (make release gives the last commit's date), the
# same bytes from any build: its date for files and build time, no host.
set(CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${CPACK_PACKAGE_CONTACT}
%global __requires_exclude ^${VXDMP_RUNTIME_FILE}.*$
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
# rpm only lowers later dates to SOURCE_DATE_EPOCH; installed files keep
# their sources' older ones, which differ from clone to clone.
# CPack writes this text again into a CMake file unescaped, so it holds no
# braces or quotes: the test is unquoted, which holds for a number or nothing.
set(CPACK_RPM_SPEC_INSTALL_POST
    "[ -z $SOURCE_DATE_EPOCH ] || find $RPM_BUILD_ROOT -exec touch -h -d @$SOURCE_DATE_EPOCH {} +")

include(CPackComponent)
foreach(group IN LISTS _groups)
  string(TOUPPER ${group} GROUP)
  cpack_add_component_group(${group})
  foreach(component IN LISTS _components_${group} ITEMS ${group}-deb ${group}-rpm)
    cpack_add_component(${component} GROUP ${group})
  endforeach()
  set(CPACK_DEBIAN_${GROUP}_PACKAGE_NAME ${_package_${group}})
  set(CPACK_RPM_${GROUP}_PACKAGE_NAME ${_package_${group}})
  set(CPACK_DEBIAN_${GROUP}_PACKAGE_CONFLICTS veritasdmp-${group}${_other})
  set(CPACK_RPM_${GROUP}_PACKAGE_CONFLICTS veritasdmp-${group}${_other})
endforeach()
set(_about "A host that runs the Pemra runtime loads the plug-in to learn which
disks are multipath devices managed by Veritas Dynamic Multi-Pathing, and
to list and take offline their paths.
Built for ${_abi_description}.")
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "Veritas DMP multipath plug-in\n${_about}")
set(CPACK_RPM_PLUGIN_PACKAGE_SUMMARY "Veritas DMP multipath plug-in")
set(CPACK_RPM_PLUGIN_PACKAGE_DESCRIPTION "${_about}")
set(_about "A small libPemraLib.so for servers without a host of their own, to
run the plug-in with mpio-probe. It is never installed over a host's own
runtime.
Built for ${_abi_description}.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Stand-in Pemra runtime for the Veritas DMP plug-in\n${_about}")
set(CPACK_RPM_RUNTIME_PACKAGE_SUMMARY "Stand-in Pemra runtime for the Veritas DMP plug-in")
set(CPACK_RPM_RUNTIME_PACKAGE_DESCRIPTION "${_about}")
set(_about "mpio-probe lists the multipath devices and paths the plug-in
reports, traces every command it runs, and checks what it needs; with the
simulated volume manager it runs on a server without Veritas.
Built for ${_abi_description}.")
set(CPACK_DEBIAN_PROBE_DESCRIPTION "Loads a multipath plug-in as a host does\n${_about}")
set(CPACK_RPM_PROBE_PACKAGE_SUMMARY "Loads a multipath plug-in as a host does")
set(CPACK_RPM_PROBE_PACKAGE_DESCRIPTION "${_about}")
set(FOLDERS "${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man3 ${CMAKE_INSTALL_MANDIR} \
${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DATADIR}/bash-completion \
${CMAKE_INSTALL_DATADIR}/doc ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig \
${CMAKE_INSTALL_LIBDIR}/cmake ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR} \
${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBEXECDIR} ${VXDMP_RUNTIME_FOLDER}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm-postuninstall.sh.in ${_staging}/postun @ONLY)
foreach(group IN LISTS _groups)
  string(TOUPPER ${group} GROUP)
  set(CPACK_RPM_${GROUP}_POST_UNINSTALL_SCRIPT_FILE ${_staging}/postun)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_staging}/preinst)
set(CPACK_RPM_RUNTIME_PRE_INSTALL_SCRIPT_FILE ${_staging}/preinst)
set(CPACK_DEBIAN_PROBE_PACKAGE_DEPENDS
  "${_package_plugin} (= ${PROJECT_VERSION}), ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
set(CPACK_DEBIAN_PROBE_PACKAGE_SUGGESTS "${_package_runtime}")
set(CPACK_RPM_PROBE_PACKAGE_REQUIRES "${_package_plugin} = ${PROJECT_VERSION}")
include(CPack)
