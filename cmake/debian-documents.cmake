# The manual page and the changelog name this build's version and date; the
# changelog gets an entry of its own for a build after the last release. Both
# are compressed as Debian wants them, without a name or time inside. The
# operator's README.txt goes beside them.
set(packaging_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
set(debian ${PROJECT_SOURCE_DIR}/debian)
set(debian_documents ${PROJECT_BINARY_DIR}/debian-documents)

configure_file(${packaging_debian}/bootp-server-tool.1 ${debian_documents}/bootp-server-tool.1 @ONLY)

# One writer of the build's entry, for this changelog and for the source
# package's (packaging/source-archive, packaging/debian-changelog --write).
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian-changelog
  ${PROJECT_BINARY_DIR}/version.txt ${debian}/changelog
  OUTPUT_FILE ${debian_documents}/changelog COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${debian}/changelog ${PROJECT_SOURCE_DIR}/packaging/debian-changelog)

foreach(document bootp-server-tool.1 changelog)
  add_custom_command(OUTPUT ${debian_documents}/${document}.gz
    COMMAND gzip -9 -n -c ${debian_documents}/${document} > ${debian_documents}/${document}.gz
    DEPENDS ${debian_documents}/${document} VERBATIM)
endforeach()
# The operator's guide, as the Windows packages carry it, for Debian.
add_custom_command(OUTPUT ${debian_documents}/README.txt
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/operator-readme debian ${BST_VERSION} ${debian_documents}/README.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${PROJECT_SOURCE_DIR}/packaging/operator-readme
  VERBATIM)
add_custom_target(debian_documents ALL
  DEPENDS ${debian_documents}/bootp-server-tool.1.gz ${debian_documents}/changelog.gz
  ${debian_documents}/README.txt)
install(FILES ${debian_documents}/bootp-server-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DOCDIR}
  DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
install(FILES ${debian_documents}/changelog.gz ${debian}/copyright ${debian_documents}/README.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
