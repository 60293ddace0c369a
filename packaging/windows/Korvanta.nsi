; The Windows installer: a 64-bit NSIS program (it runs under the same 64-bit Wine as
; the Windows tests). scripts/package.sh builds it with
;   makensis -DVERSION=1.3.0 -DCOMMIT=... -DSTAGE=<folder of files> -DOUTFILE=<setup.exe> Korvanta.nsi
;   makensis ... -DCOMPANY="VKT audio" ...  (the company of the version resources)
; STAGE holds Korvanta.vst3\, Korvanta.dll, Korvanta.exe, korvanta-render.exe,
; korvanta.ico, welcome.bmp (the first and last pages' picture), License.txt (the
; maker's terms), README-installed.txt (the user's README: what went where, how to
; remove it), INSTALL.txt, CHANGELOG.txt, the factory presets in "VST3 Presets\" and
; presets-install.nsh and presets-uninstall.nsh, which name each preset file.
;
; Silent install for scripts: setup.exe /S [/VST2DIR=<folder>]; an upgrade keeps the
; VST2 folder chosen before. Silent removal: Uninstall.exe /S.
Target amd64-unicode
Unicode true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define NAME "Korvanta"
!define MAKER "VKTaudio"
!define SETTINGS_KEY "Software\${MAKER}\${NAME}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${MAKER}\${NAME}"
InstallDirRegKey HKLM "${SETTINGS_KEY}" "InstallFolder"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${NAME} ${VERSION}"

; The version resource, as the plug-ins carry it (the uninstaller is written from
; this program and carries the same).
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${MAKER}"
VIAddVersionKey /LANG=1033 "Comments" "Built from commit ${COMMIT}"

Var VstDir

!define MUI_ICON "${STAGE}\korvanta.ico"
!define MUI_UNICON "${STAGE}\korvanta.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
; Our own picture on the first and last pages (resources/DrawPictures.cpp draws it).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}\welcome.bmp"

!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Korvanta is not free software. Please read its terms."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\License.txt"
!insertmacro MUI_PAGE_COMPONENTS
; The program folder (standalone and renderer).
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipProgramFolder
!define MUI_PAGE_HEADER_TEXT "Choose the Program Folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder for the standalone program and korvanta-render."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will put the standalone program, the renderer, the README and the uninstaller in this folder. The VST3 plug-in always goes to Common Files\VST3, where every VST3 host looks."
!insertmacro MUI_PAGE_DIRECTORY
; The VST2 folder: hosts have no standard one, so the user picks it.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipVstFolder
!define MUI_PAGE_HEADER_TEXT "Choose the VST2 Plug-in Folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder your VST2 host scans for plug-ins."
!define MUI_DIRECTORYPAGE_VARIABLE $VstDir
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder your host scans for VST2 plug-ins. Korvanta.dll goes there."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST2 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
; The list of what was installed stays until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README (what was installed where)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The factory presets go where VST3 hosts look for a plug-in's presets for every user:
; %PROGRAMDATA%\VST3 Presets, which is $APPDATA here (.onInit and un.onInit set the
; shell folders for all users).
!define PRESETS_DIR "$APPDATA\VST3 Presets\${MAKER}\${NAME}"

Section "VST3 plug-in" SecVst3
    SetOutPath "$COMMONFILES64\VST3\${NAME}.vst3"
    File /r "${STAGE}\${NAME}.vst3\*"
    SetOutPath "${PRESETS_DIR}"
    !include "${STAGE}\presets-install.nsh"
SectionEnd

Section "VST2 plug-in" SecVst2
    SetOutPath "$VstDir"
    File "${STAGE}\${NAME}.dll"
    WriteRegStr HKLM "${SETTINGS_KEY}" "VST2Folder" "$VstDir"
SectionEnd

Section "Standalone program and korvanta-render" SecPrograms
    SetOutPath "$INSTDIR"
    File "${STAGE}\${NAME}.exe"
    File "${STAGE}\korvanta-render.exe"
SectionEnd

Section "Start menu entry" SecStartMenu
    SetOutPath "$INSTDIR"
    CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${NAME}.exe" "" "$INSTDIR\korvanta.ico"
SectionEnd

; Always: the uninstaller and its entry in Windows' list of installed programs.
Section "-Uninstaller"
    SetOutPath "$INSTDIR"
    File "${STAGE}\korvanta.ico"
    File "/oname=README.txt" "${STAGE}\README-installed.txt"
    File "${STAGE}\INSTALL.txt"
    File "${STAGE}\License.txt"
    File "${STAGE}\CHANGELOG.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${SETTINGS_KEY}" "InstallFolder" "$INSTDIR"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    ; The publisher as the version resources name the company.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvanta.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://vktaudio.example"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; The size in KiB of what was installed, for the list's size column.
    StrCpy $0 0
    ${ForEach} $1 ${SecVst3} ${SecStartMenu} + 1
        ${If} ${SectionIsSelected} $1
            SectionGetSize $1 $2
            IntOp $0 $0 + $2
        ${EndIf}
    ${Next}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "Korvanta.vst3 into Common Files\VST3, where every VST3 host looks, and its factory presets into ProgramData\VST3 Presets."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst2} "Korvanta.dll into a VST2 folder of your choice."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecPrograms} "The standalone Korvanta.exe and the offline renderer korvanta-render.exe."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecStartMenu} "A Start menu entry for the standalone program."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    SetRegView 64
    SetShellVarContext all
    ; An upgrade keeps the folders chosen last time; /VST2DIR= on the command line wins.
    ReadRegStr $VstDir HKLM "${SETTINGS_KEY}" "VST2Folder"
    ${If} $VstDir == ""
        StrCpy $VstDir "$PROGRAMFILES64\VSTPlugins"
    ${EndIf}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/VST2DIR=" $1
    ${IfNot} ${Errors}
    ${AndIf} $1 != ""
        StrCpy $VstDir $1
    ${EndIf}
FunctionEnd

Function SkipProgramFolder
    ${IfNot} ${SectionIsSelected} ${SecPrograms}
    ${AndIfNot} ${SectionIsSelected} ${SecStartMenu}
        Abort
    ${EndIf}
FunctionEnd

Function SkipVstFolder
    ${IfNot} ${SectionIsSelected} ${SecVst2}
        Abort
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Uninstall"
    ReadRegStr $VstDir HKLM "${SETTINGS_KEY}" "VST2Folder"
    ${If} $VstDir != ""
        Delete "$VstDir\${NAME}.dll"
        ; The folder goes only if nothing else is in it.
        RMDir "$VstDir"
    ${EndIf}

    RMDir /r "$COMMONFILES64\VST3\${NAME}.vst3"
    RMDir "$COMMONFILES64\VST3"

    ; Our preset files only: presets a user put beside them stay, and so do their folders.
    !include "${STAGE}\presets-uninstall.nsh"
    RMDir "${PRESETS_DIR}"
    RMDir "$APPDATA\VST3 Presets\${MAKER}"
    RMDir "$APPDATA\VST3 Presets"

    Delete "$SMPROGRAMS\${NAME}.lnk"

    Delete "$INSTDIR\${NAME}.exe"
    Delete "$INSTDIR\korvanta-render.exe"
    Delete "$INSTDIR\korvanta.ico"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\INSTALL.txt"
    Delete "$INSTDIR\License.txt"
    Delete "$INSTDIR\CHANGELOG.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${MAKER}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKLM "Software\${MAKER}"
SectionEnd
