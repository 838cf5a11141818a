; The per-user setup of the ZEKT Multi-function Service (Vantrel) for one Windows architecture.
;
; Built by the `setup` target of a Windows build, which generates setup.nsi with this build's
; values and includes this file. Defines it takes (makensis /D... overrides the generated ones):
;   VERSION           "1.0.0"
;   ARCH              x86 or x64
;   SERVICE_EXE       the built Vantrel.exe
;   GUARDIAN_EXE      the built VantrelGuardian.exe (starts the service, and again after a crash)
;   POLICIES_EXE      the built VantrelBrowserPolicies.exe (browser policies from Vantrel.ini)
;   ICON_FILE         the service's icon, also the setup's
;   DEVICE_LIBRARIES  folder whose files (the device makers' libraries) are installed beside the
;                     service; empty: none are, and the last page says so
;   OUTFILE           the setup program to write
;   CMAKE_COMMAND     cmake, which lists the device libraries while the setup is built
;   SIGN_ARGS         the -D arguments of sign-file.cmake (certificate, password file, time-stamp
;                     server), each quoted; empty: the setup and its uninstaller are not signed
;
; Installs without elevation into %LOCALAPPDATA%\Programs\Vantrel (or /D=folder), ends a running
; guardian and then the service through its exit request first (by force when it has not ended
; after ten seconds; the guardian's "/stop"), keeps
; the log folder and every file it did not install, installs the site's Vantrel.ini (beside the
; setup, or /INI=file; an existing one is kept unless /REPLACEINI), registers the uninstaller under
; HKCU, starts the service under its guardian (which the Run value and the Start menu entry start
; too) and waits until it answers on port 12001. /S runs it silently. Every run
; writes %TEMP%\Vantrel-setup.log (the uninstaller %TEMP%\Vantrel-uninstall.log). Exit codes:
; 0 installed, running and answering; 1 cancelled; 2 the running service could not be ended
; (nothing was changed); 3 refused (another installation or another setup, or a folder holding
; other files; nothing was changed); 4 installed, but the service does not answer on port 12001.

!if "${ARCH}" == "x64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif

!define PRODUCT "ZEKT Multi-function Service"
!define PUBLISHER "ZEKT"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Written by the MSI (vantrel.wxs) where it installed the service.
!define MSI_KEY "Software\ZEKT\Vantrel"
!define MAIN_WINDOW_CLASS "ZEKT Multi-function Service"
; How long the new service is given to answer on its port (milliseconds).
!define ANSWER_WAIT_MS 20000
!define PORT 12001
; One setup or uninstaller of this user at a time (the MSI's actions that end and start the service
; take it too).
!define LOCK_NAME "Local\Vantrel-setup"
!define LOCK_WAIT_MS 120000
; The files the service itself makes beside itself.
!define SETTINGS_FILE "Vantrel.ini"
!define ANSWERS_FILE "Vantrel.origins"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "WordFunc.nsh"

; The device libraries of this setup: macros InstallDeviceLibraries and RemoveDeviceLibraries and
; the define DEVICE_LIBRARY_NAMES, listed from the folder while the setup is built.
!tempfile DEVICE_LIST
!system '"${CMAKE_COMMAND}" "-DFOLDER=${DEVICE_LIBRARIES}" "-DOUT=${DEVICE_LIST}" -P "${__FILEDIR__}/list-device-libraries.cmake"' = 0
!include "${DEVICE_LIST}"
!delfile "${DEVICE_LIST}"

!if '${SIGN_ARGS}' != ''
  !finalize '"${CMAKE_COMMAND}" "-DFILE=%1" ${SIGN_ARGS} -P "${__FILEDIR__}/sign-file.cmake"' = 0
  !uninstfinalize '"${CMAKE_COMMAND}" "-DFILE=%1" ${SIGN_ARGS} -P "${__FILEDIR__}/sign-file.cmake"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vantrel"
; An upgrade goes where the installed version lies.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION} (${ARCH})"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup (${ARCH})"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckFolderPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "The service has been started and answers on port ${PORT}: it runs in the notification area and starts with your session.$\r$\n$\r$\n$(DEVICE_LIBRARIES_TEXT)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
; The description goes below the list, which then has room for the choices' names.
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Where the device libraries go: the last page says it, and so does the log of a silent setup.
!if "${DEVICE_LIBRARY_NAMES}" == ""
  LangString DEVICE_LIBRARIES_TEXT ${LANG_ENGLISH} "This setup holds no device libraries. Put the device makers' libraries (the pad library PiboSignF.dll, the web view library node.dll and the card reader library termb.dll, with the files that come with them) into$\r$\n$INSTDIR$\r$\nbeside Vantrel.exe, then choose Exit from the service's tray icon and start it again from the Start menu."
