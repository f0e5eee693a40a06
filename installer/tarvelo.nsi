; The Windows installer of the Tarvelo Visualizer plug-in. It finds Winamp's folder (or asks
; for it), puts vis_tarvelo.dll and its readme into the Plugins folder, can make the plug-in
; Winamp's current visualiser, and leaves an uninstaller that takes away exactly that.
;
; Built by the win32 build:
;   makensis -DVERSION=1.0.0.0 -DPRODUCT_VERSION=1.0 -DDLL=<vis_tarvelo.dll>
;            -DREADME=<README.txt> -DWEB_ADDRESS=<url> -DOUTFILE=<tarvelo-setup.exe> tarvelo.nsi
; -DTARGET_AMD64 makes the same installer as a 64-bit program, only so that the tests can
; run it under a 64-bit Wine; what ships is the 32-bit one, which runs on every Windows that
; Winamp runs on.

!macro REQUIRE_DEFINE name
  !ifndef ${name}
    !error "define ${name} (makensis -D${name}=...)"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE PRODUCT_VERSION
!insertmacro REQUIRE_DEFINE DLL
!insertmacro REQUIRE_DEFINE README
!insertmacro REQUIRE_DEFINE WEB_ADDRESS
!insertmacro REQUIRE_DEFINE OUTFILE

Unicode true
!ifdef TARGET_AMD64
  Target amd64-unicode
!endif
SetCompressor /SOLID lzma
; The Plugins folder usually lies under Program Files, and the uninstall entry goes to the
; machine's part of the registry.
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "Tarvelo Visualizer"
!define PLUGIN_FILE "vis_tarvelo.dll"
!define README_FILE "vis_tarvelo_readme.txt"
!define UNINSTALLER_FILE "vis_tarvelo_uninstall.exe"
!define SETTINGS_FILE "korvan.ini"
; The plug-in's fallback settings folder under the user's application data.
!define USER_SETTINGS_FOLDER "Tarvelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo Visualizer"
; Where Winamp records its folder: its own key (the default value) and its uninstall entry.
!define PLAYER_KEY "Software\Winamp"
!define PLAYER_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
!define PLAYER_PROGRAM "winamp.exe"
!define PLAYER_WINDOW_CLASS "Winamp v1.x"
; Winamp's settings file, its section and the two values that name the visualiser.
!define PLAYER_INI "winamp.ini"
!define PLAYER_SECTION "Winamp"
!define VIS_NAME_VALUE "visplugin_name"
!define VIS_NUMBER_VALUE "visplugin_num"

