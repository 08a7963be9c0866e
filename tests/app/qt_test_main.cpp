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

int main(int argc, char** argv) {
    tessaro::test::IsolateEnvironment();
    QApplication app(argc, argv);
    int failed = 0;
    for (const auto& make : tessaro::test::QtTests()) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed == 0 ? 0 : 1;
}
