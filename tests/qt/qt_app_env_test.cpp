// The one QApplication of the Qt tests, on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another. It is made before the first test runs (not
// while the tests are only being listed) and lives until the last one ends.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    static inline char name_[] = "qt_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline int argc_ = 1;
    QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
