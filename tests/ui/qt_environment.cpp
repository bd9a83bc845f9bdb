/*
 * Gives the widget tests one shared QApplication with fixed rendering settings, and helpers to
 * read its pixels. Registration during static initialization makes GoogleTest call SetUp before
 * the first test and TearDown after the last. The variables must be set before the application is
 * built, because Qt reads them as it starts.
 */
#include "tests/ui/qt_environment.h"

#include <QApplication>
#include <QStyleFactory>
#include <memory>
#include <string>

#include <gtest/gtest.h>

// Qt and fontconfig keep some allocations until the process ends; they are not ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Core.so\n";
}

namespace qorvane::ui::test {
namespace {

// QApplication keeps a reference to argc and uses argv, so both must outlive it.
int g_argc = 1;
char g_name[] = "qorvane-ui-test";
char* g_argv[] = {g_name, nullptr};

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_FONT_DPI", "96");
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// GoogleTest takes ownership and deletes the environment.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QImage grabbed(QWidget& widget) {
  // Format_RGB32 makes every pixel opaque, so pixel() compares equal to qRgb() values.
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::string describe(QRgb pixel) {
  return "(" + std::to_string(qRed(pixel)) + ", " + std::to_string(qGreen(pixel)) + ", " +
         std::to_string(qBlue(pixel)) + ")";
}

}  // namespace qorvane::ui::test
