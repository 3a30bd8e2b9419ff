#pragma once

// Whether a screen reader or another assistive technology listens at this moment: Qt's own
// bridge says so, or, on Linux, the AT-SPI bus reports a screen reader or accessibility
// switched on. Call once the QApplication exists.
bool AssistiveTechnologyRunning();