!else
  LangString DEVICE_LIBRARIES_TEXT ${LANG_ENGLISH} "Device libraries installed beside Vantrel.exe: ${DEVICE_LIBRARY_NAMES}."
!endif

Var LogPath

; Says a line on the details list and appends it to the run's log file.
!macro LOG_FUNCTION prefix
Function ${prefix}Log
  Exch $R0
  Push $R1
  DetailPrint "$R0"
  ${If} $LogPath != ""
    ClearErrors
    FileOpen $R1 "$LogPath" a
    ${IfNot} ${Errors}
      FileSeek $R1 0 END
      FileWrite $R1 "$R0$\r$\n"
      FileClose $R1
    ${EndIf}
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro LOG_FUNCTION ""
!insertmacro LOG_FUNCTION "un."
!define Log `!insertmacro CallLog`
!macro CallLog text
  Push `${text}`
  !ifdef __UNINSTALL__
    Call un.Log
  !else
    Call Log
  !endif
!macroend

; Starts the run's log, named after the program, in %TEMP%.
!macro START_LOG name
  StrCpy $LogPath "$TEMP\${name}.log"
  ClearErrors
  FileOpen $0 "$LogPath" w
  ${If} ${Errors}
    StrCpy $LogPath ""
  ${Else}
    FileClose $0
  ${EndIf}
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  ${GetParameters} $7
  ${Log} "${name} ${VERSION} (${ARCH}), $2-$1-$0 $4:$5:$6, command line: $7"
!macroend

; One setup or uninstaller at a time: the second waits for the first, then gives up (exit code 3).
; The handle is kept until the process ends.
!macro TAKE_LOCK
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${LOCK_NAME}") p .r0'
  System::Call 'kernel32::WaitForSingleObject(p r0, i 0) i .r1'
  ${If} $1 = 258  ; WAIT_TIMEOUT
    ${Log} "Another setup or uninstaller of ${PRODUCT} is running: waiting for it"
    System::Call 'kernel32::WaitForSingleObject(p r0, i ${LOCK_WAIT_MS}) i .r1'
  ${EndIf}
  ${If} $1 <> 0
  ${AndIf} $1 <> 128  ; WAIT_ABANDONED: the other one ended without letting go
    ${Log} "Another setup or uninstaller of ${PRODUCT} has not finished within two minutes: nothing was changed"
    MessageBox MB_ICONSTOP "Another setup or uninstaller of ${PRODUCT} is still running. Try again when it has finished." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

; The service's own control code does the stopping (the guardian's command line: "/stop" ends a
; running guardian, then the service through its exit request, each by force after its wait; "/port-taken"
; binds the port as the service does). It runs from this setup's own copy of the guardian in the
; plug-ins folder, so that an older guardian in the installation folder plays no part and the
; installed one can be replaced. A service that outlives its forced end too is reported; the setup
; then stops with exit code 2, having changed nothing.
!macro END_SERVICE prefix
Function ${prefix}ControlProgram
  InitPluginsDir
  ${IfNot} ${FileExists} "$PLUGINSDIR\VantrelGuardian.exe"
    File "/oname=$PLUGINSDIR\VantrelGuardian.exe" "${GUARDIAN_EXE}"
  ${EndIf}
FunctionEnd

Function ${prefix}EndService
  Call ${prefix}ControlProgram
  retry:
  nsExec::ExecToStack '"$PLUGINSDIR\VantrelGuardian.exe" /stop'
  Pop $0
  Pop $1
  ${If} $1 != ""
    ${Log} "$1"
  ${EndIf}
  ${If} $0 == 0
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The running ${PRODUCT} cannot be ended.$\r$\n$\r$\nEnd Vantrel.exe in the Task Manager, then choose Retry." /SD IDCANCEL IDRETRY retry
  ${Log} "The running service cannot be ended: nothing was changed"
  SetErrorLevel 2
  Abort "The running service cannot be ended: nothing was changed"
