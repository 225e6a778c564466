// One QApplication for the whole test binary, made before the first test and
// configured as the program configures it.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ruriva-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        configure_application();
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const ::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
