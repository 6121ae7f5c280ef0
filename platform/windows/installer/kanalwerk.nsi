; The Windows installer of Kanalwerk, one script for both builds. makensis gets from the build:
;   KW_BITS     32 or 64: the word size of the programs, and so the Program Files they go to
;   KW_VERSION  the version the user sees (1.00)
;   KW_PROGRAMS the folder holding Kanalwerk.exe, Kanalwerk.com and Ruhewacht.exe
;   KW_ICON     the program's icon
;   KW_OUTFILE  the setup program to write
; Silent runs (/S) take /AUTOSTART=1 or /AUTOSTART=0 for the choice of the components page;
; without it the choice stays as the current user had it.
Unicode true
ManifestDPIAware true
; Program Files and the machine's list of installed programs are the administrator's.
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

!define KW_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kanalwerk"
!if ${KW_BITS} == 64
  !define KW_TITLE "Kanalwerk (64 Bit)"
  !define KW_FOLDER "$PROGRAMFILES64\Kanalwerk"
!else
  !define KW_TITLE "Kanalwerk"
  !define KW_FOLDER "$PROGRAMFILES\Kanalwerk"
!endif
InstallDir "${KW_FOLDER}"

Name "${KW_TITLE} ${KW_VERSION}"
OutFile "${KW_OUTFILE}"
BrandingText "${KW_TITLE} ${KW_VERSION}"

!define MUI_ICON "${KW_ICON}"
!define MUI_UNICON "${KW_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; No "start now" box: started by the elevated installer, Kanalwerk would run as the administrator
; and keep its settings where the user's own runs do not look.
!define MUI_FINISHPAGE_TITLE "Kanalwerk ist installiert"
!if ${KW_BITS} == 64
  !define KW_DRIVER_TEXT "Diese 64-Bit-Ausgabe nimmt $\"inpoutx64.dll$\" (zuerst) oder eine 64-Bit-$\"dlportio.dll$\"."
!else
  !define KW_DRIVER_TEXT "Diese 32-Bit-Ausgabe nimmt $\"inpout32.dll$\" (zuerst) oder die übliche $\"dlportio.dll$\"."
!endif
!define MUI_FINISHPAGE_TEXT "Sie starten Kanalwerk über das Startmenü. Die Einstellungen jedes Benutzers stehen in %APPDATA%\Kanalwerk\kanalwerk.dat; eine Vorgabe für neue Benutzer legen Sie nach %ProgramData%\Kanalwerk\kanalwerk.dat.$\r$\n$\r$\nDer Porttreiber gehört nicht dazu: Legen Sie die Treiberbibliothek neben Kanalwerk.exe in den Ordner$\r$\n$INSTDIR$\r$\noder in den Systemordner, nie in einen Arbeitsordner. ${KW_DRIVER_TEXT} Ohne den Treiber läuft Kanalwerk, schaltet die Relais aber nicht."
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Kanalwerk wird von Ihrem Computer entfernt. Ihre Einstellungen (%APPDATA%\Kanalwerk\kanalwerk.dat) bleiben erhalten."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${KW_VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${KW_TITLE}"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "Kanalwerk"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "Installation von ${KW_TITLE}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${KW_VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${KW_VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" ""

