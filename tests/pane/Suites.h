#pragma once

#include <QObject>
#include <memory>

// The test classes, one per CTest test; main runs one by name or all of them.
std::unique_ptr<QObject> MakeRunTest();
std::unique_ptr<QObject> MakeHostileKeysTest();
std::unique_ptr<QObject> MakeDialogsTest();
std::unique_ptr<QObject> MakeAnswersTest();
std::unique_ptr<QObject> MakePagesTest();
std::unique_ptr<QObject> MakeCertificatesTest();
std::unique_ptr<QObject> MakeHttpAuthTest();
std::unique_ptr<QObject> MakePopupsTest();
std::unique_ptr<QObject> MakeBusyTest();
std::unique_ptr<QObject> MakeProgressTest();
std::unique_ptr<QObject> MakeNginxTest();
std::unique_ptr<QObject> MakeOutageTest();
std::unique_ptr<QObject> MakeSignOnTest();
std::unique_ptr<QObject> MakeSessionEndsTest();
std::unique_ptr<QObject> MakeWrongPageTest();
std::unique_ptr<QObject> MakePageWordsTest();
