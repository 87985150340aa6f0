# Installs the manual page with the paths of the prefix it is installed below, at install
# time, so that `cmake --install` (by default /usr/local) and the Debian package (/usr) each
# name their own: doc/tarvolk.1's @CMAKE_INSTALL_FULL_DATADIR@ and the like are filled in
# from CMAKE_INSTALL_PREFIX as the installation sets it, and the page is written
# gzip-compressed without a name or a time (gzip -n), as Debian keeps manual pages, so that
# the same page always gives the same bytes.
# Set by the install code: TARVOLK_PAGE_SOURCE, TARVOLK_PAGE_WORK (a folder of the build
# tree), TARVOLK_GZIP, the relative DATADIR and MANDIR of GNUInstallDirs and the encoder
# module's folder below the prefix, TARVOLK_MODULE_SUBDIR.
set(CMAKE_INSTALL_FULL_DATADIR "${CMAKE_INSTALL_PREFIX}/${TARVOLK_DATADIR}")
set(TARVOLK_MODULE_FULL_DIR "${CMAKE_INSTALL_PREFIX}/${TARVOLK_MODULE_SUBDIR}")
file(MAKE_DIRECTORY "${TARVOLK_PAGE_WORK}")
configure_file("${TARVOLK_PAGE_SOURCE}" "${TARVOLK_PAGE_WORK}/tarvolk.1" @ONLY)
execute_process(COMMAND "${TARVOLK_GZIP}" -9n -c "${TARVOLK_PAGE_WORK}/tarvolk.1"
  OUTPUT_FILE "${TARVOLK_PAGE_WORK}/tarvolk.1.gz" RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the manual page")
endif()
file(INSTALL "${TARVOLK_PAGE_WORK}/tarvolk.1.gz"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/${TARVOLK_MANDIR}/man1")