FunctionEnd
!macroend
!insertmacro END_SERVICE ""
!insertmacro END_SERVICE "un."

; The folder of the user's installation, from its Uninstall key; empty when there is none or its
; uninstaller is gone.
Function InstalledFolder
  Push $0
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIfNot} ${FileExists} "$0\uninstall.exe"
    StrCpy $0 ""
  ${EndIf}
  Exch $0
FunctionEnd

; Whether $INSTDIR may take the installation: the user's one installation goes nowhere else, and a
; folder holding other files and no installation of ours is not taken over. Empty when it may,
; otherwise the reason.
Function FolderRefusal
  Push $0
  Push $1
  ; An installation made by the MSI is the MSI's to upgrade and remove.
  ReadRegStr $0 HKCU "${MSI_KEY}" "InstallFolder"
  ${If} $0 != ""
    StrCpy $0 "${PRODUCT} is installed in $0 by its MSI. Remove it first (Apps & features, or msiexec /x with the MSI), then run this setup."
    Goto done
  ${EndIf}
  Call InstalledFolder
  Pop $0
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    StrCpy $0 "${PRODUCT} is already installed in $0. Remove it first (Apps & features, or $0\uninstall.exe), then install into $INSTDIR."
    Goto done
  ${EndIf}
  StrCpy $0 ""
  ; An installation, or what an uninstalled one kept: the service's log folder.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
  ${OrIf} ${FileExists} "$INSTDIR\Vantrel.exe"
  ${OrIf} ${FileExists} "$INSTDIR\log\????_??_??.txt"
    Goto done
  ${EndIf}
  FindFirst $1 $0 "$INSTDIR\*.*"
  ${DoWhile} $0 != ""
    ${If} $0 != "."
    ${AndIf} $0 != ".."
      ${Break}
    ${EndIf}
    FindNext $1 $0
  ${Loop}
  FindClose $1
  ${If} $0 != ""
    StrCpy $0 "$INSTDIR holds other files and no installation of ${PRODUCT}. Choose an empty or new folder."
  ${EndIf}
  done:
  Pop $1
  Exch $0
FunctionEnd

Function CheckFolderPage
  Call FolderRefusal
  Pop $0
  ${If} $0 != ""
    MessageBox MB_ICONEXCLAMATION "$0"
    Abort
  ${EndIf}
FunctionEnd

Var IniSource
Var ReplaceIni

Function .onInit
  !insertmacro START_LOG "Vantrel-setup"
  ; /D= is read by the setup itself only when it comes last and unquoted, and cut from the command
  ; line it hands on; a quoted one is read here from the process's own command line.
  System::Call 'kernel32::GetCommandLineW() t .r0'
  ClearErrors
  ${GetOptions} $0 "/D=" $1
  ${IfNot} ${Errors}
    ; Quotes as typed, or escaped by a program that built the command line.
    ${WordReplace} $1 '\"' "" "+" $1
    ${WordReplace} $1 '"' "" "+" $1
    StrCpy $INSTDIR $1
  ${EndIf}
  ${GetParameters} $0
  ; The site's settings: /INI=file, else a Vantrel.ini beside the setup.
  ClearErrors
  ${GetOptions} $0 "/INI=" $1
  ${If} ${Errors}
    StrCpy $IniSource ""
    ${If} ${FileExists} "$EXEDIR\${SETTINGS_FILE}"
      StrCpy $IniSource "$EXEDIR\${SETTINGS_FILE}"
    ${EndIf}
  ${Else}
    ${WordReplace} $1 '"' "" "+" $IniSource
    ${IfNot} ${FileExists} $IniSource
      ${Log} "The settings file $IniSource cannot be found: nothing was changed"
      MessageBox MB_ICONSTOP "The settings file $IniSource cannot be found." /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/REPLACEINI" $1
  ${If} ${Errors}
    StrCpy $ReplaceIni 0
  ${Else}
    StrCpy $ReplaceIni 1
  ${EndIf}
  !insertmacro TAKE_LOCK
