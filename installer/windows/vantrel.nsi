; The per-user setup of the ZEKT Multi-function Service (Vantrel) for one Windows architecture.
;
; Built by the `setup` target of a Windows build, which generates setup.nsi with this build's
; values and includes this file. Defines it takes (makensis /D... overrides the generated ones):
;   VERSION           "1.0.0"
;   ARCH              x86 or x64
;   SERVICE_EXE       the built Vantrel.exe
;   POLICIES_EXE      the built VantrelBrowserPolicies.exe (browser policies from Vantrel.ini)
;   ICON_FILE         the service's icon, also the setup's
;   DEVICE_LIBRARIES  folder whose files (the device makers' libraries) are installed beside the
;                     service; empty: none are, and the last page says so
;   OUTFILE           the setup program to write
;   CMAKE_COMMAND     cmake, which lists the device libraries while the setup is built
;
; Installs without elevation into %LOCALAPPDATA%\Programs\Vantrel (or /D=folder), ends a running
; service through its "Exit" path first, keeps the log folder and every file it did not install,
; registers the uninstaller under HKCU and starts the service. /S runs it silently. Exit codes:
; 0 done, 1 cancelled, 2 stopped (a running service did not end when asked).

!if "${ARCH}" == "x64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif

!define PRODUCT "ZEKT Multi-function Service"
!define PUBLISHER "ZEKT"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define MAIN_WINDOW_CLASS "ZEKT Multi-function Service"
; How long a running service is given to end after it was asked (tenths of a second).
!define END_WAIT_TENTHS 100

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

; The device libraries of this setup: macros InstallDeviceLibraries and RemoveDeviceLibraries and
; the define DEVICE_LIBRARY_NAMES, listed from the folder while the setup is built.
!tempfile DEVICE_LIST
!system '"${CMAKE_COMMAND}" "-DFOLDER=${DEVICE_LIBRARIES}" "-DOUT=${DEVICE_LIST}" -P "${__FILEDIR__}/list-device-libraries.cmake"' = 0
!include "${DEVICE_LIST}"
!delfile "${DEVICE_LIST}"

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

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!if "${DEVICE_LIBRARY_NAMES}" == ""
  !define MUI_FINISHPAGE_TEXT "The service has been started: it runs in the notification area and starts with your session.$\r$\n$\r$\nThis setup holds no device libraries. Put the device makers' libraries (the pad library PiboSignF.dll, the web view library node.dll and the card reader library termb.dll, with the files that come with them) into$\r$\n$INSTDIR$\r$\nbeside Vantrel.exe, then choose Exit from the service's tray icon and start it again from the Start menu."
!else
  !define MUI_FINISHPAGE_TEXT "The service has been started: it runs in the notification area and starts with your session.$\r$\n$\r$\nDevice libraries installed beside Vantrel.exe: ${DEVICE_LIBRARY_NAMES}."
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
; The description goes below the list, which then has room for the choices' names.
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Ends a running service the way its tray menu's "Exit" does: the menu posts WM_DESTROY to
; MainWindow, whose procedure removes the tray icon and ends the process. A service that is still
; there after END_WAIT_TENTHS is reported and left alone; the setup then stops with exit code 2.
!macro END_SERVICE prefix
Function ${prefix}EndService
  FindWindow $0 "${MAIN_WINDOW_CLASS}"
  ${If} $0 == 0
    Return
  ${EndIf}
  DetailPrint "Ending the running service through Exit"
  retry:
  System::Call "user32::PostMessageW(p r0, i ${WM_DESTROY}, p 0, p 0)"
  StrCpy $1 0
  ${Do}
    Sleep 100
    FindWindow $0 "${MAIN_WINDOW_CLASS}"
    ${If} $0 == 0
      ; The window goes with the process; give the system a moment to release its files.
      Sleep 500
      DetailPrint "The running service has ended"
      Return
    ${EndIf}
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= ${END_WAIT_TENTHS}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The running ${PRODUCT} did not end when asked.$\r$\n$\r$\nChoose Exit from its tray icon's menu (or end Vantrel.exe in the Task Manager), then choose Retry." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Abort "The running service did not end: nothing was changed"
FunctionEnd
!macroend
!insertmacro END_SERVICE ""
!insertmacro END_SERVICE "un."

Section "Vantrel" SecService
  SectionIn RO
  Call EndService

  SetOutPath "$INSTDIR"
  File "/oname=Vantrel.exe" "${SERVICE_EXE}"
  File "/oname=VantrelBrowserPolicies.exe" "${POLICIES_EXE}"
  !insertmacro InstallDeviceLibraries
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext current
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Vantrel.exe" "" "$INSTDIR\Vantrel.exe" 0

  ; The service writes the same value at every start; written here as well so that the next
  ; session starts it even if this start fails.
  WriteRegStr HKCU "${RUN_KEY}" "Vantrel.exe" "$INSTDIR\Vantrel.exe"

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

  DetailPrint "Starting the service"
  Exec '"$INSTDIR\Vantrel.exe"'
SectionEnd

Section "un.the service" UnSecService
  SectionIn RO
  Call un.EndService

  ReadRegStr $0 HKCU "${RUN_KEY}" "Vantrel.exe"
  ${If} $0 == "$INSTDIR\Vantrel.exe"
    DeleteRegValue HKCU "${RUN_KEY}" "Vantrel.exe"
  ${EndIf}
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  Delete "$INSTDIR\Vantrel.exe"
  Delete "$INSTDIR\VantrelBrowserPolicies.exe"
  RMDir /r "$INSTDIR\browser-policies"
  !insertmacro RemoveDeviceLibraries
  ; Images the devices left for the service: signatures, fingerprints and card photos.
  Delete "$INSTDIR\sign.png"
  Delete "$INSTDIR\finger.png"
  Delete "$INSTDIR\signF.png"
  Delete "$INSTDIR\zp.jpg"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.also remove logs and settings" UnSecData
  DetailPrint "Removing the log folder and every other file in $INSTDIR"
  RMDir /r "$INSTDIR"
SectionEnd

Section "-un.folder"
  ; Removed only when nothing is left in it (the log folder and settings are kept by default).
  RMDir "$INSTDIR"
SectionEnd

LangString DESC_UnSecService ${LANG_ENGLISH} "Ends the service and removes it, its Start menu entry, its autostart and its registration."
LangString DESC_UnSecData ${LANG_ENGLISH} "Also removes the log folder and every file the service and the device libraries keep in $INSTDIR."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecService} $(DESC_UnSecService)
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} $(DESC_UnSecData)
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

; "uninstall.exe /S /PURGE": the silent form of ticking "also remove logs and settings".
Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
