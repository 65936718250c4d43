/*
 * Tests when software rendering is chosen. environment_chooses_rendering is true when any of Qt's
 * rendering variables is set, or when the engine flags hold a GPU or GL switch. Otherwise
 * use_software_rendering sets QT_XCB_GL_INTEGRATION=none and Qt Quick's software scene graph.
 * expected_without_opengl tells which Qt messages are expected once OpenGL is off. A fixture
 * clears the variables before each test and restores them after it.
 */
#include "software_rendering.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QString>
#include <array>
#include <optional>

namespace corvane::app::desktop {
namespace {

// Each of these variables, when set, counts as the user's choice of rendering.
constexpr std::array kChoices{"QT_XCB_GL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
                              "QT_OPENGL", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"};

// Clears the environment's rendering choices for the test and puts them back after it.
class RenderingEnvironment : public testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kChoices.size(); ++i) {
            // A value is saved only for a variable that was set, so TearDown can tell set from
            // unset.
            if (qEnvironmentVariableIsSet(kChoices[i])) saved_[i] = qgetenv(kChoices[i]);
            qunsetenv(kChoices[i]);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kChoices.size(); ++i) {
            if (saved_[i]) {
                qputenv(kChoices[i], *saved_[i]);
            } else {
                qunsetenv(kChoices[i]);
            }
        }
    }

  private:
    // One slot per name in kChoices, left empty when that variable was unset.
    std::array<std::optional<QByteArray>, kChoices.size()> saved_;
};

using EnvironmentChoosesRendering = RenderingEnvironment;

TEST_F(EnvironmentChoosesRendering, ByQtsVariablesOrTheEnginesGpuSwitches) {
    const struct {
        const char* flags;
        bool chosen;
    } rows[] = {
        {"", false},
        {"--lang=de --force-dark-mode", false},
        {"--disable-gpu", true},
        {"--lang=de  --ignore-gpu-blocklist", true},
        {"--enable-gpu-rasterization", true},
        {"--use-gl=egl", true},
        {"--use-angle=swiftshader", true},
        {"--use-glx", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(environment_chooses_rendering(row.flags), row.chosen);
    }
    // Each variable alone, with any value and no flags, is enough.
    for (const char* name : kChoices) {
        SCOPED_TRACE(name);
        qputenv(name, "x");
        EXPECT_TRUE(environment_chooses_rendering(""));
        qunsetenv(name);
    }
}

using UseSoftwareRendering = RenderingEnvironment;

TEST_F(UseSoftwareRendering, TurnsOpenGlOffUnlessTheUserChose) {
    const QString warning = QStringLiteral(
        "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled");
    qputenv("QT_OPENGL", "desktop");
    EXPECT_FALSE(use_software_rendering());
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    // When the user chose OpenGL, its failure warning is not treated as expected.
    EXPECT_FALSE(expected_without_opengl(QtWarningMsg, warning)) << "the user's OpenGL may fail";
    qunsetenv("QT_OPENGL");

    // With QT_OPENGL cleared again, the environment makes no choice, so software rendering is
    // applied.
    EXPECT_TRUE(use_software_rendering());
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), "none");
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    EXPECT_TRUE(expected_without_opengl(QtWarningMsg, warning));
    EXPECT_TRUE(expected_without_opengl(QtWarningMsg,
                                        QStringLiteral("No suitable graphics backend found\n")));
    // Only warnings count; the same text at critical level, or another warning, is not expected.
    EXPECT_FALSE(expected_without_opengl(QtCriticalMsg, warning));
    EXPECT_FALSE(expected_without_opengl(QtWarningMsg, QStringLiteral("QXcbConnection: error")));
}

}  // namespace
}  // namespace corvane::app::desktop
