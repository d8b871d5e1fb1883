; The Windows setup program: rutlab-setup-<version>.exe, made by scripts/windows from a staged folder that
; holds exactly what is installed (the two programs, Qt's DLLs and plugins, libpq, the MinGW runtime, Qt's
; Chinese translations and qt.conf). Settings, the archive and test files never go to the program folder:
; the program keeps them in the operator's own folders when it cannot write here.
;   makensis -DVERSION=<x.y> -DSTAGE=<staged folder> -DOUTFILE=<setup.exe> rutlab.nsi
Target amd64-unicode ; a 64-bit setup for the 64-bit program (and for a Wine without its 32-bit half)
SetCompressor /SOLID lzma
!include "x64.nsh"

Name "rutlab ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\rutlab"
InstallDirRegKey HKLM "Software\rutlab" "InstallDir"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\rutlab"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "rutlab needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "rutlab"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\rutlab"
  CreateShortcut "$SMPROGRAMS\rutlab\rutlab.lnk" "$INSTDIR\rutlab-app.exe"
  CreateShortcut "$SMPROGRAMS\rutlab\Uninstall rutlab.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\rutlab" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "rutlab"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "rutlab"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  ; Only what the setup put there: the operator's settings, archive and test files live elsewhere and stay.
  !include "${STAGE}\..\uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\rutlab\rutlab.lnk"
  Delete "$SMPROGRAMS\rutlab\Uninstall rutlab.lnk"
  RMDir "$SMPROGRAMS\rutlab"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\rutlab"
SectionEnd