; A running copy holds its files open: replacing or removing them would fail half-way.
!macro KW_NOT_RUNNING un
Function ${un}notRunning
  retry:
    FindWindow $0 "Kanalwerk"
    ${If} $0 != 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kanalwerk läuft noch. Beenden Sie es (im Menü seines Symbols im Infobereich: $\"Ende$\") und klicken Sie dann auf $\"Wiederholen$\"." /SD IDCANCEL IDRETRY retry
      Abort
    ${EndIf}
FunctionEnd
!macroend
!insertmacro KW_NOT_RUNNING ""
!insertmacro KW_NOT_RUNNING "un."

Section "Kanalwerk" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${KW_PROGRAMS}/Kanalwerk.exe"
  ; For prompts and scripts: they wait for it and get its output and exit code.
  File "${KW_PROGRAMS}/Kanalwerk.com"
  File "${KW_PROGRAMS}/Ruhewacht.exe"
  ; Beside it, Kanalwerk knows itself installed: it then makes no kanalwerk.dat in this folder,
  ; also for an administrator.
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; Installed for the machine, so the Start-menu entry is for everyone.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Kanalwerk.lnk" "$INSTDIR\Kanalwerk.exe" "" \
      "$INSTDIR\Kanalwerk.exe" 0 SW_SHOWNORMAL "" "Relaiskarte am Parallelport"

  WriteRegStr HKLM "${KW_KEY}" "DisplayName" "${KW_TITLE}"
  WriteRegStr HKLM "${KW_KEY}" "DisplayVersion" "${KW_VERSION}"
  WriteRegStr HKLM "${KW_KEY}" "Publisher" "Kanalwerk"
  WriteRegStr HKLM "${KW_KEY}" "DisplayIcon" "$INSTDIR\Kanalwerk.exe,0"
  WriteRegStr HKLM "${KW_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KW_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${KW_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${KW_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KW_KEY}" "NoRepair" 1
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKLM "${KW_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen: every start writes the start state to the card, so at each log-in the relays
; would switch without anyone at the machine having asked for it.
Section /o "Beim Anmelden starten" SecAutostart
  ; The choice of the user who installs, in that user's own Startup folder.
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMSTARTUP\Kanalwerk.lnk" "$INSTDIR\Kanalwerk.exe" "-wait" \
      "$INSTDIR\Kanalwerk.exe" 0 SW_SHOWNORMAL "" "Relaiskarte am Parallelport"
  ; Kept, so that the uninstaller finds it also when another administrator runs it.
  WriteRegStr HKLM "${KW_KEY}" "AutostartShortcut" "$SMSTARTUP\Kanalwerk.lnk"
SectionEnd

Section "-autostart off"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    SetShellVarContext current
    Delete "$SMSTARTUP\Kanalwerk.lnk"
    DeleteRegValue HKLM "${KW_KEY}" "AutostartShortcut"
  ${EndIf}
SectionEnd

LangString DESC_SecProgram ${LANG_GERMAN} "Kanalwerk.exe, Kanalwerk.com (für die Eingabeaufforderung) und Ruhewacht.exe, der Eintrag im Startmenü und das Deinstallationsprogramm."
LangString DESC_SecAutostart ${LANG_GERMAN} "Startet Kanalwerk bei jeder Anmeldung dieses Benutzers im Infobereich, zehn Sekunden nach der Anmeldung (-wait). Beim Start schaltet Kanalwerk die Relais auf den Startzustand."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} $(DESC_SecAutostart)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
!if ${KW_BITS} == 64
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Diese Ausgabe von Kanalwerk braucht ein 64-Bit-Windows. Für dieses Windows installieren Sie Kanalwerk-${KW_VERSION}-setup.exe." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
!endif
  Call notRunning
  ; The two builds share the Start-menu entry, the Startup entry and the settings: one at a
  ; time, or uninstalling one would take the other's entries.
  StrCpy $R1 ""
!if ${KW_BITS} == 64
  SetRegView 32
  ReadRegStr $R1 HKLM "${KW_KEY}" "DisplayName"
  SetRegView 64
!else
  ${If} ${RunningX64}
    SetRegView 64
    ReadRegStr $R1 HKLM "${KW_KEY}" "DisplayName"
    SetRegView 32
  ${EndIf}
!endif
  ${If} $R1 != ""
    MessageBox MB_OK|MB_ICONSTOP "$R1 ist schon installiert. Deinstallieren Sie es zuerst (Einstellungen, Apps); Ihre Einstellungen bleiben dabei erhalten." /SD IDOK
    Abort
  ${EndIf}
  ; An update goes where the last installation went, unless /D= named another folder (the
  ; installer takes /D= off the command line, so only the folder shows it).
  ReadRegStr $R1 HKLM "${KW_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} $INSTDIR == "${KW_FOLDER}"
    StrCpy $INSTDIR $R1
  ${EndIf}
  ; The box starts as the user left it last time.
  SetShellVarContext current
  ${If} ${FileExists} "$SMSTARTUP\Kanalwerk.lnk"
    !insertmacro SelectSection ${SecAutostart}
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "1"
      !insertmacro SelectSection ${SecAutostart}
    ${ElseIf} $R1 == "0"
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
!if ${KW_BITS} == 64
  SetRegView 64
!endif
  Call un.notRunning
FunctionEnd

; Only what the installer put there goes. The settings stay: the user's own file under %APPDATA%,
; and a kanalwerk.dat in the program folder (an administrator's preset, or the file of runs that
; could write there), which keeps the folder too, as does a dlportio.dll put beside the programs.
Section "Uninstall"
  Delete "$INSTDIR\Kanalwerk.exe"
  Delete "$INSTDIR\Kanalwerk.com"
  Delete "$INSTDIR\Ruhewacht.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\Kanalwerk.lnk"
  ReadRegStr $0 HKLM "${KW_KEY}" "AutostartShortcut"
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}
  SetShellVarContext current
  Delete "$SMSTARTUP\Kanalwerk.lnk"

  DeleteRegKey HKLM "${KW_KEY}"
SectionEnd
