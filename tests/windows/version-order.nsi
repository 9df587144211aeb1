; Compares two four-number versions with the installer's own comparison and
; ends with its verdict: 0 the same, 1 the first is later, 2 the second is.
;   makensis -DORDER=<version-order.nsh> -DOUTFILE=<order.exe> version-order.nsi
;   order.exe FIRST SECOND
Unicode true
Target amd64-unicode
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"

!include "FileFunc.nsh"
!include "${ORDER}"

Function .onInit
    ${GetParameters} $0
    ${WordFind} $0 " " "+1" $1
    ${WordFind} $0 " " "+2" $2
    !insertmacro CompareVersions $1 $2 $3
    SetErrorLevel $3
    Quit
FunctionEnd

Section
SectionEnd
