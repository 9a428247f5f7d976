# Installing rtsim (cmake --install) and packaging it (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS rtsim rtsim-batch rtsim-fit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/rtsim.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/rtsim.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_PACKAGE_DESCRIPTION
    "rtsim simulates reaction times under a stochastic work/rest inhibition model and plots them,\n\
one reaction per press of a button, with the model's predicted mean and mean plus standard\n\
deviation beside them. rtsim-batch runs many series at once from the command line;\n\
rtsim-fit estimates the model's parameters from observed reaction times.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "rtsim developers <rtsim@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries come from dpkg-shlibdeps; the window needs Qt's X11 platform
# plugin too, which Qt's libraries only recommend.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
include(CPack)
