; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer, made on Linux with makensis by scripts/windows-package.sh, which passes
; VERSION, STAGE (the files to install), OUTFILE and the generated file lists INSTALL_LIST and
; UNINSTALL_LIST: the uninstaller removes exactly what was installed, never a whole folder.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define NAME "VT36"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VT36"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VT36"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "VT36 ${VERSION}"

LicenseData "${STAGE}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "VT36"
  SetShellVarContext all
  !include "${INSTALL_LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\VT36"
  CreateShortcut "$SMPROGRAMS\VT36\VT36.lnk" "$INSTDIR\bin\vt36.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "VT36 ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The VT36 tool developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\vt36.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only empty folders go: anything a user put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\VT36\VT36.lnk"
  RMDir "$SMPROGRAMS\VT36"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
