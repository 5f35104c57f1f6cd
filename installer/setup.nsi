; The per-user installer: the staged program folder goes to
; %LOCALAPPDATA%\Programs\SunvalePlayer, a folder the user can always write, so
; neither the installer nor the Updater replacing files later needs
; administrator rights. Built by scripts/build:
;   LC_ALL=C.UTF-8 makensis -INPUTCHARSET UTF8 -DDIST=<staged folder> -DOUTFILE=<setup.exe> setup.nsi
Unicode true
; The programs are 64-bit: a 64-bit installer sees the same registry view as
; they do.
Target amd64-unicode

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!ifndef DIST | OUTFILE
  !error "give -DDIST=<staged program folder> -DOUTFILE=<installer to write>"
!endif

!define NAME "Sunvale播放器Tarvo版"
!define PLAYER "Sunvale播放器Tarvo版.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SunvalePlayer"
!define CLASSES "Software\Classes"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
; Under %LOCALAPPDATA%: the player's per-user data folder.
!define DATA_FOLDER_NAME "SunvalePlayer"
; The user's own files under config\ (settings, downloaded records and the
; commentary sound cache) and the per-user data folder the player writes to
; when its program folder cannot be written.
!define DELETE_DATA_SWITCH "/DELETEDATA"

Name "${NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\SunvalePlayer"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma

!define MUI_ICON "../player/res/player.ico"
!define MUI_UNICON "../player/res/player.ico"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PLAYER}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; A running program's file cannot be opened for writing. Checked for both
; programs before anything is replaced or removed, rather than leaving a
; half-updated or half-removed installation behind.
!macro StopIfRunning FILE ACTION
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $0 "${FILE}" a
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "请先关闭 ${NAME} 和它的更新程序，然后再${ACTION}。" /SD IDOK
      Abort
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

; The same values the player writes on every start, but per user
; (HKCU\Software\Classes), which needs no rights. Once these keys exist there,
; the player's own writes through HKEY_CLASSES_ROOT land on them too. The icon
; is the player's until its first start with a game folder, which points it at
; the game's icon.
Section "-Program"
  !insertmacro StopIfRunning "$INSTDIR\${PLAYER}" "安装"
  !insertmacro StopIfRunning "$INSTDIR\Updater.exe" "安装"
  SetOutPath "$INSTDIR"
  File "${DIST}/${PLAYER}"
  File "${DIST}/Updater.exe"
  SetOutPath "$INSTDIR\config"
  File "${DIST}/config/background.png"
  ; The shortcut's working folder is the output path.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PLAYER}"

  WriteRegExpandStr HKCU "${CLASSES}\.mhw" "" "MHRFile"
  WriteRegExpandStr HKCU "${CLASSES}\.dmhw" "" "MHRFile"
  WriteRegStr HKCU "${CLASSES}\MHRFile\DefaultIcon" "" "$INSTDIR\${PLAYER},0"
  WriteRegExpandStr HKCU "${CLASSES}\MHRFile\shell\open\command" "" '$INSTDIR\${PLAYER}  "%1"'
  ; SHCNE_ASSOCCHANGED: Explorer shows the new association without a restart.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PLAYER},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "-un.Program"
  !insertmacro StopIfRunning "$INSTDIR\${PLAYER}" "卸载"
  !insertmacro StopIfRunning "$INSTDIR\Updater.exe" "卸载"
  Delete "$INSTDIR\${PLAYER}"
  Delete "$INSTDIR\Updater.exe"
  Delete "$INSTDIR\config\background.png"
  ; The player's scratch: the record being played and its log.
  RMDir /r "$INSTDIR\config\WorkSpace"
  Delete "$INSTDIR\config\ Log.txt"
  Delete "${SHORTCUT}"

  ; The association is the last started player's: another copy (the zip
  ; unpacked elsewhere) keeps its own.
  ReadRegStr $0 HKCU "${CLASSES}\MHRFile\shell\open\command" ""
  StrLen $1 "$INSTDIR\"
  StrCpy $2 $0 $1
  ${If} $2 == "$INSTDIR\"
    ReadRegStr $0 HKCU "${CLASSES}\.mhw" ""
    ${If} $0 == "MHRFile"
      DeleteRegKey HKCU "${CLASSES}\.mhw"
    ${EndIf}
    ReadRegStr $0 HKCU "${CLASSES}\.dmhw" ""
    ${If} $0 == "MHRFile"
      DeleteRegKey HKCU "${CLASSES}\.dmhw"
    ${EndIf}
    DeleteRegKey HKCU "${CLASSES}\MHRFile"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
SectionEnd

; Off unless asked (here or with /DELETEDATA): someone uninstalling to
; reinstall, or moving to the zip, keeps records, sounds and settings.
Section /o "un.同时删除我的设置、下载的录像和解说声音缓存" UserData
  Delete "$INSTDIR\config\config.ini"
  RMDir /r "$INSTDIR\config\tempRecordFile"
  RMDir /r "$INSTDIR\config\tempSoundFile"
  ; Never a bare "\SunvalePlayer" on the current drive.
  ${If} $LOCALAPPDATA != ""
    RMDir /r "$LOCALAPPDATA\${DATA_FOLDER_NAME}"
  ${EndIf}
SectionEnd

Section "-un.Folders"
  ; Only when empty: what the user keeps stays in place.
  RMDir "$INSTDIR\config"
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "${DELETE_DATA_SWITCH}" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UserData}
  ${EndIf}
FunctionEnd
