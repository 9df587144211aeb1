# The version of this build, from the repository itself. The release number
# is project(VERSION); a later commit adds the number of commits since that
# number last changed and the commit's short hash (1.0.1+5.gf628c60), which
# sorts after the release in Debian's ordering and names the commit. A tree
# with uncommitted changes adds ".dirty". A source archive made by git archive
# names the commit it was made from (cmake/archived-commit.txt); the one that
# scripts/release makes carries the whole version (cmake/archived-version.txt).
#
# Sets:
#   BST_VERSION          the version every package carries
#   BST_VERSION_COMMITS  the commits since the release number changed (0 at the release)
#   BST_VERSION_FOUR     the four numbers of a Windows version resource (1.0.1.10): the
#                        release's three, then twice the commits since, one more when dirty
#   BST_COMMIT           the commit's full hash, where it is known
#   BST_COMMIT_EPOCH     the commit's time (SOURCE_DATE_EPOCH when set), for dates in packages
#   BST_RELEASE_DATE     the same as YYYY-MM-DD

if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project(VERSION) must be three numbers, not ${PROJECT_VERSION}")
endif()
set(BST_VERSION ${PROJECT_VERSION})
set(BST_VERSION_COMMITS 0)
set(_bst_four_last 0)
set(BST_COMMIT_EPOCH "")
set(BST_COMMIT "")

find_package(Git QUIET)
set(_bst_git_top "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _bst_git_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _bst_git_status ERROR_QUIET)
  if(NOT _bst_git_status EQUAL 0)
    set(_bst_git_top "")
  endif()
endif()

# A tarball unpacked inside some other repository is still a tarball.
if(_bst_git_top AND EXISTS ${_bst_git_top})
  file(REAL_PATH ${_bst_git_top} _bst_git_top)
  file(REAL_PATH ${PROJECT_SOURCE_DIR} _bst_source)
  if(NOT _bst_git_top STREQUAL _bst_source)
    set(_bst_git_top "")
  endif()
endif()

if(_bst_git_top)
  macro(_bst_git out)
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE ${out} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endmacro()

  _bst_git(_bst_hash rev-parse --short=7 HEAD)
  _bst_git(BST_COMMIT rev-parse HEAD)
  # The last commit that changed the release number itself: other edits of
  # the project() line leave the count as it is.
  string(REPLACE "." "\\." _bst_number_pattern "${PROJECT_VERSION}")
  _bst_git(_bst_release_commit log -1 --format=%H --pickaxe-regex
    "-SVERSION[[:space:]]+${_bst_number_pattern}([^.0-9]|$)" -- CMakeLists.txt)
  if(_bst_release_commit)
    _bst_git(BST_VERSION_COMMITS rev-list --count ${_bst_release_commit}..HEAD)
  endif()
  _bst_git(_bst_shallow rev-parse --is-shallow-repository)
  if(_bst_shallow STREQUAL "true")
    message(WARNING "A shallow clone cannot count the commits since the release; "
      "the version's count may be too low. Clone in full for a release.")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} update-index -q --refresh
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} diff-index --quiet HEAD --
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE _bst_dirty)
  _bst_git(BST_COMMIT_EPOCH log -1 --format=%ct HEAD)

  if(NOT BST_VERSION_COMMITS MATCHES "^[0-9]+$")
    set(BST_VERSION_COMMITS 0)
  endif()
  # packaging/debian-changelog puts this commit's own entry on top of the
  # committed debian/changelog, for dpkg-source: with that change alone the
  # tree is still the commit's.
  if(NOT _bst_dirty EQUAL 0 AND BST_VERSION_COMMITS GREATER 0)
    execute_process(COMMAND ${GIT_EXECUTABLE} diff-index --quiet HEAD -- . ":(exclude)debian/changelog"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE _bst_dirty_else)
    execute_process(COMMAND ${GIT_EXECUTABLE} show HEAD:debian/changelog
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _bst_committed ERROR_QUIET)
    file(READ ${PROJECT_SOURCE_DIR}/debian/changelog _bst_changelog)
    string(LENGTH "${_bst_committed}" _bst_committed_length)
    string(LENGTH "${_bst_changelog}" _bst_changelog_length)
    math(EXPR _bst_entry_length "${_bst_changelog_length} - ${_bst_committed_length}")
    if(_bst_dirty_else EQUAL 0 AND _bst_committed_length GREATER 0 AND _bst_entry_length GREATER 0)
      string(SUBSTRING "${_bst_changelog}" ${_bst_entry_length} -1 _bst_rest)
      string(FIND "${_bst_changelog}" "bootp-server-tool (${PROJECT_VERSION}+${BST_VERSION_COMMITS}.g${_bst_hash}) " _bst_at)
      if(_bst_rest STREQUAL _bst_committed AND _bst_at EQUAL 0)
        set(_bst_dirty 0)
      endif()
    endif()
  endif()
  math(EXPR _bst_four_last "2 * ${BST_VERSION_COMMITS}")
  if(BST_VERSION_COMMITS GREATER 0)
    string(APPEND BST_VERSION "+${BST_VERSION_COMMITS}.g${_bst_hash}")
  elseif(NOT _bst_dirty EQUAL 0)
    string(APPEND BST_VERSION "+0.g${_bst_hash}")
  endif()
  if(NOT _bst_dirty EQUAL 0)
    string(APPEND BST_VERSION ".dirty")
    math(EXPR _bst_four_last "${_bst_four_last} + 1")
  endif()

  # A new commit or another branch makes a new version: configure again then.
  foreach(_bst_ref HEAD packed-refs)
    _bst_git(_bst_path rev-parse --path-format=absolute --git-path ${_bst_ref})
    if(EXISTS ${_bst_path})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_bst_path})
    endif()
  endforeach()
  _bst_git(_bst_branch symbolic-ref -q HEAD)
  if(_bst_branch)
    _bst_git(_bst_path rev-parse --path-format=absolute --git-path ${_bst_branch})
    if(EXISTS ${_bst_path})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_bst_path})
    endif()
  endif()
