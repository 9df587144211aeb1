; The Windows installer: the program for all users, Start-menu shortcuts to
; it and to its README.txt, an entry under installed programs with its
; uninstaller, and a firewall rule that lets boxes' requests in on UDP port
; 67. Every page names the version. Silent with /S. A firewall rule that
; could not be added is said in a box; silently the installer ends with
; exit code 5, the program installed.
; Over an earlier installation it replaces that one in place; over a later
; one it says so and stops, unless /DOWNGRADE is given (or the operator
; answers Yes). While the installed program runs, the installer and the
; uninstaller change nothing: they ask to close it (Retry/Cancel), and
; silently end with exit code 4.
; makensis -DVERSION=1.0.1+5.gf628c60 -DVERSION_FOUR=1.0.1.10 -DFILES=<files.nsh>
;          -DUNFILES=<unfiles.nsh> -DICON=<.ico> -DLICENSE=<LICENSE.txt>
;          -DOUTFILE=<setup.exe> [-DSIGN=<signing command>] installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "version-order.nsh"

!define PRODUCT "BOOTP Server Tool"
!define EXE "bootp-server-tool.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BOOTP Server Tool"
!define FIREWALL_RULE "BOOTP Server Tool"

; The version in every page's title and text, and in the uninstaller's.
Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ManifestDPIAware true

VIProductVersion "${VERSION_FOUR}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "The BOOTP Server Tool developers"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The BOOTP Server Tool developers"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION_FOUR}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!ifdef SIGN
    ; The installer and its uninstaller are signed as they are written.
    !finalize '"${SIGN}" "%1"' = 0
    !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; MIT asks for no consent: the page informs and goes on with Next.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "What the program ships with, and under which licences, is in NOTICE.txt in the program's folder."
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Open README.txt, the operator's guide"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION OpenReadme
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var installed_version
Var installed_folder

; The shell starts them, as the operator who is logged in: a program started
; by the installer itself would run with its administrator rights, and this
; one reads what any device on the network sends it.
Function StartProgram
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

Function OpenReadme
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\README.txt"'
FunctionEnd

; Waits until the program in the folder on the stack is closed, whoever
; runs it: a running program's file cannot be opened for writing, and that
; is what would keep it from being replaced or removed. Until then nothing
; is changed; Cancel, or a silent run, ends with exit code 4.
!macro WAIT_UNTIL_CLOSED un
Function ${un}WaitUntilClosed
    Exch $R0
    Push $R1
    ${DoWhile} ${FileExists} "$R0\${EXE}"
        ClearErrors
        FileOpen $R1 "$R0\${EXE}" a
        ${IfNot} ${Errors}
            FileClose $R1
            ${Break}
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${PRODUCT} is running from $R0, in this session or another user's.$\n$\nClose it there, then press Retry. Nothing has been changed." \
            /SD IDCANCEL IDRETRY retry
        SetErrorLevel 4
        Quit
      retry:
    ${Loop}
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

; Is a later version installed? The installers of 1.0.0 wrote only
; DisplayVersion, which was the plain release number then.
Function StopBeforeDowngrade
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "VersionFour"
    ${If} $0 == ""
        StrCpy $0 $installed_version
    ${EndIf}
    ${If} $0 == ""
        Return
    ${EndIf}
    !insertmacro CompareVersions $0 "${VERSION_FOUR}" $1
    ${If} $1 != 1
        Return
    ${EndIf}
    ${GetParameters} $2
    ClearErrors
    ${GetOptions} $2 "/DOWNGRADE" $3
    ${IfNot} ${Errors}
        Return
    ${EndIf}
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
        "${PRODUCT} $installed_version is installed, a later version than this installer's ${VERSION}.$\n$\nReplace it with the earlier version?" \
        /SD IDNO IDYES replace
    ; Silent, the exit code tells: 3, a later version is installed.
    SetErrorLevel 3
    Quit
  replace:
FunctionEnd

Function .onInit
    ReadRegStr $installed_folder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $installed_version HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    Call StopBeforeDowngrade
    ${If} $installed_folder != ""
        Push $installed_folder
        Call WaitUntilClosed
    ${EndIf}
FunctionEnd

Function un.onInit
    Push $INSTDIR
    Call un.WaitUntilClosed
FunctionEnd

; The installed version's own uninstaller removes what it installed: its
; files, shortcut, entry and firewall rule, so that none is left twice and no
; file of it stays behind. It runs in place (_?=) so that it can be waited for.
Function RemoveInstalledVersion
    ${If} $installed_folder == ""
    ${OrIfNot} ${FileExists} "$installed_folder\uninstall.exe"
        Return
    ${EndIf}
    DetailPrint "Removing ${PRODUCT} $installed_version from $installed_folder"
    ExecWait '"$installed_folder\uninstall.exe" /S _?=$installed_folder' $0
    ${If} $0 == 4
        ; Started again since the check: its uninstaller changed nothing.
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "${PRODUCT} was started again in $installed_folder. Nothing has been changed." /SD IDOK
        SetErrorLevel 4
        Quit
    ${EndIf}
    ${If} $0 != 0
        DetailPrint "The uninstaller of $installed_version ended with $0."
    ${EndIf}
    Delete "$installed_folder\uninstall.exe"
    RMDir "$installed_folder"
FunctionEnd

Section "Install"
    SetShellVarContext all
    ; The folder may have been chosen on the directory page.
    Push $INSTDIR
    Call WaitUntilClosed
    Call RemoveInstalledVersion
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The program starts in its own folder.
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
    ; The operator's guide, beside the program in the Start menu.
    CreateShortcut "$SMPROGRAMS\${PRODUCT} README.lnk" "$INSTDIR\README.txt"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "VersionFour" "${VERSION_FOUR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The BOOTP Server Tool developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; Boxes broadcast to port 67; without the rule the first "Start service"
    ; would wait on a firewall prompt, and requests would not get in.
    nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
    nsExec::ExecToLog 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=UDP localport=67 program="$INSTDIR\${EXE}" profile=any'
    Pop $0
    ${If} $0 != 0
        DetailPrint "The firewall rule for UDP port 67 could not be added (netsh: $0)."
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "The firewall rule for ${PRODUCT} on UDP port 67 could not be added (netsh: $0).$\n$\n${PRODUCT} is installed, but Windows' firewall may keep the boxes' requests out. README.txt, under THE FIREWALL, says how to let them in." \
            /SD IDOK
        ; Silent, the exit code tells: 5, installed without the firewall rule.
        SetErrorLevel 5
    ${EndIf}
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT} README.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; Only what the installer put there, in case the folder holds more.
    !include "${UNFILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
