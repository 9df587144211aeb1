; The order of two versions, as the installer judges an installed one
; against its own: the four numbers of the version resource, one by one.
; The fourth is twice the commits since the release, one more for a build
; with uncommitted changes, so that every build sorts after the one before.
;   !insertmacro CompareVersions FIRST SECOND RESULT
;   RESULT: 0 the same, 1 FIRST is later, 2 SECOND is later
!include "WordFunc.nsh"

!macro CompareVersions first second result
    ${VersionCompare} "${first}" "${second}" ${result}
!macroend