elseif(EXISTS ${PROJECT_SOURCE_DIR}/cmake/archived-version.txt)
  # The source archive of a release build: the version its packages carry.
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/archived-version.txt _bst_archived)
  foreach(_bst_line IN LISTS _bst_archived)
    if(_bst_line MATCHES "^(BST_VERSION|BST_VERSION_COMMITS|BST_VERSION_FOUR|BST_COMMIT|BST_COMMIT_EPOCH)=(.*)$")
      set(_bst_archived_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT _bst_archived_BST_VERSION_FOUR MATCHES "^${PROJECT_VERSION_MAJOR}\\.${PROJECT_VERSION_MINOR}\\.${PROJECT_VERSION_PATCH}\\.([0-9]+)$")
    message(FATAL_ERROR "cmake/archived-version.txt is not of release ${PROJECT_VERSION}")
  endif()
  set(_bst_four_last ${CMAKE_MATCH_1})
  set(BST_VERSION ${_bst_archived_BST_VERSION})
  set(BST_VERSION_COMMITS ${_bst_archived_BST_VERSION_COMMITS})
  set(BST_COMMIT "${_bst_archived_BST_COMMIT}")
  set(BST_COMMIT_EPOCH ${_bst_archived_BST_COMMIT_EPOCH})
else()
  # git archive fills in the commit; it cannot count the commits since the
  # release, so such a build sorts after every counted build of its release
  # (1.0.1+g1234567, 1.0.1.65535) and before the next release.
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/archived-commit.txt _bst_archived REGEX "^[a-z]+=")
  foreach(_bst_line IN LISTS _bst_archived)
    if(_bst_line MATCHES "^commit=([0-9a-f]+)$")
      set(BST_COMMIT ${CMAKE_MATCH_1})
      string(SUBSTRING ${CMAKE_MATCH_1} 0 7 _bst_hash)
      string(APPEND BST_VERSION "+g${_bst_hash}")
      set(_bst_four_last 65535)
    elseif(_bst_line MATCHES "^time=([0-9]+)$")
      set(BST_COMMIT_EPOCH ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

# Reproducible builds name their time; otherwise the commit's. A tarball
# made by git archive dates its files with the commit.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(BST_COMMIT_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(NOT BST_COMMIT_EPOCH)
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt BST_COMMIT_EPOCH "%s" UTC)
endif()
# TIMESTAMP reads SOURCE_DATE_EPOCH itself; the commit's time goes through it.
set(_bst_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${BST_COMMIT_EPOCH})
string(TIMESTAMP BST_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP BST_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(_bst_saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} ${_bst_saved_epoch})
endif()

set(BST_VERSION_FOUR
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${_bst_four_last}")
string(REPLACE "." "," BST_VERSION_RESOURCE "${BST_VERSION_FOUR}")
message(STATUS "BOOTP Server Tool version ${BST_VERSION}")

# For the scripts that package a build.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/version.txt CONTENT "BST_VERSION=${BST_VERSION}
BST_VERSION_COMMITS=${BST_VERSION_COMMITS}
BST_VERSION_FOUR=${BST_VERSION_FOUR}
BST_COMMIT=${BST_COMMIT}
BST_COMMIT_EPOCH=${BST_COMMIT_EPOCH}
")
