# Where the package installs the program. The program needs it too: pkexec picks the polkit
# action whose exec.path is the program it is asked to run, so the relaunch works only for the
# installed program.

include (GNUInstallDirs)

set (MFM_PROGRAM_NAME "mistfold-license-manager")
set (MFM_PACKAGE_PREFIX "/usr")
set (MFM_INSTALLED_PROGRAM "${MFM_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/${MFM_PROGRAM_NAME}")