FunctionEnd

!include "${__FILEDIR__}/service-answer.nsh"

; Waits until the new service answers on its port with its own client script: empty on the stack
; when it does, else the reason.
Function CheckAnswer
  Push $0
  Push $1
  Push $2
  ; The waits are measured on the clock: a check that hangs on the port takes its time too.
  System::Call 'kernel32::GetTickCount() i .r2'
  ${Do}
    Sleep 100
    FindWindow $0 "${MAIN_WINDOW_CLASS}"
    ${If} $0 != 0
      Call HttpAnswers
      Pop $1
      ${If} $1 == 1
        StrCpy $0 ""
        ${Break}
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::GetTickCount() i .r1'
    IntOp $1 $1 - $2
    ${If} $0 == 0
    ${AndIf} $1 > 10000
      StrCpy $0 "the service ended at once (see its log in $INSTDIR\log)"
      ${Break}
    ${EndIf}
    StrCpy $0 "the service does not answer on port ${PORT} within twenty seconds (see its log in $INSTDIR\log)"
  ${LoopUntil} $1 >= ${ANSWER_WAIT_MS}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Vantrel" SecService
  SectionIn RO
  InitPluginsDir
  Call FolderRefusal
  Pop $0
  ${If} $0 != ""
    ${Log} "$0 Nothing was changed."
    MessageBox MB_ICONSTOP "$0" /SD IDOK
    SetErrorLevel 3
    Abort "Nothing was changed"
  ${EndIf}
  Call EndService

  ${Log} "Installing ${PRODUCT} ${VERSION} into $INSTDIR"
  SetOutPath "$INSTDIR"
  File "/oname=Vantrel.exe" "${SERVICE_EXE}"
  File "/oname=VantrelGuardian.exe" "${GUARDIAN_EXE}"
  File "/oname=VantrelBrowserPolicies.exe" "${POLICIES_EXE}"
  File "/oname=VantrelDeviceHost.exe" "${HOST_EXE}"
  File "/oname=${OTHER_HOST_NAME}" "${OTHER_HOST_EXE}"
  !insertmacro InstallDeviceLibraries
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ${If} $IniSource != ""
    ${If} ${FileExists} "$INSTDIR\${SETTINGS_FILE}"
    ${AndIf} $ReplaceIni = 0
      ${Log} "Kept the existing $INSTDIR\${SETTINGS_FILE} (/REPLACEINI replaces it with $IniSource)"
    ${Else}
      CopyFiles /SILENT "$IniSource" "$INSTDIR\${SETTINGS_FILE}"
      ${Log} "Installed the settings $IniSource as $INSTDIR\${SETTINGS_FILE}"
    ${EndIf}
  ${EndIf}

  SetShellVarContext current
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\VantrelGuardian.exe" "" "$INSTDIR\Vantrel.exe" 0

  ; The session starts the guardian, which starts the service. The service writes the same value at
  ; every start; written here as well so that the next session starts it even if this start fails.
  WriteRegStr HKCU "${RUN_KEY}" "Vantrel.exe" "$INSTDIR\VantrelGuardian.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vantrel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size of the installed files in KB (the log folder left out).
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=*.dll /S=0K /G=0" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${Log} "$(DEVICE_LIBRARIES_TEXT)"

  ; The old service has ended: a port still held is another program's, and the new service waits
  ; for it.
  Call PortTaken
  Pop $1
  ${Log} "Starting the service"
  Exec '"$INSTDIR\VantrelGuardian.exe"'
  ${If} $1 == 1
    StrCpy $0 "port ${PORT} is held by another program (netstat -ano | findstr :${PORT} names its process): the service cannot listen on it until that program lets it go (it tries again every 2 seconds)"
  ${Else}
    Call CheckAnswer
    Pop $0
  ${EndIf}
  ${If} $0 != ""
    ${Log} "Installed, but $0"
    MessageBox MB_ICONEXCLAMATION "${PRODUCT} is installed, but $0." /SD IDOK
    SetErrorLevel 4
    Abort "Installed, but the service does not answer"
  ${EndIf}
  ${Log} "The service runs and answers on port ${PORT}"
SectionEnd