Name "${PRODUCT} ${PRODUCT_VERSION}"
OutFile "${OUTFILE}"
; Left empty so that .onInit can tell a folder given with /D from none: it then looks the
; folder up in the registry.
InstallDir ""
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${PRODUCT_VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "Tarvelo"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Tarvelo"

Var PluginsFolderCreated

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${PRODUCT_VERSION}, a visualisation plug-in, into Winamp's Plugins folder.$\r$\n$\r$\nPlease close Winamp before you continue.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup installs the plug-in into the Plugins folder of the Winamp folder below. If Winamp is installed elsewhere, choose its folder (the one holding ${PLAYER_PROGRAM})."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckPlayerFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\Plugins\${README_FILE}"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the readme (keys, settings)"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; --- finding Winamp ---

; Takes $0 as Winamp's folder if $INSTDIR is still empty and $0 holds winamp.exe.
Function TakeIfPlayerFolder
  ${If} $INSTDIR == ""
  ${AndIf} $0 != ""
    ${If} ${FileExists} "$0\${PLAYER_PROGRAM}"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

; Turns the command line in $0 (an uninstaller's path, quoted or not) into its folder.
Function FolderOfCommand
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
    ${WordFind} $0 '"' "+1{" $0
  ${EndIf}
  ${GetParent} $0 $0
FunctionEnd

Function FindPlayerFolder
  ReadRegStr $0 HKCU "${PLAYER_KEY}" ""
  Call TakeIfPlayerFolder
  ReadRegStr $0 HKLM "${PLAYER_KEY}" ""
  Call TakeIfPlayerFolder
  ReadRegStr $0 HKCU "${PLAYER_UNINSTALL_KEY}" "UninstallString"
  ${If} $0 != ""
    Call FolderOfCommand
    Call TakeIfPlayerFolder
  ${EndIf}
  ReadRegStr $0 HKLM "${PLAYER_UNINSTALL_KEY}" "UninstallString"
  ${If} $0 != ""
    Call FolderOfCommand
    Call TakeIfPlayerFolder
  ${EndIf}
FunctionEnd

; Winamp keeps its settings in memory and writes them back when it closes, which would undo
; the choice of visualiser; and it holds the plug-in open while the visualiser runs.
!macro WAIT_FOR_PLAYER_CLOSED
  ${Do}
    FindWindow $0 "${PLAYER_WINDOW_CLASS}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Winamp is running. Please close it, then choose Retry." /SD IDCANCEL IDCANCEL`
      Abort
    ${EndIf}
  ${Loop}
!macroend

Function .onInit
  ; Winamp is a 32-bit program: its keys are in the 32-bit view of the registry.
  SetRegView 32
  !insertmacro WAIT_FOR_PLAYER_CLOSED
  ${If} $INSTDIR == ""
    Call FindPlayerFolder
  ${EndIf}
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR "$PROGRAMFILES\Winamp"
  ${EndIf}
FunctionEnd

Function CheckPlayerFolder
  ${IfNot} ${FileExists} "$INSTDIR\${PLAYER_PROGRAM}"
    ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION "$INSTDIR does not hold ${PLAYER_PROGRAM}, so it may not be Winamp's folder.$\r$\n$\r$\nInstall into its Plugins folder anyway?" /SD IDYES IDNO`
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

; The settings file Winamp reads, in $1, or "" if there is none. Winamp's paths.ini may move
; its settings, usually into the user's application data ({26}); any other place is left
; alone rather than guessed at.
Function FindPlayerIni
  StrCpy $1 ""
  ReadINIStr $0 "$INSTDIR\paths.ini" "${PLAYER_SECTION}" "inidir"
  ${If} $0 == ""
    StrCpy $0 $INSTDIR
  ${Else}
    ${WordReplace} $0 "{26}" $APPDATA "+" $0
    ClearErrors
    ${WordFind} $0 "{" "E#" $2
    ${IfNot} ${Errors}
      Return
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$0\${PLAYER_INI}"
    StrCpy $1 "$0\${PLAYER_INI}"
  ${EndIf}
FunctionEnd

; --- installing ---

Section "${PRODUCT} plug-in" SectionPlugin
  SectionIn RO
  StrCpy $PluginsFolderCreated 0
  ${IfNot} ${FileExists} "$INSTDIR\Plugins\*.*"
    StrCpy $PluginsFolderCreated 1
  ${EndIf}
  SetOutPath "$INSTDIR\Plugins"
  File "/oname=${PLUGIN_FILE}" "${DLL}"
  File "/oname=${README_FILE}" "${README}"
  WriteUninstaller "$INSTDIR\Plugins\${UNINSTALLER_FILE}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (Winamp plug-in)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarvelo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEB_ADDRESS}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR\Plugins"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Plugins\${UNINSTALLER_FILE}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Plugins\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; A reinstall over an earlier one must not forget that the folder was ours.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PluginsFolderCreated"
  ${If} $0 == 1
    StrCpy $PluginsFolderCreated 1
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PluginsFolderCreated" $PluginsFolderCreated
  ${GetSize} "$INSTDIR\Plugins" "/M=vis_tarvelo*.* /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Make Tarvelo the current visualiser" SectionSelect
  Call FindPlayerIni
  ${If} $1 == ""
    DetailPrint "Winamp's settings file was not found: choose ${PRODUCT} in Winamp's Preferences, Plug-ins, Visualization."
    Return
  ${EndIf}
  ReadINIStr $2 $1 "${PLAYER_SECTION}" "${VIS_NAME_VALUE}"
  ReadINIStr $3 $1 "${PLAYER_SECTION}" "${VIS_NUMBER_VALUE}"
  ; What was chosen before, for the uninstaller to put back; kept from the first install if
  ; this one finds Tarvelo already chosen.
  ${If} $2 != "${PLUGIN_FILE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PlayerIni" $1
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PreviousVisPlugin" $2
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PreviousVisPluginNumber" $3
  ${EndIf}
  WriteINIStr $1 "${PLAYER_SECTION}" "${VIS_NAME_VALUE}" "${PLUGIN_FILE}"
  WriteINIStr $1 "${PLAYER_SECTION}" "${VIS_NUMBER_VALUE}" "0"
  FlushINI $1
  DetailPrint "${PRODUCT} is now Winamp's visualiser ($1)."
SectionEnd

; --- uninstalling (the uninstaller lives in the Plugins folder: $INSTDIR) ---

Function un.onInit
  SetRegView 32
  !insertmacro WAIT_FOR_PLAYER_CLOSED
FunctionEnd

Section "un.${PRODUCT} plug-in" UnSectionPlugin
  SectionIn RO
  ; Winamp goes back to the visualiser it had, if Tarvelo is still the one chosen.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PlayerIni"
  ${If} $1 != ""
  ${AndIf} ${FileExists} $1
    ReadINIStr $2 $1 "${PLAYER_SECTION}" "${VIS_NAME_VALUE}"
    ${If} $2 == "${PLUGIN_FILE}"
      ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "PreviousVisPlugin"
      ReadRegStr $3 HKLM "${UNINSTALL_KEY}" "PreviousVisPluginNumber"
      ${If} $2 == ""
        DeleteINIStr $1 "${PLAYER_SECTION}" "${VIS_NAME_VALUE}"
        DeleteINIStr $1 "${PLAYER_SECTION}" "${VIS_NUMBER_VALUE}"
      ${Else}
        WriteINIStr $1 "${PLAYER_SECTION}" "${VIS_NAME_VALUE}" $2
        WriteINIStr $1 "${PLAYER_SECTION}" "${VIS_NUMBER_VALUE}" $3
      ${EndIf}
      FlushINI $1
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\${PLUGIN_FILE}"
  Delete "$INSTDIR\${README_FILE}"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
SectionEnd

Section /o "un.Remove my Tarvelo settings (${SETTINGS_FILE})" UnSectionSettings
  Delete "$INSTDIR\${SETTINGS_FILE}"
  Delete "$APPDATA\${USER_SETTINGS_FOLDER}\${SETTINGS_FILE}"
  RMDir "$APPDATA\${USER_SETTINGS_FOLDER}"
SectionEnd

Section "-un.Finish"
  ; The Plugins folder goes only if this installer made it and nothing else is left in it.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "PluginsFolderCreated"
  ${If} $0 == 1
    RMDir $INSTDIR
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
