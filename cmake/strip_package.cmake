# Run by CPack on the files staged for the packages: strips the programs and
# the module as Debian's own tools do, also of the compiler's notes
# (.comment, .note), which CPack's own stripping leaves.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