Section "un.the service" UnSecService
  SectionIn RO
  Call un.EndService

  ReadRegStr $0 HKCU "${RUN_KEY}" "Vantrel.exe"
  ${If} $0 == "$INSTDIR\VantrelGuardian.exe"
  ${OrIf} $0 == "$INSTDIR\Vantrel.exe"
    DeleteRegValue HKCU "${RUN_KEY}" "Vantrel.exe"
  ${EndIf}
  ; The Start menu entry and the Uninstall key are the registered installation's: left alone when
  ; they belong to a copy in another folder.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == "$INSTDIR"
  ${OrIf} $0 == ""
    SetShellVarContext current
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}

  ${Log} "Removing ${PRODUCT} from $INSTDIR"
  Delete "$INSTDIR\Vantrel.exe"
  Delete "$INSTDIR\VantrelGuardian.exe"
  Delete "$INSTDIR\VantrelBrowserPolicies.exe"
  Delete "$INSTDIR\VantrelDeviceHost.exe"
  Delete "$INSTDIR\${OTHER_HOST_NAME}"
  ; What VantrelBrowserPolicies.exe wrote beside itself, and its folders once empty; anything else
  ; put there stays.
  Delete "$INSTDIR\browser-policies\windows\vantrel-browser-policies.reg"
  RMDir "$INSTDIR\browser-policies\windows"
  Delete "$INSTDIR\browser-policies\etc\chromium\policies\managed\vantrel.json"
  RMDir "$INSTDIR\browser-policies\etc\chromium\policies\managed"
  RMDir "$INSTDIR\browser-policies\etc\chromium\policies"
  RMDir "$INSTDIR\browser-policies\etc\chromium"
  Delete "$INSTDIR\browser-policies\etc\opt\chrome\policies\managed\vantrel.json"
  RMDir "$INSTDIR\browser-policies\etc\opt\chrome\policies\managed"
  RMDir "$INSTDIR\browser-policies\etc\opt\chrome\policies"
  RMDir "$INSTDIR\browser-policies\etc\opt\chrome"
  Delete "$INSTDIR\browser-policies\etc\opt\edge\policies\managed\vantrel.json"
  RMDir "$INSTDIR\browser-policies\etc\opt\edge\policies\managed"
  RMDir "$INSTDIR\browser-policies\etc\opt\edge\policies"
  RMDir "$INSTDIR\browser-policies\etc\opt\edge"
  RMDir "$INSTDIR\browser-policies\etc\opt"
  RMDir "$INSTDIR\browser-policies\etc"
  RMDir "$INSTDIR\browser-policies"
  !insertmacro RemoveDeviceLibraries
  ; Images the devices left for the service: signatures, fingerprints and card photos.
  Delete "$INSTDIR\sign.png"
  Delete "$INSTDIR\finger.png"
  Delete "$INSTDIR\signF.png"
  Delete "$INSTDIR\zp.jpg"
  Delete "$INSTDIR\uninstall.exe"
SectionEnd

Section /o "un.also remove logs and settings" UnSecData
  ; Only the service's own files: its logs (one file a day) and its settings. Anything else in the
  ; folder stays.
  ${Log} "Removing the log folder and the settings from $INSTDIR"
  Delete "$INSTDIR\log\????_??_??.txt"
  RMDir "$INSTDIR\log"
  Delete "$INSTDIR\${SETTINGS_FILE}"
  Delete "$INSTDIR\${ANSWERS_FILE}"
SectionEnd

Section "-un.folder"
  ; Removed only when nothing is left in it.
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    ${Log} "Kept $INSTDIR with the files ${PRODUCT} did not install"
  ${EndIf}
  ${Log} "${PRODUCT} is removed"
SectionEnd

LangString DESC_UnSecService ${LANG_ENGLISH} "Ends the service and removes it, its Start menu entry, its autostart and its registration."
LangString DESC_UnSecData ${LANG_ENGLISH} "Also removes the log folder, Vantrel.ini and Vantrel.origins from $INSTDIR; files the service did not make stay."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecService} $(DESC_UnSecService)
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} $(DESC_UnSecData)
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  !insertmacro START_LOG "Vantrel-uninstall"
  !insertmacro TAKE_LOCK
  ; "uninstall.exe /S /PURGE": the silent form of ticking "also remove logs and settings".
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
