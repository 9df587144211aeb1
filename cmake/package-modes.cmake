# Run by CPack twice, so that the package's modes are not the packager's
# umask (0775 under 002, 0700 under 077).
# Before packing: every folder in the staging folder becomes 0755; the files
# already have the modes that install() gives them.
# After: the .deb is an ar archive whose headers copy the modes of the files
# CPack wrote (debian-binary, control.tar.gz, data.tar.gz); they become 0644,
# as dpkg-deb writes them.
set(bst_folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(NOT DEFINED CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE bst_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(bst_path IN LISTS bst_staged ITEMS ${CPACK_TEMPORARY_DIRECTORY})
    if(IS_DIRECTORY ${bst_path} AND NOT IS_SYMLINK ${bst_path})
      file(CHMOD ${bst_path} DIRECTORY_PERMISSIONS ${bst_folder_mode})
    endif()
  endforeach()
  return()
endif()

# An ar member's header is 60 bytes: name 16, time 12, owner 6, group 6,
# mode 8, size 10, "`\n"; its data follows, padded to an even length.
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/ar-mode "100644  ")
foreach(bst_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT bst_deb MATCHES "[.]deb$")
    continue()
  endif()
  file(SIZE ${bst_deb} bst_size)
  set(bst_offset 8)
  while(bst_offset LESS bst_size)
    file(READ ${bst_deb} bst_header OFFSET ${bst_offset} LIMIT 60)
    string(SUBSTRING "${bst_header}" 58 2 bst_end)
    if(NOT bst_end STREQUAL "`\n")
      message(FATAL_ERROR "${bst_deb}: no ar member header at byte ${bst_offset}")
    endif()
    string(SUBSTRING "${bst_header}" 40 8 bst_mode)
    string(SUBSTRING "${bst_header}" 48 10 bst_length)
    string(STRIP "${bst_length}" bst_length)
    if(NOT bst_mode STREQUAL "100644  ")
      math(EXPR bst_at "${bst_offset} + 40")
      execute_process(COMMAND dd of=${bst_deb} bs=1 seek=${bst_at} conv=notrunc status=none
        INPUT_FILE ${CPACK_TOPLEVEL_DIRECTORY}/ar-mode COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR bst_offset "${bst_offset} + 60 + ${bst_length} + ${bst_length} % 2")
  endwhile()
endforeach()
