#pragma once

#include <QObject>
#include <memory>

// The test classes, one per CTest test; main runs one by name or all of them.
std::unique_ptr<QObject> MakeAccessibilityTest();
std::unique_ptr<QObject> MakeStartupTest();
std::unique_ptr<QObject> MakeModeBoxTest();
std::unique_ptr<QObject> MakeKeyboardTest();
std::unique_ptr<QObject> MakeLinesTest();
std::unique_ptr<QObject> MakeErrorReportTest();
std::unique_ptr<QObject> MakeXClipboardTest();
std::unique_ptr<QObject> MakeMarksTest();
std::unique_ptr<QObject> MakeBarTest();
std::unique_ptr<QObject> MakeNoticesTest();
std::unique_ptr<QObject> MakeReaderTextTest();
