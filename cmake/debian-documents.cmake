# The manual page and the changelog name this build's version and date; the
# changelog gets an entry of its own for a build after the last release. Both
# are compressed as Debian wants them, without a name or time inside. The
# operator's README.txt goes beside them.
set(packaging_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
set(debian ${PROJECT_SOURCE_DIR}/debian)
set(debian_documents ${PROJECT_BINARY_DIR}/debian-documents)

configure_file(${packaging_debian}/bootp-server-tool.1 ${debian_documents}/bootp-server-tool.1 @ONLY)

file(READ ${debian}/changelog bst_changelog)
string(REGEX MATCH "^bootp-server-tool \\(([^)]*)\\)" bst_changelog_top "${bst_changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL BST_VERSION)
  if(BST_VERSION MATCHES "\\+g([0-9a-f]+)$")
    set(bst_build "A build of commit ${CMAKE_MATCH_1} from a source archive, after release ${PROJECT_VERSION}.")
  elseif(BST_VERSION_COMMITS EQUAL 0)
    set(bst_build "A build of release ${PROJECT_VERSION} with uncommitted changes.")
  else()
    set(bst_build "A build ${BST_VERSION_COMMITS} commits after release ${PROJECT_VERSION}.")
    if(BST_VERSION MATCHES "[.]dirty$")
      set(bst_build "A build ${BST_VERSION_COMMITS} commits after release ${PROJECT_VERSION}, with uncommitted changes.")
    endif()
  endif()
  set(bst_build_entry "bootp-server-tool (${BST_VERSION}) UNRELEASED; urgency=medium

  * ${bst_build}

 -- BOOTP Server Tool developers <bootp-server-tool@example.invalid>  ${BST_RELEASE_DATE_RFC2822}

")
  string(PREPEND bst_changelog "${bst_build_entry}")
endif()
file(WRITE ${debian_documents}/changelog "${bst_changelog}")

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
