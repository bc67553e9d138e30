// The window's 3D view on a real display: under an X server of its own (Xvfb, started here when
// none is given) with Mesa's software OpenGL. A face selected in the source list shows orange
// where it projects on its solid, the picture is no blank, a click on a face selects its line and
// the mouse over it names it in the status bar; a record outside any solid says so in the view.
// Without Xvfb or an OpenGL context the tests skip and say why.

#include "uitestutil.h"

#include "core/mappedfile.h"
#include "geometry/tessellation.h"
#include "ui/KelvornisUnit1.h"
#include "ui/view3d.h"

#include <QDockWidget>
#include <QOpenGLContext>
#include <QStatusBar>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace uitest;

namespace {

std::string g_skipReason;

// Starts Xvfb on a display it picks itself; its pid, or -1 with g_skipReason set.
pid_t startXvfb()
{
    int fds[2];
    if (pipe(fds) != 0) {
        g_skipReason = "no pipe for Xvfb";
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Its output goes nowhere: a pipe it held open would keep a reader of ours waiting.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        g_skipReason = "Xvfb could not be started (is the package xvfb installed?)";
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

class View3DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_skipReason.empty())
            GTEST_SKIP() << g_skipReason;
        m_application.setExceptionDisplay(
            [this](const QString &caption, const QString &text) { m_shown << caption + u'|' + text; });
        m_application.CreateForm(Form1);
        form = Form1;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        form->OpenNamed(QStringLiteral(KELVORNIS_SOURCE_DIR "/examples/block.stp"));
        form->Ansicht3D1->action()->trigger();
        ASSERT_TRUE(form->Dock3D->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Dock3D));
        QApplication::processEvents();
        if (!form->View3D->context() || !form->View3D->context()->isValid()
            || !form->View3D->hasContext())
            GTEST_SKIP() << "no OpenGL context: " << form->View3D->message().toStdString();
    }
    void TearDown() override { Form1 = nullptr; }

    // Selects the line of #number in the source list, as a user does, and waits for the view.
    void select(int number)
    {
        const QString prefix = QStringLiteral("#%1=").arg(number);
        for (int row = 0; row < form->ListBox1->model()->rowCount(); ++row) {
            if (form->ListBox1->model()->index(row, 0).data().toString().startsWith(prefix)) {
                const auto *before = form->View3D->tessellation();
                form->ListBox1->setItemIndex(row);
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return form->View3D->tessellation() != before
                               || !form->View3D->message().isEmpty();
                    },
                    10000));
                QTest::qWait(50);
                return;
            }
        }
        ADD_FAILURE() << "no line of #" << number;
    }
    int rowOf(int number) const
    {
        const QString prefix = QStringLiteral("#%1=").arg(number);
        for (int row = 0; row < form->ListBox1->model()->rowCount(); ++row)
            if (form->ListBox1->model()->index(row, 0).data().toString().startsWith(prefix))
                return row;
        return -1;
    }

    TApplication m_application;
    QStringList m_shown;
    TForm1 *form = nullptr;
};

bool orange(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return r > 80 && b < r / 4 && g > r / 4 && g < r * 3 / 4;
}

TEST_F(View3DTest, TheSelectedFaceShowsOrangeWhereItProjects)
{
    select(170); // the block's front face
    TView3D *view = form->View3D;
    ASSERT_NE(view->tessellation(), nullptr) << view->message().toStdString();
    const auto centre = view->highlightCentre();
    ASSERT_TRUE(centre.has_value());
    const QPointF at = view->project(*centre);
    const QImage picture = view->grabFramebuffer();
    const double ratio = picture.devicePixelRatio();
    const QPoint pixel((at * ratio).toPoint());
    ASSERT_TRUE(picture.rect().contains(pixel));
    EXPECT_TRUE(orange(picture.pixel(pixel))) << std::hex << picture.pixel(pixel);
    // Not blank: the grey of the other faces, the dark of their boundaries, the background.
    int orangeCount = 0, grey = 0, dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            orangeCount += orange(p) ? 1 : 0;
            const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            grey += spread < 12 && qGray(p) > 60 && qGray(p) < 200 ? 1 : 0;
            dark += qGray(p) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(orangeCount, 500);
    EXPECT_GT(grey, 500);
    EXPECT_GT(dark, 20);
    // To look at it: KELVORNIS_VIEW3D_PICTURE=face.png.
    if (!qEnvironmentVariableIsEmpty("KELVORNIS_VIEW3D_PICTURE"))
        picture.save(qEnvironmentVariable("KELVORNIS_VIEW3D_PICTURE"));
}

TEST_F(View3DTest, AClickOnAFaceSelectsItsLineAndTheMouseNamesIt)
{
    select(170);
    TView3D *view = form->View3D;
    ASSERT_NE(view->tessellation(), nullptr);
    const QPointF front = view->project(*view->highlightCentre());
    // Another face of the same solid: the camera stays, the highlight moves.
    select(158);
    EXPECT_EQ(form->ListBox1->ItemIndex(), rowOf(158));
    const auto highlightedAt = [view](const QPointF &at) {
        for (const auto &face : view->tessellation()->faces)
            if (face.record == view->faceAt(at))
                return face.highlighted;
        return false;
    };
    EXPECT_NE(view->faceAt(front), kelvornis::step::kUndefined);
    EXPECT_FALSE(highlightedAt(front));

    QTest::mouseMove(view, front.toPoint());
    (void)QTest::qWaitFor(
        [&] { return form->statusBar()->currentMessage().contains(QStringLiteral("#170")); }, 2000);
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Fläche #170 ADVANCED_FACE"));

    QTest::mouseClick(view, Qt::LeftButton, {}, front.toPoint());
    (void)QTest::qWaitFor([&] { return form->ListBox1->ItemIndex() == rowOf(170); }, 5000);
    EXPECT_EQ(form->ListBox1->ItemIndex(), rowOf(170));
    // As a click on the line: its references in the result list.
    (void)QTest::qWaitFor([&] { return form->ListBox2->model()->rowCount() > 0; }, 5000);
    EXPECT_GT(form->ListBox2->model()->rowCount(), 0);
    // And the view follows: the front face highlighted again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return highlightedAt(front); }, 5000));
    const QImage picture = view->grabFramebuffer();
    EXPECT_TRUE(orange(picture.pixel((front * picture.devicePixelRatio()).toPoint())));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

TEST_F(View3DTest, ARecordOutsideAnySolidSaysSoInTheView)
{
    select(4); // PRODUCT
    EXPECT_EQ(form->View3D->tessellation(), nullptr);
    EXPECT_EQ(form->View3D->message(),
              QStringLiteral("#4 gehört zu keiner Begrenzungsflächendarstellung (B-rep)"));
    EXPECT_TRUE(m_shown.isEmpty()) << m_shown.join(u'\n').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    pid_t xvfb = -1;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        xvfb = startXvfb();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Mesa's software renderer, whatever the machine has.
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    kelvornis::installTruncationGuard();
    int status = 0;
    {
        ::testing::InitGoogleTest(&argc, argv);
        if (!g_skipReason.empty()) {
            status = RUN_ALL_TESTS();
        } else {
            QApplication application(argc, argv);
            status = RUN_ALL_TESTS();
        }
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return status;
}
