# Installing rtsim (cmake --install) and packaging it (cpack -G DEB).
include(GNUInstallDirs)

# The programs are the component "rtsim"; the Python module (python/) is
# "python", packaged on its own as python3-rtsim.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME rtsim)

install(TARGETS rtsim rtsim-batch rtsim-fit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/rtsim.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/rtsim.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog, compressed as Debian ships it.
set(rtsim_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${rtsim_changelog}
  COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/data/changelog ${rtsim_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${rtsim_changelog})
install(FILES ${rtsim_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages are installed compressed, as Debian has them.
set(rtsim_man_pages)
foreach(page rtsim rtsim-batch rtsim-fit)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
    VERBATIM)
  list(APPEND rtsim_man_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${rtsim_man_pages})
install(FILES ${rtsim_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rtsim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reaction time simulator with a stochastic inhibition model")
# Description lines stay within 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "rtsim simulates reaction times under a stochastic work/rest inhibition\n\
model and plots them, one reaction per press of a button, with the model's\n\
predicted mean and mean plus standard deviation beside them. rtsim-batch\n\
runs many series at once from the command line; rtsim-fit estimates the\n\
model's parameters from observed reaction times.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/strip_package.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "rtsim developers <rtsim@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries come from dpkg-shlibdeps; the window needs Qt's X11 platform
# plugin too, which Qt's libraries only recommend.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")

# The module holds the engine itself and needs nothing of the programs, and
# the programs nothing of Python: two packages, as Debian ships a program and
# its Python module (python3-NAME), so that neither pulls in the other.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_RTSIM_PACKAGE_NAME rtsim)
# Each package's description follows the summary they share.
set(CPACK_DEBIAN_RTSIM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(TARGET _rtsim)
  # Every package has its copyright file and changelog.
  install(FILES data/copyright ${rtsim_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-rtsim
          COMPONENT python)
  set(CPACK_COMPONENTS_ALL rtsim python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-rtsim)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "The Python 3 module rtsim: the simulator of rtsim-batch, with the same\n\
numbers, returning numpy arrays (or pandas data frames), the model's\n\
predictions, and the fit of rtsim-fit to observed reaction times.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${RTSIM_PYTHON_DEPENDS}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pandas, python3-matplotlib")
  # Python leaves compiled files beside the module; they go with it.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/python/debian/prerm)
else()
  set(CPACK_COMPONENTS_ALL rtsim)
endif()
include(CPack)
