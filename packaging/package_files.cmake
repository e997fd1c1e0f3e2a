# Run by cpack on the installed tree before it is packed: Debian wants the
# manual pages and the changelog compressed, without time stamps so that
# the same sources give the same package.
set(prefix "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# The author's programs are nothing without their page: a package that has
# them has the page and the browser game too, or is not made.
if(CPACK_DRUSK_WEB_CHECKED)
  foreach(file share/games/drusk/web/editor/index.html share/games/drusk/web/game/drusk.wasm)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "the package would lack ${file}: build the web-assets target first "
                          "(cmake --build BUILD --target web-assets)")
    endif()
  endforeach()
endif()
set(changelog "${prefix}/${CPACK_DRUSK_DOC_DIR}/changelog")
file(COPY_FILE "${CPACK_DRUSK_CHANGELOG}" "${changelog}")
file(GLOB pages "${prefix}/share/man/man*/*.[0-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual pages under ${prefix}/share/man")
endif()
foreach(file ${pages} "${changelog}")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${status}")
  endif()
endforeach()

# What dh_strip takes out beyond the symbols: the compilers' comments.
file(GLOB programs "${prefix}/lib/games/drusk/drusk" "${prefix}/bin/*" "${prefix}/games/drusk-*")
foreach(file ${programs})
  execute_process(COMMAND "${CPACK_DRUSK_STRIP}" --remove-section=.comment --remove-section=.note
                          "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${file}: ${status}")
  endif()
endforeach()
