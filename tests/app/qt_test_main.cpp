// A QtTest program of several test classes: <program> [TestClass] [QtTest options] runs all
// classes, or the one named first.

#include <QApplication>
#include <QTest>

#include "tests/app/qt_test_support.h"
#include "tests/support/test_env.h"

namespace tessaro::test {
std::vector<QtTestFactory>& QtTests() {
    static std::vector<QtTestFactory> tests;
    return tests;
}
}  // namespace tessaro::test

#if defined(__SANITIZE_THREAD__)
#define TESSARO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARO_UNDER_TSAN 1
#endif
#endif

#if defined(TESSARO_UNDER_TSAN)
// Qt's and GLib's own locks are futex-based and not instrumented, so ThreadSanitizer cannot
// see their internal hand-overs: Qt's posted-event queue, its thread pool, QtTest's
// watchdog, and the GLib main context that Qt's D-Bus thread runs once a window is shown.
// Allocations and frees made inside those libraries are not checked; everything our own
// code shares between threads still is.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Test.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
    tessaro::test::IsolateEnvironment();
    QApplication app(argc, argv);
    const QByteArray only = argc > 1 && argv[1][0] != '-' ? QByteArray(argv[1]) : QByteArray();
    std::vector<char*> args(argv, argv + argc);
    if (!only.isEmpty()) args.erase(args.begin() + 1);
    int failed = 0, ran = 0;
    for (const auto& make : tessaro::test::QtTests()) {
        const std::unique_ptr<QObject> test = make();
        const QByteArray name = test->metaObject()->className();
        if (!only.isEmpty() && only != name && !name.endsWith("::" + only)) continue;
        ++ran;
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data()) != 0;
    }
    return failed == 0 && ran > 0 ? 0 : 1;
}
