#pragma once

/** The test program started with this option is the crash suite's child: it runs one install,
    uninstall or recovery in the root the suite names in its environment and is killed at the
    step the suite chose. It is no test of its own, so a run of the suite never meets it. */
constexpr const char* crashChildOption = "--crash-child";

/** The child's side; its exit status. */
int runCrashChild();
